// The Qt widgets of the search window, the word lookup window and the setup wizard.
#include "wordindex/ui/search_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWizardPage>

#include "storage/config.h"
#include "storage/session.h"
#include "storage/text.h"
#include "storage/ui/qt_text.h"
#include "wordindex/message_info.h"
#include "wordindex/stop_list.h"

namespace qv {

namespace {

// A query list that takes entries dragged from the other list; the search window moves them.
class QueryList : public QListWidget {
 public:
  // Several entries can be selected and dragged at once; a drag between the lists is offered as a
  // move.
  QueryList(QWidget* parent, std::function<void()> dropped)
      : QListWidget(parent), dropped_(std::move(dropped)) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Accepts only drags from another widget of this application: source() is null for drags from
    // other programs, and drags within the same list are refused.
    if (e->source() && e->source() != this)
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->source() && e->source() != this)
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    if (!e->source() || e->source() == this) {
      e->ignore();
      return;
    }
    // The lists are redrawn from the window's logic; nothing is dropped item by item.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    // Calls moveSelected, which reads the selections of both lists.
    dropped_();
  }

 private:
  std::function<void()> dropped_;
};

QString entryText(const QueryEntry& e) {
  // For example isNot true, word "CAT" and count 12 give "NOT CAT  (12)".
  return QStringLiteral("%1%2  (%3)")
      .arg(e.isNot ? QStringLiteral("NOT ") : QString(), fromCp(e.word))
      .arg(e.count);
}

}  // namespace

// ---- the word lookup window

