// The mail browse window's widgets bound to its logic.
#include "browse/ui/mail_browse_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "browse/ui/browse_layout_keeper.h"
#include "browse/ui/message_viewer_widget.h"
#include "runtime/events.h"
#include "runtime/ui/close_request.h"
#include "storage/dates.h"
#include "storage/session.h"
#include "storage/ui/qt_text.h"
#include "wordindex/ui/search_dialogs.h"

namespace qv {

namespace {

// A Windows RGB value (0x00BBGGRR) as a colour.
QColor rgb(int32_t v) {
  // 0x0000FF gives red 255, green 0 and blue 0; the top byte is ignored.
  return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
}

}  // namespace

MailBrowseWidget::MailBrowseWidget(Session& s, EventQueue& events, QWidget* parent)
    : QWidget(parent), s_(s), events_(events) {
  setWindowTitle(QString::fromLatin1(kMailBrowseTitle));
  setStatusTip(QString::fromLatin1(kMailBrowseStatus));
  auto* layout = new QVBoxLayout(this);

  splitter_ = new QSplitter(Qt::Vertical, this);
  // The five columns are date, time, subject, sender and recipient, in the order sync fills them.
  list_ = new QTableWidget(0, 5, splitter_);
  QStringList headers;
  for (const char* c : kMailColumns) headers << QString::fromLatin1(c);
  list_->setHorizontalHeaderLabels(headers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  // One line per mail, so that the page holds as many mails as the list has room for.
  list_->setWordWrap(false);
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {80, 60, 260, 230};
  // Only the first four columns get widths; the fifth stretches to the list's edge.
  for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, widths[c]);
  // Without a scroll bar the list shows one page, and keys and the wheel page through the records
  // in the logic instead.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->installEventFilter(this);
  // Keys pressed on the list, and resize, wheel and context menu events on its viewport, go to
  // eventFilter.
  list_->viewport()->installEventFilter(this);
  viewer_ = new MessageViewerWidget(s, splitter_);
  splitter_->addWidget(list_);
  splitter_->addWidget(viewer_);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 1);
  layout->addWidget(splitter_, 1);

  tabs_ = new QTabBar(this);
  // One tab per mode from kDate to kSearch, so a tab's index is its mode minus one, as the
  // currentChanged handler and sync assume.
  for (int mode = mail_mode::kDate; mode <= mail_mode::kSearch; ++mode) {
    const MailModeTexts& t = mailModeTexts(mode);
    const int i = tabs_->addTab(QString::fromLatin1(t.tab));
    tabs_->setTabToolTip(i, QString::fromLatin1(t.toolTip));
  }
  auto* entryRow = new QHBoxLayout;
  entry_ = new QLineEdit(this);
  lookup_ = new QPushButton(QStringLiteral("..."), this);
  entryRow->addWidget(tabs_);
  entryRow->addWidget(entry_, 1);
  entryRow->addWidget(lookup_);
  layout->addLayout(entryRow);

