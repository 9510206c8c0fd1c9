// The mail browse window: the list of mails above the message viewer, the mode tabs with
// their entries, and the bottom row, bound to the MailBrowse logic.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "browse/mail_browse.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabBar;
class QTableWidget;

namespace qv {

class BrowseLayoutKeeper;
class EventQueue;
class MessageViewerWidget;
class SearchWindow;

class MailBrowseWidget : public QWidget {
  Q_OBJECT
 public:
  // Opens the browse on the session's current (mail) database; opened() tells whether it did.
  MailBrowseWidget(Session& s, EventQueue& events, QWidget* parent = nullptr);
  ~MailBrowseWidget() override;

  bool opened() const { return browse_->isOpen(); }
  MailBrowse& browse() { return *browse_; }
  QTableWidget* list() const { return list_; }
  QTabBar* tabs() const { return tabs_; }
  QLineEdit* entry() const { return entry_; }
  QLabel* modeLabel() const { return label_; }
  MessageViewerWidget* viewer() const { return viewer_; }
  QSplitter* splitter() const { return splitter_; }
  BrowseLayoutKeeper* layoutKeeper() const { return keeper_; }
  // The search window's lists and scan positions, kept from one search to the next; null
  // before the first search.
  SearchWindow* searchWindow() const { return search_.get(); }
  // Places the window, its columns and splitter as last stored; called once it is placed in
  // the frame.
  void restoreLayout();

  // The frame's filter buttons, which name the values of the browse's mode: set by the frame
  // that holds the window. `onFilterButtonsCleared` gives them back their defaults on close.
  std::function<void(const MailFilterButtons&)> onFilterButtons;
  std::function<void()> onFilterButtonsCleared;

 public Q_SLOTS:
  // A toolbar button the frame forwards (first, prior and next page and record, last,
  // previous filter value, filter, next filter value).
  void navigate(int code);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void sync();
  void closeWindow();
  // The frame's "Professional Search": the search window, then its results in the search mode.
  void search();
  void fitPage();
  void entryAccepted();
  void lookup();
  void runLookup();
  bool listKey(QKeyEvent* key);

  Session& s_;
  EventQueue& events_;
  MessageViewerWidget* viewer_;
  std::unique_ptr<MailBrowse> browse_;
  std::unique_ptr<SearchWindow> search_;
  QTableWidget* list_;
  QSplitter* splitter_;
  QTabBar* tabs_;
  QLineEdit* entry_;
  QPushButton* lookup_;
  QLabel* label_;
  QPushButton* bookmark_;
  BrowseLayoutKeeper* keeper_ = nullptr;
  bool syncing_ = false;
  int pageLines_ = 0;  // the page size the list was last given
  bool filterEnabled_ = false;
  int filterMode_ = 0;  // the mode the frame's filter buttons were last named for
};

}  // namespace qv
