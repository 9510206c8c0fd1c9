// The Qt widgets of the word index status window.
#include "app/ui/word_index_status_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "storage/session.h"
#include "storage/ui/qt_text.h"

namespace qv {

// logic_ is built from the same session before any widget, because the labels and the check box
// take their texts from it.
WordIndexStatusDialog::WordIndexStatusDialog(Session& s, QWidget* parent)
    : QDialog(parent), s_(s), logic_(s) {
  setWindowTitle(QString::fromLatin1(WordIndexStatus::kTitle));
  // Registers under WordIndexStatus::kName; the destructor unregisters that same name, so every
  // constructed dialog takes its entry out again when it is destroyed.
  s_.runtime().registerWindow(WordIndexStatus::kName, "NotToolsGroup");
  auto* layout = new QVBoxLayout(this);

  auto* status = new QGroupBox(QString::fromLatin1(WordIndexStatus::kStatusGroup), this);
  auto* statusRows = new QVBoxLayout(status);
  // fromCp converts the logic's code-page texts for Qt; both status lines are filled once, here,
  // from the logic's current values.
  indexed_ = new QLabel(fromCp(logic_.indexedLine()), status);
  auto_ = new QLabel(fromCp(logic_.autoLine()), status);
  statusRows->addWidget(indexed_);
  statusRows->addWidget(auto_);
  layout->addWidget(status);

  auto* options = new QGroupBox(QString::fromLatin1(WordIndexStatus::kOptionsGroup), this);
  auto* optionRows = new QVBoxLayout(options);
  toggle_ = new QCheckBox(fromCp(logic_.checkBoxText()), options);
  optionRows->addWidget(toggle_);
  layout->addWidget(options);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  // OK goes through the overridden accept(), so the check box state is handed to the logic before
  // the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
}

WordIndexStatusDialog::~WordIndexStatusDialog() {
  // Uses the same name as the registration in the constructor.
  s_.runtime().unregisterWindow(WordIndexStatus::kName);
}

void WordIndexStatusDialog::accept() {
  // A failed save has shown its message; the window closes all the same.
  logic_.ok(toggle_->isChecked());
  QDialog::accept();
}

}  // namespace qv
