// The maintenance and duplicate person windows.
#include "maintenance/ui/maintenance_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "maintenance/maintenance_texts.h"
#include "storage/session.h"
#include "storage/ui/qt_text.h"

namespace qv {

namespace t = mtexts;

namespace {

// Creates one grid row per count, with the caption in column 0 and the right-aligned number in
// column 1, and stores the new labels in the caller's arrays so that showCounts can fill them
// later; the labels belong to `parent` and the grid is added to `layout`.
template <size_t N>
void addCounts(QWidget* parent, QVBoxLayout* layout, std::array<QLabel*, N>& labels,
               std::array<QLabel*, N>& values) {
  auto* grid = new QGridLayout;
  for (size_t i = 0; i < N; ++i) {
    labels[i] = new QLabel(parent);
    values[i] = new QLabel(parent);
    values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(labels[i], static_cast<int>(i), 0);
    grid->addWidget(values[i], static_cast<int>(i), 1);
  }
  layout->addLayout(grid);
}

// Needs the arrays already filled by addCounts; each caption goes through fromCp and each number
// is shown in decimal, row i of `text` beside row i of `numbers`.
template <size_t N>
void showCounts(const std::array<std::string, N>& text, const std::array<int64_t, N>& numbers,
                std::array<QLabel*, N>& labels, std::array<QLabel*, N>& values) {
  for (size_t i = 0; i < N; ++i) {
    labels[i]->setText(fromCp(text[i]));
    values[i]->setText(QString::number(numbers[i]));
  }
}

}  // namespace

// ---- PurgeMess

PurgeMessDialog::PurgeMessDialog(Session& s, PurgeMess::Mode mode, QWidget* parent)
    : QDialog(parent), logic_(s, mode) {
  auto* layout = new QVBoxLayout(this);
  // The aged-thread row exists only when the logic allows it; otherwise aged_ and weeks_ stay
  // null, which is why show() checks them.
  if (logic_.agedAllowed()) {
    auto* row = new QHBoxLayout;
    aged_ = new QCheckBox(tr("Mark threads for deletion when older than (weeks):"), this);
    weeks_ = new QLineEdit(this);
    weeks_->setValidator(new QIntValidator(0, 99999, weeks_));
    // Stays disabled until the box is ticked; the toggled handler then asks the logic whether it
    // may be enabled.
    weeks_->setEnabled(false);
    row->addWidget(aged_);
    row->addWidget(weeks_);
    layout->addLayout(row);
    connect(aged_, &QCheckBox::toggled, this, [this](bool on) {
      logic_.agedThreads = on;
      weeks_->setEnabled(logic_.weeksEnabled());
    });
    connect(weeks_, &QLineEdit::textChanged, this,
            [this](const QString& text) { logic_.agedWeeks = text.toStdString(); });
  }
  addCounts(this, layout, labels_, values_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  line_ = new QLabel(this);
  layout->addWidget(bar_);
  layout->addWidget(line_);
  auto* buttons = new QHBoxLayout;
  start_ = new QPushButton(fromCp(logic_.startLabel()), this);
  end_ = new QPushButton(fromCp(t::kEndSession), this);
  buttons->addWidget(start_);
  buttons->addStretch();
  buttons->addWidget(end_);
  layout->addLayout(buttons);
  timer_ = new QTimer(this);
  // With a zero interval, each timeout runs one batch and then returns to the event loop, so the
  // window repaints and takes clicks between batches.
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  connect(start_, &QPushButton::clicked, this, [this] { start(); });
  // During a run the button stops it after its batch and the window stays; else it closes.
  connect(end_, &QPushButton::clicked, this, [this] {
    if (logic_.endSession()) QDialog::reject();
  });
  // The class's own show() refreshes title, counts, progress and button states before the window
  // is first displayed.
  show();
  // A scheduled run starts by itself.
  if (logic_.scheduled()) QTimer::singleShot(0, this, [this] { start(); });
}

PurgeMessDialog::~PurgeMessDialog() {
  // Closing with a run under way ends it after its batch.
  if (logic_.running()) {
    logic_.endSession();
    // Without the timer, the remaining ticks run here until the logic reports no more, so the
    // stopped run is finished before logic_ is destroyed.
    while (logic_.tick()) {
    }
  }
}

void PurgeMessDialog::show() {
  setWindowTitle(fromCp(logic_.title()));
  showCounts(logic_.countLabels(), logic_.countValues(), labels_, values_);
  // Progress is shown only once a run exists; before that the bar and line keep their values.
  if (const PurgeRun* run = logic_.run()) {
    bar_->setValue(run->percent());
    line_->setText(fromCp(run->progress()));
  }
  const bool running = logic_.running();
  start_->setEnabled(!running);
  if (aged_) aged_->setEnabled(!running);
  if (weeks_) weeks_->setEnabled(!running && logic_.weeksEnabled());
}

void PurgeMessDialog::start() {
  switch (logic_.start()) {
    case StartResult::kStarted:
      show();
      timer_->start(0);
      break;
    case StartResult::kDatabaseRemoved:
      // databaseRemoved() reports this to the caller after the window has been accepted.
      removed_ = true;
      accept();
      break;
    case StartResult::kRefused:
      break;
  }
}

void PurgeMessDialog::tick() {
  const bool more = logic_.tick();
  show();
  if (more) return;
  timer_->stop();
  // closeWanted_ is set by reject() during a run, so the window closes as soon as the last batch
  // has ended.
  if (logic_.closeRequested() || closeWanted_) accept();
}

void PurgeMessDialog::reject() {
  // Closing during a run stops it after its batch; the window closes when it has ended.
  if (logic_.endSession()) {
    QDialog::reject();
    return;
  }
  // The run continues to its batch end; tick() then closes the window.
  closeWanted_ = true;
}

// ---- Duplicates

DuplicatesDialog::DuplicatesDialog(Session& s, QWidget* parent) : QDialog(parent), logic_(s) {
  auto* layout = new QVBoxLayout(this);
  addCounts(this, layout, labels_, values_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  line_ = new QLabel(this);
  layout->addWidget(bar_);
  layout->addWidget(line_);
  auto* buttons = new QHBoxLayout;
  start_ = new QPushButton(fromCp(t::kStartMerging), this);
  end_ = new QPushButton(fromCp(t::kEndSession), this);
  buttons->addWidget(start_);
  buttons->addStretch();
  buttons->addWidget(end_);
  layout->addLayout(buttons);
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  connect(start_, &QPushButton::clicked, this, [this] { start(); });
  connect(end_, &QPushButton::clicked, this, [this] { reject(); });
  show();
  if (logic_.scheduled()) QTimer::singleShot(0, this, [this] { start(); });
}

DuplicatesDialog::~DuplicatesDialog() {
  if (logic_.running()) {
    // Unlike the purge window, this stops the run directly, then drains it with ticks as above.
    logic_.run()->stop();
    while (logic_.tick()) {
    }
  }
}

void DuplicatesDialog::show() {
  setWindowTitle(fromCp(logic_.title()));
  showCounts(logic_.countLabels(), logic_.countValues(), labels_, values_);
  if (const PersonMerge* run = logic_.run()) {
    bar_->setValue(run->percent());
    line_->setText(fromCp(run->progress()));
  }
  start_->setEnabled(!logic_.running());
}

void DuplicatesDialog::start() {
  // Any result other than kStarted leaves the window unchanged.
  if (logic_.start() != StartResult::kStarted) return;
  show();
  timer_->start(0);
}

void DuplicatesDialog::tick() {
  const bool more = logic_.tick();
  show();
  if (more) return;
  timer_->stop();
  // Only the logic decides about closing here, because reject() hands the request to
  // requestClose() instead of keeping its own flag.
  if (logic_.closeRequested()) accept();
}

void DuplicatesDialog::reject() {
  // While the counts are at risk the logic asks first; a quit ends the run after its batch
  // and the last tick closes the window.
  if (!logic_.requestClose()) return;
  QDialog::reject();
}

}  // namespace qv