  auto* bottom = new QHBoxLayout;
  label_ = new QLabel(this);
  bookmark_ = new QPushButton(QString::fromLatin1(kSetBookmark), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  bottom->addWidget(label_);
  bottom->addStretch(1);
  bottom->addWidget(bookmark_);
  bottom->addWidget(viewer_->controlsBar());
  bottom->addWidget(close);
  layout->addLayout(bottom);

  browse_ = std::make_unique<MailBrowse>(s, &events, &viewer_->viewer());
  // browse_ must exist before the keeper, which binds to the layout it stores.
  keeper_ = new BrowseLayoutKeeper(this, list_, splitter_, s.runtime(), browse_->layout());
  browse_->onChanged = [this] { sync(); };
  browse_->onFocusEntry = [this](int) { entry_->setFocus(); };

  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    // sync sets the current tab itself; syncing_ keeps that from being taken as the user's choice.
    if (syncing_) return;
    // A mode the logic refuses is undone by sync, which puts the tab back on the logic's mode.
    if (!browse_->setMode(index + 1)) {
      sync();
      return;
    }
    // When the new mode needs a value chosen first, the lookup list opens at once.
    if (browse_->lookupPending()) lookup();
  });
  connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { browse_->select(row); });
  connect(entry_, &QLineEdit::returnPressed, this, [this] { entryAccepted(); });
  connect(lookup_, &QPushButton::clicked, this, [this] { lookup(); });
  connect(bookmark_, &QPushButton::clicked, this, [this] { browse_->bookmark(); });
  connect(close, &QPushButton::clicked, this, [this] { closeWindow(); });

  events_.setHandler(kMailBrowseName, [this](int code, int64_t) {
    if (code == kEventCloseRequest) {
      closeWindow();
    } else if (code == kEventRestore) {
      // Restoring un-minimizes the sub-window in the frame before raising it.
      if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->showNormal();
      raise();
      activateWindow();
    } else if (code == browse_command::kOpenSearch) {
      search();
    } else if (code == browse_command::kCopy) {
      browse_->copyToClipboard();
    }
    // The frame's other commands (find, topics, export, print, classify, status) reach
    // windows that do not exist yet.
  });
  // open() comes before sync() so the first sync shows the opened browse.
  browse_->open();
  sync();
}

MailBrowseWidget::~MailBrowseWidget() {
  // The keeper goes before the widgets it watches.
  delete keeper_;
  // Then the event handler is removed and onChanged cleared, so that neither the frame's events
  // nor close() reach the widgets being destroyed.
  keeper_ = nullptr;
  events_.removeHandler(kMailBrowseName);
  browse_->onChanged = nullptr;
  browse_->close();
}

void MailBrowseWidget::closeWindow() {
  // As a document of the frame the sub-window goes with it.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
    sub->close();
  else
    close();
}

void MailBrowseWidget::closeEvent(QCloseEvent* event) {
  // onChanged is cleared before close() so that closing the browse does not call sync on a closing
  // window.
  if (onFilterButtonsCleared) onFilterButtonsCleared();
  browse_->onChanged = nullptr;
  browse_->close();
  QWidget::closeEvent(event);
}

void MailBrowseWidget::restoreLayout() {
  if (browse_->isOpen()) keeper_->restore(s_);
  // Inside the frame now: its filter buttons take this window's mode.
  if (browse_->isOpen()) sync();
}

void MailBrowseWidget::keyPressEvent(QKeyEvent* event) {
  // F1 without modifiers shows the help topic of the current mode; any other key goes to the
  // default handling.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    s_.runtime().showHelp(browse_->helpTopic());
    return;
  }
  QWidget::keyPressEvent(event);
}

void MailBrowseWidget::fitPage() {
  // The list reads one page: as many lines as fit.
  const int rowHeight = std::max(1, list_->verticalHeader()->defaultSectionSize());
  const int lines = std::max(1, list_->viewport()->height() / rowHeight);
  if (browse_->isOpen() && lines != pageLines_) {
    pageLines_ = lines;
    browse_->setPageSize(lines);
  }
}

