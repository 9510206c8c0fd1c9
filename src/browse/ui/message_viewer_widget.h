// The Qt widgets of the message viewer: the read-only text box of the browse windows with
// their page and hit buttons and the hit counter.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <vector>

#include "browse/viewer.h"

class QPlainTextEdit;

namespace qv {

class Session;

// Shows what its MessageViewer tells it. The buttons and the counter start in a row under the
// text box (controlsBar()); a browse window may move the bar, or single buttons, into its own
// bottom row: they stay bound to the viewer wherever they are placed, and the window that
// holds them then owns them.
class MessageViewerWidget : public QWidget, public ViewerView {
  Q_OBJECT
 public:
  explicit MessageViewerWidget(Session& s, QWidget* parent = nullptr);
  ~MessageViewerWidget() override;

  MessageViewer& viewer() { return viewer_; }

  QPlainTextEdit* textBox() const { return text_; }
  QWidget* controlsBar() const { return bar_.data(); }
  QLabel* hitCounter() const { return counter_.data(); }
  QPushButton* previousHitButton() const { return previousHit_.data(); }
  QPushButton* nextHitButton() const { return nextHit_.data(); }
  QPushButton* previousPageButton() const { return previousPage_.data(); }
  QPushButton* nextPageButton() const { return nextPage_.data(); }
  QPushButton* originalButton() const { return original_.data(); }

  // The "Original" window of the shown message: the message decoded again from its original,
  // its header and its attachments, each of which can be saved to a file. Returns the window
  // (owned by this widget, closed by the user), or nullptr when the message has no original.
  QWidget* showOriginal();

  void showText(std::string_view text) override;
  void showSelection(size_t first, size_t length) override;
  void showControls(const ViewerControls& controls) override;

 private:
  Session& s_;
  MessageViewer viewer_;
  QPlainTextEdit* text_;
  QPointer<QPushButton> original_;
  // Guarded: a window that took them over may delete them before this widget.
  QPointer<QWidget> bar_;
  QPointer<QLabel> counter_;
  QPointer<QPushButton> previousHit_;
  QPointer<QPushButton> nextHit_;
  QPointer<QPushButton> previousPage_;
  QPointer<QPushButton> nextPage_;
  // Where each byte of the shown page stands in the text box, which drops the CR of a CR LF;
  // one entry more for the end.
  std::vector<int> position_;
};

}  // namespace qv
