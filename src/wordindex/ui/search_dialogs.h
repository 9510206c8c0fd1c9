// The Qt widgets of the search window, its word lookup window and the Word Index Setup Wizard.
#pragma once

#include <QDialog>
#include <QWizard>
#include <functional>
#include <memory>

#include "wordindex/search_window.h"
#include "wordindex/word_windows.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace qv {

class Session;

// The word lookup window: the typed words, the lookup method and the words found, which go to
// the AND or the OR list of the search window.
class WordLookupDialog : public QDialog {
  Q_OBJECT
 public:
  WordLookupDialog(Session& s, IndexFiles& files, QWidget* parent = nullptr);

  QLineEdit* typed() const { return typed_; }
  QComboBox* method() const { return method_; }
  QSpinBox* differences() const { return differences_; }
  QPushButton* findButton() const { return find_; }
  QListWidget* results() const { return results_; }
  QPushButton* andButton() const { return toAnd_; }
  QPushButton* orButton() const { return toOr_; }

  // After the dialog was accepted: the chosen words and the list they go to.
  LookupResult choice() const;
  bool toOr() const { return toOrChosen_; }

 private:
  void find();
  void take(bool toOr);

  WordLookupWindow logic_;
  bool toOrChosen_ = false;
  QLineEdit* typed_;
  QComboBox* method_;
  QSpinBox* differences_;
  QPushButton* find_;
  QListWidget* results_;
  QPushButton* toAnd_;
  QPushButton* toOr_;
};

// The search window (`BUILDSEARCH`): the AND and OR lists, their buttons, and the messages
// found, which go to the Search file for the browse windows.
class SearchDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kName = "BUILDSEARCH";
  // A search window over lists of its own.
  explicit SearchDialog(Session& s, QWidget* parent = nullptr);
  // A search window over the lists `logic` keeps: a browse keeps them from one search to the
  // next, so that a paused or capped search goes on where it stopped.
  SearchDialog(Session& s, SearchWindow& logic, QWidget* parent = nullptr);
  ~SearchDialog() override;

  bool opened() const { return opened_; }
  SearchWindow& logic() { return logic_; }
  QListWidget* andList() const { return and_; }
  QListWidget* orList() const { return or_; }
  QPushButton* insertButton() const { return insert_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* notButton() const { return not_; }
  QPushButton* searchButton() const { return search_; }
  QPushButton* clearButton() const { return clear_; }
  QTableWidget* results() const { return results_; }
  QLabel* hitWords() const { return hits_; }
  // The messages the last search of this window found; empty when it found nothing.
  const std::vector<uint32_t>& found() const { return found_; }
  // Runs the lookup window; a test replaces it. Returns whether words were chosen.
  std::function<bool(LookupResult& words, bool& toOr)> lookup;

  // Moves the selected entries of one list to the other (what a drop between them does).
  void moveSelected(bool fromOr);

 private:
  void fill();
  void takeSelection();
  void runSearch();

  Session& s_;
  std::unique_ptr<SearchWindow> own_;
  SearchWindow& logic_;
  bool opened_ = false;
  std::vector<uint32_t> found_;
  QListWidget* and_;
  QListWidget* or_;
  QPushButton* insert_;
  QPushButton* delete_;
  QPushButton* not_;
  QPushButton* search_;
  QPushButton* clear_;
  QTableWidget* results_;
  QLabel* hits_;
};

// "SearchWz": the Word Index Setup Wizard.
class SetupWizardDialog : public QWizard {
  Q_OBJECT
 public:
  static constexpr const char* kName = "SearchWz";
  explicit SetupWizardDialog(Session& s, QWidget* parent = nullptr);
  ~SetupWizardDialog() override;

  SetupWizard& logic() { return logic_; }
  QTableWidget* rules() const { return rules_; }
  QComboBox* savedSets() const { return sets_; }
  QCheckBox* indexNumbers() const { return numbers_; }
  QSpinBox* searchPause() const { return pause_; }
  // The text of the finishing button: "Save && Reindex" once changed rules would make the
  // existing indexes wrong.
  QString finishText() const;
  // Stores what the pages hold (the finishing button); false when nothing was saved.
  bool save();

 private:
  void fillRules();
  void toggleRule(int row, int column);
  void accept() override;

  Session& s_;
  SetupWizard logic_;
  QCheckBox* numbers_;
  QCheckBox* footForum_;
  QCheckBox* footNews_;
  QCheckBox* stopMail_;
  QCheckBox* stopForum_;
  QCheckBox* stopNews_;
  QSpinBox* pause_;
  QTableWidget* rules_;
  QComboBox* sets_;
  QLineEdit* setName_;
};

}  // namespace qv