void MailBrowseWidget::sync() {
  syncing_ = true;
  const MailBrowse& b = *browse_;
  const int mode = b.mode();
  setWindowTitle(fromCp(b.title()));
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->setWindowTitle(windowTitle());
  label_->setText(fromCp(b.label()));
  // The search tab is shown and enabled only while the logic allows it.
  tabs_->setTabVisible(mail_mode::kSearch - 1, b.searchTabVisible());
  tabs_->setTabEnabled(mail_mode::kSearch - 1, b.searchTabVisible());
  tabs_->setCurrentIndex(mode - 1);
  const MailModeTexts& t = mailModeTexts(mode);
  // Modes up to kTopic take typed text, and only kPartner through kTopic add the lookup button.
  const bool hasEntry = mode <= mail_mode::kTopic;
  entry_->setVisible(hasEntry);
  lookup_->setVisible(mode >= mail_mode::kPartner && mode <= mail_mode::kTopic);
  entry_->setToolTip(QString::fromLatin1(t.entryTip));
  lookup_->setToolTip(QString::fromLatin1(t.lookupTip));
  // The subject entry accepts 25 characters and the others 40.
  entry_->setMaxLength(mode == mail_mode::kSubject ? 25 : 40);
  // While the user is typing, the entry is not overwritten by the logic's chosen text.
  if (!entry_->hasFocus()) entry_->setText(fromCp(b.chosenText()));
  bookmark_->setText(QString::fromLatin1(b.bookmarkSet() ? kResetBookmark : kSetBookmark));
  bookmark_->setToolTip(bookmark_->text());

  const std::vector<MailLine>& lines = b.lines();
  // The rows are rebuilt on each sync; setItem takes ownership of the new items and deletes the
  // ones they replace.
  list_->setRowCount(static_cast<int>(lines.size()));
  for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
    const MailLine& l = lines[static_cast<size_t>(r)];
    const QString cells[] = {fromCp(l.dateText), fromCp(l.timeText), fromCp(l.SUBJECT),
                             fromCp(l.FROMSTRING), fromCp(l.TOSTRING)};
    const int32_t colour = b.lineColour(l);
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // A negative colour leaves the line in the default text colour.
      if (colour >= 0) item->setForeground(rgb(colour));
      list_->setItem(r, c, item);
    }
  }
  if (b.selected() >= 0) list_->selectRow(b.selected());
  // The frame's filter buttons name this mode's values.
  if (onFilterButtons) {
    const MailFilterButtons f = mailFilterButtons(mode);
    // The frame's buttons are told only when the enabled set or the mode changes, not on every
    // sync.
    if (f.enabled != filterEnabled_ || mode != filterMode_) {
      filterEnabled_ = f.enabled;
      filterMode_ = mode;
      onFilterButtons(f);
    }
  }
  syncing_ = false;
}

void MailBrowseWidget::entryAccepted() {
  const std::string text = toCp(entry_->text());
  switch (browse_->mode()) {
    case mail_mode::kDate:
      // A date in the configured format is located and shown in it; anything else beeps.
      if (browse_->enterDate(text)) entry_->setText(fromCp(browse_->chosenText()));
      break;
    case mail_mode::kSubject:
      browse_->locateSubject(text);
      break;
    default:
      // In the other modes the text chooses a value, and the lookup list opens when the logic asks
      // for it.
      if (browse_->chooseByText(text) == MailBrowse::Choice::kLookup) runLookup();
      break;
  }
  list_->setFocus();
}

void MailBrowseWidget::lookup() {
  // Key word and topic lookups open on an empty text and list from the start; the other modes open
  // at the entry's text.
  browse_->openLookup(browse_->mode() == mail_mode::kKeyWord || browse_->mode() == mail_mode::kTopic
                          ? std::string()
                          : toCp(entry_->text()));
  runLookup();
}

void MailBrowseWidget::runLookup() {
  QStringList items;
  for (const MailBrowse::LookupRow& r : browse_->lookupRows()) items << fromCp(r.text);
  bool ok = false;
  QString chosen;
  // With no rows, no dialog is shown and ok stays false, so the lookup is cancelled.
  if (!items.isEmpty())
    chosen =
        QInputDialog::getItem(this, QString::fromLatin1(mailModeTexts(browse_->mode()).lookupTip),
                              QString(), items, 0, false, &ok);
  // indexOf finds the first row with the chosen text, so when two rows share a text the first one
  // is taken.
  const int row = ok ? static_cast<int>(items.indexOf(chosen)) : -1;
  if (row >= 0)
    browse_->chooseLookupRow(static_cast<size_t>(row));
  else
    browse_->cancelLookup();
}

void MailBrowseWidget::search() {
  // The search logic is kept between dialogs, so its state carries from one search to the next.
  if (!search_) search_ = std::make_unique<SearchWindow>(s_);
  SearchDialog dialog(s_, *search_, this);
  answerCloseRequest(events_, SearchDialog::kName, &dialog);
  // A dialog that did not open ends the search with nothing shown.
  if (!dialog.opened()) return;
  dialog.exec();
  if (dialog.found().empty()) return;
  // The query's plain words (or the phrase's) mark the hits in the viewer.
  const SearchWindow& logic = dialog.logic();
  browse_->showSearchResults(dialog.found(), logic.hitWords(), logic.phrase());
}