WordLookupDialog::WordLookupDialog(Session& s, IndexFiles& files, QWidget* parent)
    : QDialog(parent), logic_(s, files) {
  setWindowTitle(tr("Word Lookup"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  typed_ = new QLineEdit(this);
  method_ = new QComboBox(this);
  // The order of these entries must follow WordLookupWindow::Method, because find() casts the
  // combo index straight to it.
  method_->addItems({tr("Exact word"), tr("Wildcard (* and ?)"), tr("Phrase"), tr("Soundex"),
                     tr("Approximate match")});
  differences_ = new QSpinBox(this);
  differences_->setRange(1, 9);
  differences_->setToolTip(tr("Number of differences allowed"));
  find_ = new QPushButton(tr("&Find"), this);
  row->addWidget(typed_, 1);
  row->addWidget(method_);
  row->addWidget(differences_);
  row->addWidget(find_);
  layout->addLayout(row);
  results_ = new QListWidget(this);
  layout->addWidget(results_);
  auto* buttons = new QHBoxLayout;
  toAnd_ = new QPushButton(tr("Add to &AND list"), this);
  toOr_ = new QPushButton(tr("Add to &OR list"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  buttons->addWidget(toAnd_);
  buttons->addWidget(toOr_);
  buttons->addStretch();
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // The list buttons stay off until a lookup finds something. The differences box is used only by
  // the approximate method.
  toAnd_->setEnabled(false);
  toOr_->setEnabled(false);
  differences_->setEnabled(false);
  connect(method_, &QComboBox::currentIndexChanged, this, [this](int index) {
    differences_->setEnabled(index == static_cast<int>(WordLookupWindow::Method::kApprox));
  });
  connect(find_, &QPushButton::clicked, this, [this] { find(); });
  connect(typed_, &QLineEdit::returnPressed, this, [this] { find(); });
  connect(toAnd_, &QPushButton::clicked, this, [this] { take(false); });
  connect(toOr_, &QPushButton::clicked, this, [this] { take(true); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Copies the widget values into the logic first. Each word found is listed checked, in the order
// of logic_.found().words, which take() relies on.
void WordLookupDialog::find() {
  logic_.typed = toCp(typed_->text());
  logic_.method = static_cast<WordLookupWindow::Method>(method_->currentIndex());
  logic_.differences = differences_->value();
  results_->clear();
  const bool found = logic_.find();
  for (const QueryEntry& e : logic_.found().words) {
    auto* item = new QListWidgetItem(entryText(e), results_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  toAnd_->setEnabled(found);
  // A phrase is searched as one AND condition.
  toOr_->setEnabled(found && !logic_.found().phrase);
}

void WordLookupDialog::take(bool toOr) {
  for (int i = 0; i < results_->count(); ++i)
    logic_.chosen[static_cast<size_t>(i)] = results_->item(i)->checkState() == Qt::Checked;
  toOrChosen_ = toOr;
  // When no word stays checked, the dialog remains open.
  if (!logic_.choice().words.empty()) accept();
}

LookupResult WordLookupDialog::choice() const {
  return logic_.choice();
}

// ---- the search window

SearchDialog::SearchDialog(Session& s, QWidget* parent)
    : SearchDialog(s, *new SearchWindow(s), parent) {
  // Owns the window created in the delegated constructor, so it is deleted with the dialog; the
  // other constructor leaves ownership with the caller.
  own_.reset(&logic_);
}

SearchDialog::SearchDialog(Session& s, SearchWindow& logic, QWidget* parent)
    : QDialog(parent), s_(s), logic_(logic) {
  // Paired with unregisterWindow in the destructor.
  s_.runtime().registerWindow(kName, "FindGroup");
  setWindowTitle(tr(" Search"));
  // The default lookup shows a modal lookup window over the same index files as the search; on
  // cancel it returns false, and Insert then changes nothing.
  lookup = [this](LookupResult& words, bool& toOr) {
    WordLookupDialog dialog(s_, logic_.files(), this);
    if (dialog.exec() != QDialog::Accepted) return false;
    words = dialog.choice();
    toOr = dialog.toOr();
    return true;
  };
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(tr("All of these words (AND)"), this), 0, 0);
  lists->addWidget(new QLabel(tr("Any of these words (OR)"), this), 0, 1);
  // A drop onto the AND list came from the OR list, so it moves with fromOr true, and the reverse
  // for the OR list.
  and_ = new QueryList(this, [this] { moveSelected(true); });
  or_ = new QueryList(this, [this] { moveSelected(false); });
  lists->addWidget(and_, 1, 0);
  lists->addWidget(or_, 1, 1);
  layout->addLayout(lists);
  auto* buttons = new QHBoxLayout;
  insert_ = new QPushButton(tr("&Insert"), this);
  delete_ = new QPushButton(tr("&Delete"), this);
  not_ = new QPushButton(tr("&NOT"), this);
  clear_ = new QPushButton(tr("C&lear"), this);
  search_ = new QPushButton(tr("Search!"), this);
  auto* close = new QPushButton(tr("&Close"), this);
  for (QPushButton* b : {insert_, delete_, not_, clear_, search_}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  hits_ = new QLabel(this);
  layout->addWidget(hits_);
  results_ = new QTableWidget(0, 4, this);
  results_->setHorizontalHeaderLabels({tr("Message"), tr("Date"), tr("From"), tr("Subject")});
  results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_->setSelectionBehavior(QAbstractItemView::SelectRows);
  results_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(results_, 1);

  connect(insert_, &QPushButton::clicked, this, [this] {
    LookupResult words;
    bool toOr = false;
    if (lookup && lookup(words, toOr)) {
      logic_.insert(words, toOr);
      fill();
    }
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    takeSelection();
    // Deleting works on marks, so the list selection is copied into the logic first; the lists are
    // redrawn only when the logic reports a change.
    if (logic_.deleteMarked()) fill();
  });
  connect(not_, &QPushButton::clicked, this, [this] {
    takeSelection();
    if (logic_.toggleNot()) fill();
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    logic_.clear();
    fill();
  });
  connect(search_, &QPushButton::clicked, this, [this] { runSearch(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  // When the index does not open, every list button is disabled, but the kept lists are still
  // shown.
  opened_ = logic_.open();
  for (QPushButton* b : {insert_, delete_, not_, clear_, search_}) b->setEnabled(opened_);
  fill();
}

SearchDialog::~SearchDialog() {
  s_.runtime().unregisterWindow(kName);
}

void SearchDialog::takeSelection() {
  // Clears all marks, then marks entries by row. This works because fill() builds the rows in the
  // order of andList() and orList().
  logic_.unmarkAll();
  for (int i = 0; i < and_->count(); ++i)
    logic_.mark(false, static_cast<size_t>(i), and_->item(i)->isSelected());
  for (int i = 0; i < or_->count(); ++i)
    logic_.mark(true, static_cast<size_t>(i), or_->item(i)->isSelected());
}

void SearchDialog::moveSelected(bool fromOr) {
  takeSelection();
  if (logic_.moveMarked(fromOr)) fill();
}

void SearchDialog::fill() {
  // Rebuilds both lists from the logic, which also drops their selections.
  and_->clear();
  or_->clear();
  for (const QueryEntry& e : logic_.andList()) and_->addItem(entryText(e));
  for (const QueryEntry& e : logic_.orList()) or_->addItem(entryText(e));
}

void SearchDialog::runSearch() {
  std::vector<uint32_t> found;
  std::vector<std::string> words;
  // What an earlier search found is not this one's result. The browse writes the search file
  // from what the window hands it.
  found_.clear();
  hits_->clear();
  results_->setRowCount(0);
  if (!logic_.search(found, words)) return;
  found_ = found;
  QStringList hitList;
  for (const std::string& w : words) hitList << fromCp(w);
  // For example "3 messages found: CAT DOG".
  hits_->setText(tr("%1 messages found: %2").arg(found_.size()).arg(hitList.join(' ')));
  results_->setRowCount(static_cast<int>(found_.size()));
  // Read in the same order as found_, one entry per message, so row i uses infos[i].
  const std::vector<MessageInfo> infos = messageInfos(s_, found_);
  for (size_t i = 0; i < found_.size(); ++i) {
    const MessageInfo& info = infos[i];
    const int r = static_cast<int>(i);
    results_->setItem(r, 0, new QTableWidgetItem(QString::number(found_[i])));
    results_->setItem(r, 1, new QTableWidgetItem(fromCp(formatDate(info.date, "@D10"))));
    results_->setItem(r, 2, new QTableWidgetItem(fromCp(info.sender)));
    results_->setItem(r, 3, new QTableWidgetItem(fromCp(info.subject)));
  }
}

// ---- the setup wizard

namespace {

// The page takes over the layout, and the wizard takes over the page.
QWizardPage* makePage(QWizard* wizard, const QString& title, QLayout* content) {
  auto* p = new QWizardPage(wizard);
  p->setTitle(title);
  p->setLayout(content);
  wizard->addPage(p);
  return p;
}

}  // namespace

SetupWizardDialog::SetupWizardDialog(Session& s, QWidget* parent)
    : QWizard(parent), s_(s), logic_(s) {
  s_.runtime().registerWindow(kName, "NotToolsGroup");
  setWindowTitle(tr(" Word Index Setup Wizard"));

  auto* numbers = new QVBoxLayout;
  numbers_ = new QCheckBox(tr("Index Numbers"), this);
  // Each checkbox starts from its logic field; save() copies them all back.
  numbers_->setChecked(logic_.indexNumbers);
  numbers->addWidget(numbers_);
  numbers->addWidget(
      new QLabel(tr("Words that start with a digit, \"+\", \"-\" or \".\" are numbers."), this));
  makePage(this, tr("Numbers"), numbers);

  auto* footers = new QVBoxLayout;
  footForum_ = new QCheckBox(tr("Do not index signature blocks/footers (forums)"), this);
  footNews_ = new QCheckBox(tr("Do not index signature blocks/footers (newsgroups)"), this);
  footForum_->setChecked(logic_.noFootersForum);
  footNews_->setChecked(logic_.noFootersNews);
  footers->addWidget(footForum_);
  footers->addWidget(footNews_);
  makePage(this, tr("Footers"), footers);

  auto* rules = new QVBoxLayout;
  rules_ = new QTableWidget(256, 5, this);
  rules_->setHorizontalHeaderLabels(
      {tr("Character"), tr("Code"), tr("Start"), tr("Inside"), tr("End")});
  rules_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rules_->verticalHeader()->setVisible(false);
  rules->addWidget(new QLabel(tr("Click Start, Inside or End to change the rule."), this));
  rules->addWidget(rules_);
  auto* setRow = new QHBoxLayout;
  sets_ = new QComboBox(this);
  // Index 0 is the current selection, so "Use set" ignores it. A saved set whose name equals that
  // entry, ignoring case, is left out so that it is not listed twice.
  sets_->addItem(QString::fromLatin1(kCurrentSelection));
  for (const std::string& n : wordRuleSetNames(s_))
    if (!equalsNoCase(n, kCurrentSelection)) sets_->addItem(fromCp(n));
  auto* use = new QPushButton(tr("&Use set"), this);
  setName_ = new QLineEdit(this);
  setName_->setMaxLength(40);
  setName_->setPlaceholderText(tr("Name of a set"));
  auto* keep = new QPushButton(tr("Sa&ve as set"), this);
  setRow->addWidget(sets_, 1);
  setRow->addWidget(use);
  setRow->addWidget(setName_, 1);
  setRow->addWidget(keep);
  rules->addLayout(setRow);
  makePage(this, tr("Rules for forming words"), rules);
  connect(rules_, &QTableWidget::cellClicked, this,
          [this](int row, int column) { toggleRule(row, column); });
  connect(use, &QPushButton::clicked, this, [this] {
    if (sets_->currentIndex() > 0 && logic_.chooseSet(toCp(sets_->currentText()))) fillRules();
  });
  connect(keep, &QPushButton::clicked, this, [this] {
    const std::string name = toCp(setName_->text().trimmed());
    // An empty name is ignored. The combo gets the name only when saving succeeds and the name is
    // not listed yet.
    if (name.empty() || !logic_.saveSet(name)) return;
    if (sets_->findText(setName_->text().trimmed()) < 0) sets_->addItem(setName_->text().trimmed());
  });

  auto* stops = new QVBoxLayout;
  stopMail_ = new QCheckBox(tr("Automatically add common words to the stop list (mail)"), this);
  stopForum_ = new QCheckBox(tr("Automatically add common words to the stop list (forums)"), this);
  stopNews_ =
      new QCheckBox(tr("Automatically add common words to the stop list (newsgroups)"), this);
  stopMail_->setChecked(logic_.autoStopMail);
  stopForum_->setChecked(logic_.autoStopForum);
  stopNews_->setChecked(logic_.autoStopNews);
  for (QCheckBox* c : {stopMail_, stopForum_, stopNews_}) stops->addWidget(c);
  makePage(this, tr("Automatic stop words"), stops);

  auto* pause = new QVBoxLayout;
  pause_ = new QSpinBox(this);
  // The logic may change this value when saving; save() then shows the value it kept.
  pause_->setRange(0, 100000000);
  pause_->setValue(logic_.searchPause);
  pause->addWidget(new QLabel(
      tr("Index records read before a search asks whether to go on (at least 1000):"), this));
  pause->addWidget(pause_);
  makePage(this, tr("Search pause"), pause);

  setButtonText(QWizard::FinishButton, finishText());
  fillRules();
}

SetupWizardDialog::~SetupWizardDialog() {
  s_.runtime().unregisterWindow(kName);
}

QString SetupWizardDialog::finishText() const {
  // "&&" shows as a single "&" in button text. Reindexing is offered only when the rules changed
  // and some index exists.
  return logic_.rulesChanged() && logic_.indexedCount() > 0 ? tr("Save && Reindex") : tr("Save");
}

void SetupWizardDialog::fillRules() {
  const auto rows = logic_.ruleRows();
  for (const auto& r : rows) {
    // Rows are placed by code, one per byte value; codes below 32 show no character. An empty rule
    // string means the rule is off, which is how toggleRule reads it.
    QString shown = r.code < 32 ? QString() : fromCp(std::string(1, static_cast<char>(r.code)));
    rules_->setItem(r.code, 0, new QTableWidgetItem(shown));
    rules_->setItem(r.code, 1, new QTableWidgetItem(QString::number(r.code)));
    rules_->setItem(r.code, 2, new QTableWidgetItem(QString::fromStdString(r.startsWord)));
    rules_->setItem(r.code, 3, new QTableWidgetItem(QString::fromStdString(r.insideWord)));
    rules_->setItem(r.code, 4, new QTableWidgetItem(QString::fromStdString(r.endsWord)));
  }
  // Refreshed after every rule change, since a change can switch the button to reindexing.
  setButtonText(QWizard::FinishButton, finishText());
  if (QAbstractButton* b = button(QWizard::FinishButton))
    b->setToolTip(logic_.rulesChanged() && logic_.indexedCount() > 0
                      ? tr("Destroy indexes and save new word definitions")
                      : QString());
}

void SetupWizardDialog::toggleRule(int row, int column) {
  // Columns 0 and 1 only show the byte, so clicks on them do nothing.
  if (row < 0 || row > 255 || column < 2) return;
  const auto r = logic_.ruleRows()[static_cast<size_t>(row)];
  // The clicked rule flips; the other two stay as the row showed them.
  bool start = !r.startsWord.empty(), inside = !r.insideWord.empty(), end = !r.endsWord.empty();
  if (column == 2) start = !start;
  if (column == 3) inside = !inside;
  if (column == 4) end = !end;
  logic_.setRule(row, start, inside, end);
  fillRules();
}

bool SetupWizardDialog::save() {
  // Copies every page into the logic before saving. On failure the wizard stays open, because
  // accept() depends on the result.
  logic_.indexNumbers = numbers_->isChecked();
  logic_.noFootersForum = footForum_->isChecked();
  logic_.noFootersNews = footNews_->isChecked();
  logic_.autoStopMail = stopMail_->isChecked();
  logic_.autoStopForum = stopForum_->isChecked();
  logic_.autoStopNews = stopNews_->isChecked();
  logic_.searchPause = pause_->value();
  if (!logic_.save()) return false;
  pause_->setValue(logic_.searchPause);
  fillRules();
  return true;
}

void SetupWizardDialog::accept() {
  // The wizard closes only after a successful save.
  if (save()) QWizard::accept();
}

}  // namespace qv
