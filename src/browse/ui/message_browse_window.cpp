// The message browse's widgets bound to its logic.
#include "browse/ui/message_browse_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "browse/ui/browse_layout_keeper.h"
#include "browse/ui/message_viewer_widget.h"
#include "browse/ui/thread_tree_window.h"
#include "runtime/ui/close_request.h"
#include "storage/session.h"
#include "storage/text.h"
#include "storage/ui/qt_text.h"
#include "wordindex/search.h"
#include "wordindex/search_window.h"
#include "wordindex/ui/search_dialogs.h"

namespace qv {

namespace {

// Colours are stored as blue, green and red bytes from the high end.
QColor storedColour(uint32_t c) {
  return QColor(static_cast<int>(c & 0xff), static_cast<int>((c >> 8) & 0xff),
                static_cast<int>((c >> 16) & 0xff));
}

}  // namespace

// The browse member is built with the session and event queue before any widget exists; it is
// given this window as its view only at the end of the constructor, once every widget pointer that
// changed() uses has been assigned.
MessageBrowseWindow::MessageBrowseWindow(Session& s, EventQueue* events, QWidget* parent)
    : QWidget(parent), s_(s), events_(events), browse_(s, events) {
  // The window deletes itself when closed, so the destructor runs right after a close and detaches
  // the browse from it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral(" Forum Messages []"));
  auto* layout = new QVBoxLayout(this);

  splitter_ = new QSplitter(Qt::Vertical, this);
  // Five columns, one for each text that changed() puts in a row: date, header, from, to and
  // section. The fifth is hidden unless the browse reports a section column.
  list_ = new QTableWidget(0, 5, splitter_);
  QStringList titles;
  for (const char* t : kColumnTitles) titles << QString::fromLatin1(t);
  list_->setHorizontalHeaderLabels(titles);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setWordWrap(false);
  // Only the first four columns get a fixed width; the last one stretches to fill the rest of the
  // header.
  const int widths[] = {90, 360, 230, 230};
  for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, widths[c]);
  // A right click asks the browse for its sort menu. Key presses in the list go through
  // eventFilter and listKey before the table handles them.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->installEventFilter(this);

  auto* lower = new QWidget(splitter_);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  numberRow_ = new QWidget(lower);
  auto* numbers = new QHBoxLayout(numberRow_);
  numbers->setContentsMargins(0, 0, 0, 0);
  number_ = new QLineEdit(numberRow_);
  number_->setReadOnly(true);
  replyTo_ = new QLineEdit(numberRow_);
  replyTo_->setReadOnly(true);
  numbers->addWidget(new QLabel(QStringLiteral("Message number"), numberRow_));
  numbers->addWidget(number_);
  numbers->addWidget(new QLabel(QStringLiteral("Reply to this message number"), numberRow_));
  numbers->addWidget(replyTo_);
  lowerLayout->addWidget(numberRow_);
  viewer_ = new MessageViewerWidget(s, lower);
  lowerLayout->addWidget(viewer_, 1);
  layout->addWidget(splitter_, 1);
  // The browse drives the embedded viewer's logic directly, so the text pane follows the line the
  // browse selects.
  browse_.setViewer(&viewer_->viewer());
  // The list and the text keep a few lines each; place, columns and splitter are kept.
  keeper_ = new BrowseLayoutKeeper(this, list_, splitter_, s.runtime(), browse_.layout());

  tabs_ = new QTabBar(this);
  // Tab index i belongs to mode i + 1, so index 0 is mode 1 and index 8 is mode 9. Every mapping
  // between a mode and a tab adds or subtracts one.
  for (int mode = 1; mode <= 9; ++mode) {
    const TabText& t = tabText(mode);
    tabs_->addTab(QString::fromLatin1(t.tab));
    tabs_->setTabToolTip(mode - 1, QString::fromLatin1(t.tooltip));
  }
  layout->addWidget(tabs_);
  auto* entryRow = new QHBoxLayout;
  entry_ = new QLineEdit(this);
  lookupButton_ = new QToolButton(this);
  lookupButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  entryRow->addWidget(entry_, 1);
  entryRow->addWidget(lookupButton_);
  layout->addLayout(entryRow);

