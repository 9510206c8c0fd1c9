// The Qt widgets of the message browse: the list above the message text, the tab sheet with
// its entries, and the bottom row, bound to the browse's logic.
#pragma once

#include <QPointer>
#include <functional>
#include <QWidget>
#include <memory>

#include "browse/message_browse.h"
#include "browse/ui/thread_tree_window.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabBar;
class QTableWidget;
class QToolButton;

namespace qv {

class BrowseLayoutKeeper;
class EventQueue;
class SearchWindow;
class MessageViewerWidget;

class MessageBrowseWindow : public QWidget, public BrowseView {
  Q_OBJECT
 public:
  MessageBrowseWindow(Session& s, EventQueue* events, QWidget* parent = nullptr);
  ~MessageBrowseWindow() override;

  // Opens the browse; false when it could not open (the window should then be closed).
  bool start();
  MessageBrowse& browse() { return browse_; }

  QTableWidget* list() const { return list_; }
  QTabBar* tabs() const { return tabs_; }
  QLineEdit* entryField() const { return entry_; }
  QLabel* modeLabel() const { return label_; }
  QPushButton* bookmarkButton() const { return bookmark_; }
  MessageViewerWidget* viewerWidget() const { return viewer_; }

  void changed() override;
  std::optional<uint32_t> lookUp(LookupKind kind, const std::string& text) override;
  void focusEntry(int mode) override;
  bool openThreadTree() override;
  bool openSearch() override;
  ThreadTreeWindow* threadTree() const { return threadTree_.data(); }
  // The search window's lists and scan positions, kept from one search to the next; null
  // before the first search.
  SearchWindow* searchWindow() const { return search_.get(); }
  QSplitter* splitter() const { return splitter_; }
  BrowseLayoutKeeper* layoutKeeper() const { return keeper_; }

  // The frame's filter buttons, which name the values of the browse's mode: set by the frame
  // that holds the window. `onFilterButtonsCleared` gives them back their defaults on close.
  std::function<void(const FilterButtons&)> onFilterButtons;
  std::function<void()> onFilterButtonsCleared;

  // A navigation button of the frame's toolbar.
  Q_INVOKABLE void navigate(int code);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void acceptEntry(bool lookup);
  void closeWindow();
  bool listKey(QKeyEvent* e);

  Session& s_;
  EventQueue* events_;
  MessageBrowse browse_;
  std::unique_ptr<SearchWindow> search_;
  QTableWidget* list_;
  QSplitter* splitter_;
  MessageViewerWidget* viewer_;
  QWidget* numberRow_;
  QLineEdit* number_;
  QLineEdit* replyTo_;
  QTabBar* tabs_;
  QLineEdit* entry_;
  QToolButton* lookupButton_;
  QLabel* label_;
  QPushButton* bookmark_;
  QPointer<ThreadTreeWindow> threadTree_;
  BrowseLayoutKeeper* keeper_;
  bool updating_ = false;
  bool filterEnabled_ = false;
  int filterMode_ = 0;  // the mode the frame's filter buttons were last named for
};

}  // namespace qv
