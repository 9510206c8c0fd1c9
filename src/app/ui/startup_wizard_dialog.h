// The Qt widgets of the start-up wizard.
#pragma once

#include <QDialog>
#include <functional>

#include "app/frame_wizard.h"

// Owns its StartUpWizard by value and holds the session and event queue by reference, so both must
// outlive the dialog.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace qv {

class EventQueue;
class Session;

class StartUpWizardDialog : public QDialog {
  Q_OBJECT
 public:
  StartUpWizardDialog(Session& s, EventQueue& events, QWidget* parent = nullptr);
  ~StartUpWizardDialog() override;

  // Returns the wizard logic by reference, so a caller can drive the steps without going through
  // the widgets.
  StartUpWizard& logic() { return logic_; }
  // The mail database set-up: returns the new database's number, 0 when cancelled. Tests
  // replace it.
  std::function<uint32_t()> mailSetup;

  // These accessors hand out the widget pointers the dialog keeps, so a caller can read or press
  // the controls directly.
  QLabel* title() const { return title_; }
  QLabel* instruction() const { return instruction_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* nextButton() const { return next_; }
  QPushButton* cancelButton() const { return cancel_; }
  QComboBox* fileTypes() const { return fileTypes_; }
  QLineEdit* importDirectory() const { return directory_; }
  QLineEdit* mailDatabaseName() const { return mailName_; }
  QPushButton* mailButton() const { return mailButton_; }

 private:
  void showPage(int page);
  void forward();

  Session& s_;
  EventQueue& events_;
  // Declared after s_ and events_, so both references are already bound when logic_ is
  // constructed; moving it above them would change that order.
  StartUpWizard logic_;
  QLabel* title_;
  QLabel* instruction_;
  QStackedWidget* pages_;
  QComboBox* fileTypes_;
  QLineEdit* directory_;
  QLineEdit* mailName_;
  QPushButton* mailButton_;
  QPushButton* back_;
  QPushButton* next_;
  QPushButton* cancel_;
};

}  // namespace qv
