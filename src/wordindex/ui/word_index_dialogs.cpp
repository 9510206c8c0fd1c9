// The Qt widgets of the indexing, word list and Ignore List windows.
#include "wordindex/ui/word_index_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "storage/session.h"
#include "storage/ui/qt_text.h"

namespace qv {

// ---- building the index

IndexingDialog::IndexingDialog(Session& s, QWidget* parent) : QDialog(parent), s_(s), logic_(s) {
  // The window registers under its name in "NotToolsGroup" as soon as it exists. The destructor
  // unregisters it, so the runtime lists it exactly as long as this object lives.
  s_.runtime().registerWindow(kName, "NotToolsGroup");
  auto* layout = new QVBoxLayout(this);
  status_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  // The bar is scaled 0 to 100 to match run->percent(), which tick() copies into it unchanged.
  progress_->setRange(0, 100);
  layout->addWidget(status_);
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  partial_ = new QPushButton(tr("&Partial indexing"), this);
  full_ = new QPushButton(tr("&Full indexing"), this);
  auto* close = new QPushButton(tr("&Close"), this);
  buttons->addWidget(partial_);
  buttons->addWidget(full_);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(partial_, &QPushButton::clicked, this, [this] { start(false); });
  connect(full_, &QPushButton::clicked, this, [this] { start(true); });
  // Close goes through the reject() override rather than QDialog::reject, so the same guard that
  // refuses closing during a run covers this button as well.
  connect(close, &QPushButton::clicked, this, [this] { reject(); });

  // A button is enabled only when the index opened and the logic allows that kind of run. If
  // open() fails, both stay off and only Close works, while the status line still shows the
  // logic's advice.
  opened_ = logic_.open();
  setWindowTitle(fromCp(logic_.title()));
  status_->setText(fromCp(adviceText(logic_.advice())));
  partial_->setEnabled(opened_ && logic_.partialEnabled());
  full_->setEnabled(opened_ && logic_.fullEnabled());
}

IndexingDialog::~IndexingDialog() {
  // Closing with a run under way ends it cleanly: what is indexed so far is written first.
  if (running_ && logic_.run()) {
    // Cancelling only asks the run to stop. The loop keeps ticking until tick() reports no more
    // work, so the run finishes its own ending steps before the window is unregistered.
    logic_.run()->cancel();
    while (logic_.tick()) {
    }
  }
  s_.runtime().unregisterWindow(kName);
}

void IndexingDialog::start(bool full) {
  // Both start buttons go off for the whole run, so a second start cannot be requested while
  // logic_ is ticking the first one.
  partial_->setEnabled(false);
  full_->setEnabled(false);
  logic_.start(full);
  running_ = true;
  // The timer is parented to the dialog, which owns it. An interval of 0 makes it fire whenever
  // the event loop is idle, so each tick() does one step of the run between user events and the
  // window stays responsive.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  timer_->start(0);
}

void IndexingDialog::tick() {
  // logic_.tick() returns whether work remains. The status and percentage are read after the step,
  // so the display shows the state the step left behind.
  const bool more = logic_.tick();
  if (IndexRun* run = logic_.run()) {
    status_->setText(fromCp(run->status()));
    progress_->setValue(run->percent());
  }
  // Stopping the timer and clearing running_ is what lets reject() and the destructor treat the
  // run as over.
  if (!more) {
    timer_->stop();
    running_ = false;
  }
}

// Escape and the window's close box also arrive here, not only the Close button.
void IndexingDialog::reject() {
  // The frame may not close while indexing runs; neither does this window.
  if (running_) return;
  QDialog::reject();
}

// ---- the indexed words

WordListDialog::WordListDialog(Session& s, QWidget* parent) : QDialog(parent), s_(s), logic_(s) {
  s_.runtime().registerWindow(kName, "NotToolsGroup");
  setWindowTitle(tr(" Indexed Words"));
  auto* layout = new QVBoxLayout(this);
  sort_ = new QComboBox(this);
  sort_->addItem(tr("Sort alphabetically by word"));
  sort_->addItem(tr("Sort by number of related messages"));
  // Two columns, Word and Messages. Single-row selection with no editing makes currentRow() name
  // exactly one highlighted word for markHighlighted().
  table_ = new QTableWidget(0, 2, this);
  table_->setHorizontalHeaderLabels({tr("Word"), tr("Messages")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  mark_ = new QPushButton(tr("Mark highlighted word for deletion"), this);
  layout->addWidget(sort_);
  layout->addWidget(table_);
  layout->addWidget(mark_);
  // The mark button depends on the index opening. fill() still runs below; it then shows no rows,
  // because open() loads rows only on success.
  opened_ = logic_.open();
  mark_->setEnabled(opened_);
  // Index 1 is "Sort by number of related messages". sortByCount reloads the rows and rebuilds the
  // marks from the purge records, so struck-out words stay struck out after re-sorting.
  connect(sort_, &QComboBox::currentIndexChanged, this, [this](int index) {
    logic_.sortByCount(index == 1);
    fill();
  });
  connect(mark_, &QPushButton::clicked, this, [this] { markHighlighted(); });
  fill();
}

WordListDialog::~WordListDialog() {
  s_.runtime().unregisterWindow(kName);
}

void WordListDialog::fill() {
  const auto& rows = logic_.rows();
  // setRowCount fixes the row count first, and setItem then replaces every cell. Marks are read
  // per row index from the logic, which holds rows in the same order.
  table_->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    auto* word = new QTableWidgetItem(fromCp(rows[i].word));
    // A struck-out word is one whose id is already in the purge file.
    if (logic_.isMarked(i)) {
      QFont f = word->font();
      f.setStrikeOut(true);
      word->setFont(f);
    }
    table_->setItem(static_cast<int>(i), 0, word);
    table_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(QString::number(rows[i].count)));
  }
}

void WordListDialog::markHighlighted() {
  const int row = table_->currentRow();
  // currentRow() is -1 when nothing is highlighted, and then nothing is marked.
  if (row < 0) return;
  // markForDeletion also returns true for a word that was already marked. Striking it out again
  // changes nothing.
  if (logic_.markForDeletion(static_cast<size_t>(row))) {
    QFont f = table_->item(row, 0)->font();
    f.setStrikeOut(true);
    table_->item(row, 0)->setFont(f);
  }
}

// ---- the Ignore List

IgnoreListDialog::IgnoreListDialog(Session& s, QWidget* parent)
    : QDialog(parent), s_(s), logic_(s) {
  s_.runtime().registerWindow(kName, "NotToolsGroup");
  setWindowTitle(tr(" Non Indexed Words"));
  // By default the word is asked for with a QInputDialog, pre-filled with the given word. A
  // rejected dialog returns an empty string, which the handlers below treat as cancel.
  askWord = [this](const QString& title, const QString& word) {
    return QInputDialog::getText(this, title, tr("Word:"), QLineEdit::Normal, word);
  };
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  add_ = new QPushButton(tr("&Add"), this);
  add_->setToolTip(tr("Add a new non index word"));
  update_ = new QPushButton(tr("&Update"), this);
  update_->setToolTip(tr("Update highlighted non index word"));
  delete_ = new QPushButton(tr("&Delete"), this);
  delete_->setToolTip(tr("Delete highlighted non index word"));
  buttons->addWidget(add_);
  buttons->addWidget(update_);
  buttons->addWidget(delete_);
  layout->addLayout(buttons);
  connect(add_, &QPushButton::clicked, this, [this] {
    QString w = askWord(QString::fromLatin1(IgnoreListWindow::kAddTitle), {});
    // An empty answer stores nothing. The list is rebuilt only when add() succeeded; add() returns
    // false for a blank or already-listed word.
    if (!w.isEmpty() && logic_.add(toCp(w))) fill();
  });
  connect(update_, &QPushButton::clicked, this, [this] {
    // Update needs a highlighted row. The input starts with that row's current text.
    const int row = list_->currentRow();
    if (row < 0) return;
    QString w =
        askWord(QString::fromLatin1(IgnoreListWindow::kUpdateTitle), list_->item(row)->text());
    if (!w.isEmpty() && logic_.update(static_cast<size_t>(row), toCp(w))) fill();
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    const int row = list_->currentRow();
    // The row index passed to the logic matches its words() order, because fill() builds the list
    // from words() in that order.
    if (row >= 0 && logic_.remove(static_cast<size_t>(row))) fill();
  });
  fill();
}

IgnoreListDialog::~IgnoreListDialog() {
  s_.runtime().unregisterWindow(kName);
}

void IgnoreListDialog::fill() {
  // The list is cleared and rebuilt from the logic's words after each change. Rows therefore
  // always follow the stored list, not what was typed.
  list_->clear();
  for (const std::string& w : logic_.words()) list_->addItem(fromCp(w));
}

}  // namespace qv