void MailBrowseWidget::navigate(int code) {
  namespace n = navigation;
  // Navigation codes from the frame map to the browse's moves; unknown codes do nothing.
  switch (code) {
    case n::kFirstPage:
      browse_->first();
      break;
    case n::kPriorPage:
      browse_->pageUp();
      break;
    case n::kPriorRecord:
      browse_->previousRecord();
      break;
    case n::kNextRecord:
      browse_->nextRecord();
      break;
    case n::kNextPage:
      browse_->pageDown();
      break;
    case n::kLastPage:
      browse_->last();
      break;
    case n::kPriorFilter:
      browse_->previousValue();
      break;
    case n::kFilter:
      browse_->filter();
      break;
    case n::kNextFilter:
      browse_->nextValue();
      break;
    default:
      break;
  }
}

bool MailBrowseWidget::listKey(QKeyEvent* e) {
  // The keypad flag is removed so keypad keys act like the others, and Ctrl or Shift must be the
  // only modifier: Ctrl+Shift+Down is a plain next record.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods == Qt::ControlModifier;
  const bool shift = mods == Qt::ShiftModifier;
  switch (e->key()) {
    case Qt::Key_Down:
      // Ctrl+Down moves to the next value of the mode's key; a plain Down moves to the next
      // record.
      if (ctrl)
        browse_->nextValue();
      else
        browse_->nextRecord();
      return true;
    case Qt::Key_Up:
      if (ctrl)
        browse_->previousValue();
      else
        browse_->previousRecord();
      return true;
    case Qt::Key_PageDown:
      browse_->pageDown();
      return true;
    case Qt::Key_PageUp:
      browse_->pageUp();
      return true;
    case Qt::Key_Home:
      browse_->first();
      return true;
    case Qt::Key_End:
      browse_->last();
      return true;
    case Qt::Key_F:
      if (ctrl) {
        browse_->filter();
        return true;
      }
      // F without Ctrl falls through to the type locator.
      break;
    case Qt::Key_Delete:
      browse_->setStatusKey(kStatusDelete);
      return true;
    case Qt::Key_D:
    case Qt::Key_K:
    case Qt::Key_N:
      // Shift+D, Shift+K and Shift+N set the status to delete, keep and normal; the unshifted
      // letters fall through to the type locator.
      if (shift) {
        browse_->setStatusKey(e->key() == Qt::Key_D   ? kStatusDelete
                              : e->key() == Qt::Key_K ? kStatusKeep
                                                      : kStatusNormal);
        return true;
      }
      break;
    default:
      break;
  }
  const std::string typed = toCp(e->text());
  // A single printable character in the code page, typed without Ctrl, goes to the type locator
  // with a millisecond time; other keys return false and get the list's own handling.
  if (typed.size() == 1 && static_cast<uint8_t>(typed[0]) >= 32 && !ctrl) {
    browse_->typeLocator(typed[0], QDateTime::currentMSecsSinceEpoch());
    return true;
  }
  return false;
}

bool MailBrowseWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress)
    return listKey(static_cast<QKeyEvent*>(event));
  if (watched == list_->viewport()) {
    if (event->type() == QEvent::Resize) fitPage();
    if (event->type() == QEvent::Wheel) {
      // One record moves per 40 units of wheel turn, so a standard 120-unit notch moves three
      // records; a turn under 40 moves nothing but is still consumed.
      const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 40;
      for (int i = 0; i < std::abs(steps); ++i) {
        if (steps > 0)
          browse_->previousRecord();
        else
          browse_->nextRecord();
      }
      return true;
    }
    // In search mode a right click offers the sort menu; an answer of 0 or less leaves the order
    // as it is.
    if (event->type() == QEvent::ContextMenu && browse_->mode() == mail_mode::kSearch) {
      const int chosen = s_.runtime().popupMenu(browse_->sortMenu());
      if (chosen > 0) browse_->sortSearch(chosen);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qv