  auto* bottom = new QHBoxLayout;
  label_ = new QLabel(this);
  bookmark_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QString(), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  bottom->addWidget(label_);
  bottom->addStretch(1);
  // The viewer's hit counter and buttons sit in this row.
  bottom->addWidget(viewer_->controlsBar());
  bottom->addWidget(bookmark_);
  bottom->addWidget(close);
  layout->addLayout(bottom);

  // updating_ is true while changed() rewrites the tabs and the list, so those updates are not
  // sent back to the browse as user choices.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (!updating_) browse_.selectTab(index + 1);
  });
  connect(list_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    // A row of -1 (no current cell, as when the table is emptied) is not passed on.
    if (!updating_ && row >= 0) browse_.selectLine(row);
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this] { browse_.sortMenu(); });
  connect(entry_, &QLineEdit::returnPressed, this, [this] { acceptEntry(false); });
  // Return accepts the entry as typed; the lookup button makes the same call with lookup set to
  // true.
  connect(lookupButton_, &QToolButton::clicked, this, [this] { acceptEntry(true); });
  connect(bookmark_, &QPushButton::clicked, this, [this] { browse_.bookmark(); });
  connect(close, &QPushButton::clicked, this, [this] { closeWindow(); });
  browse_.setView(this);
}

MessageBrowseWindow::~MessageBrowseWindow() {
  // The keeper goes before the widgets it watches.
  delete keeper_;
  keeper_ = nullptr;
  // The view is detached before close() so that, while the window is being destroyed, the browse
  // has no view to call.
  browse_.setView(nullptr);
  browse_.close();
}

bool MessageBrowseWindow::start() {
  // Show as many lines as the list has room for.
  const int rowHeight = list_->verticalHeader()->defaultSectionSize();
  // Example: a list 300 pixels high with 30-pixel rows gives 10 lines, and one 150 pixels high
  // gives 5, which is raised to the minimum of 10. The inner max keeps a zero row height from
  // dividing by zero.
  const int lines = std::max(10, list_->height() / std::max(1, rowHeight));
  if (!browse_.open(lines)) return false;
  // The stored layout is restored only after a successful open; on failure the caller closes the
  // window.
  keeper_->restore(s_);
  if (browse_.threadTreeWithBrowse()) openThreadTree();
  return true;
}

bool MessageBrowseWindow::openThreadTree() {
  // The tree is built once. threadTree_ is a QPointer, so it becomes null when the tree deletes
  // itself on close, and the next call builds a new one.
  if (!threadTree_) {
    threadTree_ = new ThreadTreeWindow(s_, this);
    threadTree_->setAttribute(Qt::WA_DeleteOnClose);
    if (events_) answerCloseRequest(*events_, kThreadTreeName, threadTree_);
    // Choosing a message in the tree moves the browse to that message.
    threadTree_->onChosen = [this](uint32_t number) { browse_.goToMessage(number); };
    threadTree_->resize(320, 400);
    // Beside the text, where it hides no line of the list.
    threadTree_->move(
        mapToGlobal(QPoint(std::max(0, width() - 330), splitter_->sizes().value(0) + 40)));
  }
  // On every call, including when the tree already exists, the tree is pointed at the browse's
  // current message and brought to the front.
  threadTree_->follow(browse_.currentMessage());
  threadTree_->show();
  threadTree_->raise();
  return true;
}

void MessageBrowseWindow::closeWindow() {
  // Inside the frame the window is a document whose frame closes with it.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
    sub->close();
  else
    close();
}

// The frame's filter buttons get their defaults back before the browse closes. Accepting the event
// lets WA_DeleteOnClose delete the window.
void MessageBrowseWindow::closeEvent(QCloseEvent* event) {
  if (onFilterButtonsCleared) onFilterButtonsCleared();
  browse_.close();
  event->accept();
}

void MessageBrowseWindow::keyPressEvent(QKeyEvent* event) {
  // Only F1 with no modifier opens help; F1 with a modifier goes to QWidget like any other key.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    s_.runtime().showHelp(browse_.helpTopic());
    return;
  }
  QWidget::keyPressEvent(event);
}

