// Binds a browse window's place, list columns and splitter to its stored layout, and holds the
// splitter between list and text within its limits.
#pragma once

#include <QObject>
#include <QPointer>

#include "browse/browse_layout.h"

class QSplitter;
class QTableWidget;
class QWidget;

namespace qv {

class BrowseLayoutKeeper : public QObject {
  Q_OBJECT
 public:
  // `window` is the browse's widget (its document frame is placed when it has one); the
  // splitter's first pane is the list, its second the text.
  BrowseLayoutKeeper(QWidget* window, QTableWidget* list, QSplitter* splitter, Runtime& runtime,
                     StoredLayout& stored);

  // Whether the frame `window` belongs to opened large (in dialog units of its font).
  static bool largeScreen(const QWidget* window);
  // Reads the stored layout for the screen size, applies it and follows the window from now.
  void restore(Session& s);
  // The window's layout as it is now.
  BrowseLayout current() const;
  SplitterLimit& limit() { return limit_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* placed() const;
  void follow();

  QWidget* window_;
  QTableWidget* list_;
  QSplitter* splitter_;
  StoredLayout& stored_;
  SplitterLimit limit_;
  QPointer<QWidget> watched_;
  int pressOffset_ = 0;
  bool dragging_ = false;
  bool applying_ = false;
};

}  // namespace qv
