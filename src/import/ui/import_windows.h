// The Qt windows of the import: the Import Wizard, the directory and file
// selection dialog, the definition list and form, and the import run window.
#pragma once

#include <QDialog>
#include <memory>

#include "import/definitions.h"
#include "import/file_selection.h"
#include "import/import_run.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QTreeView;
class QFileSystemModel;

namespace qv {

class EventQueue;
class Session;

// The directory and file selection dialog over its logic.
class SelectionWidget : public QDialog {
  Q_OBJECT
 public:
  SelectionWidget(SelectionDialog& logic, QWidget* parent = nullptr);
  QListWidget* fileList() const { return files_; }
  QLineEdit* masks() const { return masks_; }
  void showDirectory(const QString& dir);

 private:
  void refreshFiles();
  void select();

  SelectionDialog& logic_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QListWidget* files_;
  QLineEdit* masks_;
  QLabel* current_;
};

// The Import Wizard. After exec() returns Accepted, settings() holds the
// answers of a run that may start (the start check passed).
class ImportWizardDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ImportWizardDialog(Session& s, QWidget* parent = nullptr);
  ImportWizard& logic() { return logic_; }
  const ImportSettings& settings() const { return logic_.settings(); }
  bool continued() const { return continued_; }
  QPushButton* button(const char* name) const;
  QCheckBox* kindBox(int kind) const;  // 1 forum, 2 mail, 3 newsgroup
  QComboBox* formats() const { return formats_; }

 private:
  void sync();
  void startImport();
  void chooseFiles();
  // Outlook Mail: the list of Outlook's mail folders to check.
  void chooseOutlookFolders();
  void lookup(uint8_t type);

  Session& s_;
  ImportWizard logic_;
  bool continued_ = false;
  bool syncing_ = false;
  QStackedWidget* pages_;
  QLabel* instructions_;
  QCheckBox* save_;
  QComboBox* formats_;
  QCheckBox* mail_;
  QCheckBox* forum_;
  QCheckBox* news_;
  QLineEdit* mailDb_;
  QLineEdit* forumDb_;
  QRadioButton* all_;
  QRadioButton* none_;
  QRadioButton* methods_[3];
  QLabel* filesTitle_;
  QLabel* directory_;
  QLabel* specs_;
  QCheckBox* reimport_;
  QLineEdit* topic_;
  QPushButton* back_;
  QPushButton* next_;
  QPushButton* start_;
};

// The definition form " New import definition ".
class DefinitionFormDialog : public QDialog {
  Q_OBJECT
 public:
  DefinitionFormDialog(Session& s, int request, uint32_t id, QWidget* parent = nullptr);
  DefinitionForm& logic() { return logic_; }
  QTabWidget* tabs() const { return tabs_; }

 private:
  void sync();
  void accept() override;

  Session& s_;
  DefinitionForm logic_;
  bool syncing_ = false;
  QTabWidget* tabs_;
  QLineEdit* description_;
  QComboBox* formats_;
  QCheckBox* mail_;
  QCheckBox* forum_;
  QCheckBox* news_;
  QLineEdit* mailDb_;
  QLineEdit* forumDb_;
  QCheckBox* createOnly_;
  QRadioButton* methods_[3];
  QLineEdit* directory_;
  QLineEdit* masks_;
  QLineEdit* files_;
  QCheckBox* reimport_;
  QLineEdit* topic_;
  QLabel* instructions_;
};

// The definition list " Predefined Import Procedures ".
class DefinitionListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DefinitionListDialog(Session& s, QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }

 private:
  void fill();
  void open(int request);

  Session& s_;
  QListWidget* list_;
  std::vector<std::pair<uint32_t, std::string>> rows_;
};

// The import run window: heading, from and to, state text, counters, progress
// and Abort. A timer ticks the run until it closes; then the window closes
// itself.
class ImportRunWindow : public QDialog {
  Q_OBJECT
 public:
  ImportRunWindow(std::unique_ptr<ImportRun> run, QWidget* parent = nullptr);
  ~ImportRunWindow() override;
  ImportRun& run() { return *run_; }
  QPushButton* abortButton() const { return abort_; }
  QProgressBar* progressBar() const { return progress_; }

 protected:
  void reject() override;

 private:
  void show();

  std::unique_ptr<ImportRun> run_;
  QTimer* timer_;
  QLabel* heading_;
  QLabel* from_;
  QLabel* to_;
  QLabel* state_;
  QLabel* counters_;
  QProgressBar* progress_;
  QPushButton* abort_;
};

}  // namespace qv
