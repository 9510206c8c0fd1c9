// The Qt widgets of the stand-alone highest-identifier check.
#include "storage/ui/next_id_check_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "storage/session.h"
#include "storage/ui/qt_text.h"

namespace qv {

// The labels, bar and button are children of the dialog, so Qt deletes them with it. The OK button
// stays disabled until run() ends, so the dialog cannot be accepted while the check is running.
NextIdCheckDialog::NextIdCheckDialog(Session& s, QWidget* parent)
    : QDialog(parent),
      s_(s),
      line_(new QLabel(this)),
      outcome_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)) {
  setWindowTitle(QStringLiteral(" Next ID check"));
  // Registered under kName; the destructor unregisters the same name.
  s_.runtime().registerWindow(kName, "NotToolsGroup");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Checking for highest ID number"), this));
  layout->addWidget(line_);
  bar_->setRange(0, 1);
  bar_->setValue(0);
  layout->addWidget(bar_);
  outcome_->setWordWrap(true);
  layout->addWidget(outcome_);
  ok_->setEnabled(false);
  layout->addWidget(ok_, 0, Qt::AlignRight);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  resize(420, 180);
  // Started once the window is on screen, so that the user sees what runs.
  QTimer::singleShot(0, this, [this] { run(); });
}

NextIdCheckDialog::~NextIdCheckDialog() {
  s_.runtime().unregisterWindow(kName);
}

// started_ makes the check run at most once, whether run() is reached through the timer or called
// directly. The check runs synchronously inside this call. The callback therefore repaints the
// progress line at once, so each step's text appears while the check is still running.
void NextIdCheckDialog::run() {
  if (started_) return;
  started_ = true;
  bar_->setRange(0, 0);  // busy until the check reports its end
  s_.runtime().setBusy(true);
  result_ = CheckHighestId(s_, [this](const std::string& text) {
    line_->setText(fromCp(text));
    line_->repaint();
  });
  s_.runtime().setBusy(false);
  bar_->setRange(0, 1);
  // The bar fills only when the check reports done; otherwise the outcome label shows the check's
  // error text instead of the numbers.
  bar_->setValue(result_.done ? 1 : 0);
  if (result_.done) {
    QString text = QStringLiteral("Highest ID in use: %1\nNext ID: %2")
                       .arg(result_.highestId)
                       .arg(result_.nextId);
    for (const std::string& name : result_.removed)
      text += QStringLiteral("\nRemoved from the database list: ") + fromCp(name);
    outcome_->setText(text);
  } else {
    outcome_->setText(fromCp(result_.error));
  }
  ok_->setEnabled(true);
}

}  // namespace qv