// This is the one refresh path: each call rebuilds the title, tabs, entry, list and number fields
// from the browse's current state.
void MessageBrowseWindow::changed() {
  // When the browse is no longer open, the window closes instead of refreshing.
  if (!browse_.isOpen()) {
    closeWindow();
    return;
  }
  updating_ = true;
  setWindowTitle(fromCp(browse_.title()));
  label_->setText(QString::fromLatin1(browse_.label().c_str()));
  for (int mode = 1; mode <= 9; ++mode) tabs_->setTabVisible(mode - 1, browse_.tabVisible(mode));
  tabs_->setCurrentIndex(browse_.mode() - 1);
  list_->setColumnHidden(4, !browse_.sectionColumnVisible());
  numberRow_->setVisible(browse_.numberFieldsVisible());
  const TabText& t = tabText(browse_.mode());
  entry_->setToolTip(QString::fromLatin1(t.entryTip));
  // The entry is disabled in search mode; that mode's lines come from openSearch.
  entry_->setEnabled(browse_.mode() != kModeSearch);
  lookupButton_->setToolTip(QString::fromLatin1(t.lookupTip));
  // A mode whose lookupTip is empty hides the lookup button, so there only Return accepts the
  // entry.
  lookupButton_->setVisible(*t.lookupTip != '\0');
  entry_->setText(fromCp(browse_.entry(browse_.mode())));
  bookmark_->setToolTip(QString::fromLatin1(browse_.bookmarkTip().c_str()));
  bookmark_->setIcon(style()->standardIcon(browse_.bookmarkSet() ? QStyle::SP_DialogApplyButton
                                                                 : QStyle::SP_DialogSaveButton));

  const auto& lines = browse_.lines();
  // Every item is created again on each change; setItem takes ownership of the new item and
  // deletes the one it replaces.
  list_->setRowCount(static_cast<int>(lines.size()));
  for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
    const BrowseLine& l = lines[static_cast<size_t>(r)];
    const std::string* texts[5] = {&l.DATE, &l.HEADER, &l.FROMSTRING, &l.TOSTRING, &l.SECDESC};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(fromCp(*texts[c]));
      // Lines marked keep or delete get the browse's stored colours; other lines keep the default
      // text colour.
      if (l.colour == LineColour::kKeep)
        item->setForeground(storedColour(browse_.keepColour()));
      else if (l.colour == LineColour::kDelete)
        item->setForeground(storedColour(browse_.deleteColour()));
      list_->setItem(r, c, item);
    }
  }
  // The frame's filter buttons name this mode's values.
  if (onFilterButtons) {
    const FilterButtons f = filterButtons(browse_.mode());
    // The frame is told only when the enabled flag or the mode differs from what it was last told.
    // filterMode_ starts at 0 and modes run from 1 to 9, so the first change always tells it.
    if (f.enabled != filterEnabled_ || browse_.mode() != filterMode_) {
      filterEnabled_ = f.enabled;
      filterMode_ = browse_.mode();
      onFilterButtons(f);
    }
  }
  // This runs while updating_ is true, so moving the current cell here does not call selectLine
  // back. A negative selection leaves the current cell as it was.
  if (browse_.selected() >= 0) list_->setCurrentCell(browse_.selected(), 0);
  if (threadTree_ && browse_.currentMessage()) threadTree_->follow(browse_.currentMessage());
  if (const BrowseLine* l = browse_.current()) {
    number_->setText(QString::number(l->MSGNUMBER));
    // The reply field stays empty when REFNUMBER is 0 or equal to the message's own number.
    replyTo_->setText(l->REFNUMBER && l->REFNUMBER != l->MSGNUMBER ? QString::number(l->REFNUMBER)
                                                                   : QString());
  } else {
    number_->clear();
    replyTo_->clear();
  }
  updating_ = false;
}

// The kind is ignored. Up to 500 values of the current mode that match the text are offered in a
// list dialog. The chosen text is mapped back by its index, so choosing the third entry returns
// values[2].first; when two entries have the same text, the first of them is returned.
std::optional<uint32_t> MessageBrowseWindow::lookUp(LookupKind, const std::string& text) {
  const auto values = browse_.lookupValues(browse_.mode(), text, 500, false);
  if (values.empty()) return std::nullopt;
  QStringList items;
  for (const auto& v : values) items << fromCp(v.second);
  bool ok = false;
  const QString choice = QInputDialog::getItem(
      this, QString::fromLatin1(tabText(browse_.mode()).lookupTip),
      QString::fromLatin1(tabText(browse_.mode()).tab).remove(QLatin1Char('&')), items, 0, false,
      &ok);
  if (!ok) return std::nullopt;
  const int at = static_cast<int>(items.indexOf(choice));
  if (at < 0) return std::nullopt;
  return values[static_cast<size_t>(at)].first;
}

bool MessageBrowseWindow::openSearch() {
  // The search logic is created only once and kept, so its lists and scan positions carry over
  // from one search to the next.
  if (!search_) search_ = std::make_unique<SearchWindow>(s_);
  SearchDialog dialog(s_, *search_, this);
  if (events_) answerCloseRequest(*events_, SearchDialog::kName, &dialog);
  // Every path returns true. A dialog that did not open, or a search that found nothing, leaves
  // the browse as it was.
  if (!dialog.opened()) return true;
  dialog.exec();
  if (dialog.found().empty()) return true;
  // The query's plain words (or the phrase's) mark the hits in the text.
  const SearchWindow& logic = dialog.logic();
  // A phrase query marks hits as a phrase; any other query marks its plain words.
  browse_.searchResults(dialog.found(), logic.phrase() ? HitSource::fromPhrase(logic.hitWords())
                                                       : HitSource::fromSearch(logic.hitWords()));
  return true;
}

void MessageBrowseWindow::focusEntry(int) {
  entry_->setFocus();
  entry_->selectAll();
}

// Date mode passes the raw text to enterDate. Number mode trims the text and parses an unsigned
// number, so " 42 " locates 42 and "4x" or "-3" beeps. Every other mode hands the text to
// chooseValue, together with the lookup flag.
void MessageBrowseWindow::acceptEntry(bool lookup) {
  const QString text = entry_->text();
  switch (browse_.mode()) {
    case kModeDate:
      browse_.enterDate(toCp(text));  // beeps when it is no date
      return;
    case kModeNumber: {
      bool ok = false;
      const uint32_t n = text.trimmed().toUInt(&ok);
      if (ok)
        browse_.locateNumber(n);
      else
        QApplication::beep();
      return;
    }
    default:
      browse_.chooseValue(toCp(text), lookup);
  }
}

void MessageBrowseWindow::navigate(int code) {
  browse_.navigate(code);
}

// Returns true when the key is consumed; false leaves the table to do its normal movement. Up and
// Down move inside the list, and only at the top or bottom row ask the browse for another record.
// Example: with 10 rows and row 9 current, Down calls nextRecord.
bool MessageBrowseWindow::listKey(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const int row = list_->currentRow();
  switch (e->key()) {
    case Qt::Key_Up:
      if (ctrl)
        browse_.previousValue();
      else if (row <= 0)
        browse_.previousRecord();
      else
        return false;
      return true;
    case Qt::Key_Down:
      if (ctrl)
        browse_.nextValue();
      else if (row + 1 >= list_->rowCount())
        browse_.nextRecord();
      else
        return false;
      return true;
    // Page Up and Page Down always go to the browse and never to the table.
    case Qt::Key_PageUp:
      browse_.pageUp();
      return true;
    case Qt::Key_PageDown:
      browse_.pageDown();
      return true;
    case Qt::Key_Home:
      // Home and End are handled here only with Ctrl; on their own they are left to the table.
      if (!ctrl) return false;
      browse_.first();
      return true;
    case Qt::Key_End:
      if (!ctrl) return false;
      browse_.last();
      return true;
    case Qt::Key_F:
      // F without Ctrl falls through to the typed-character handling below.
      if (!ctrl) break;
      browse_.filter();
      return true;
    case Qt::Key_Delete:
      // Delete sets status 2, the same as Shift+D.
      browse_.setStatus(2);
      return true;
    case Qt::Key_D:
    case Qt::Key_K:
    case Qt::Key_N:
      // Shift+D sets status 2, Shift+K sets 1 and Shift+N sets 0. Without Shift these letters fall
      // through and are typed like any other character.
      if (!shift) break;
      browse_.setStatus(e->key() == Qt::Key_D ? 2 : e->key() == Qt::Key_K ? 1 : 0);
      return true;
    default:
      break;
  }
  const QString text = e->text();
  // Only a single printable character typed without Ctrl is converted to the code page, and its
  // first byte is passed to typeChar.
  if (!ctrl && text.size() == 1 && text[0].isPrint()) {
    browse_.typeChar(toCp(text)[0]);
    return true;
  }
  return false;
}

bool MessageBrowseWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the list are intercepted; everything else goes to QWidget.
  if (watched == list_ && event->type() == QEvent::KeyPress)
    return listKey(static_cast<QKeyEvent*>(event));
  return QWidget::eventFilter(watched, event);
}

}  // namespace qv
