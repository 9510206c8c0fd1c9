// The Qt widgets of the word index windows: building the index, the indexed words and the
// Ignore List.
#pragma once

#include <QDialog>
#include <functional>

#include "wordindex/indexer.h"
#include "wordindex/word_windows.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QComboBox;
class QTimer;

namespace qv {

class Session;

// "AutoIndex": the recommendation, the partial and full buttons, and the run ticked by a timer.
class IndexingDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kName = "AutoIndex";
  explicit IndexingDialog(Session& s, QWidget* parent = nullptr);
  ~IndexingDialog() override;

  bool opened() const { return opened_; }
  QPushButton* partialButton() const { return partial_; }
  QPushButton* fullButton() const { return full_; }
  QLabel* statusLine() const { return status_; }
  bool running() const { return running_; }

 private:
  void start(bool full);
  void tick();
  void reject() override;

  Session& s_;
  IndexingWindow logic_;
  bool opened_ = false, running_ = false;
  QPushButton* partial_;
  QPushButton* full_;
  QLabel* status_;
  QProgressBar* progress_;
  QTimer* timer_ = nullptr;
};

// "WordList": the indexed words with their message counts.
class WordListDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kName = "WordList";
  explicit WordListDialog(Session& s, QWidget* parent = nullptr);
  ~WordListDialog() override;

  bool opened() const { return opened_; }
  QTableWidget* table() const { return table_; }
  QComboBox* sortOrder() const { return sort_; }
  QPushButton* markButton() const { return mark_; }

 private:
  void fill();
  void markHighlighted();

  Session& s_;
  WordListWindow logic_;
  bool opened_ = false;
  QTableWidget* table_;
  QComboBox* sort_;
  QPushButton* mark_;
};

// "StopList": the Ignore List. Adding and updating ask for the word through `askWord`, which a
// test can replace.
class IgnoreListDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kName = "StopList";
  explicit IgnoreListDialog(Session& s, QWidget* parent = nullptr);
  ~IgnoreListDialog() override;

  QListWidget* list() const { return list_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* updateButton() const { return update_; }
  QPushButton* deleteButton() const { return delete_; }
  // Asks for a word in a window of the given title; empty when cancelled.
  std::function<QString(const QString& title, const QString& word)> askWord;

 private:
  void fill();

  Session& s_;
  IgnoreListWindow logic_;
  QListWidget* list_;
  QPushButton* add_;
  QPushButton* update_;
  QPushButton* delete_;
};

}  // namespace qv
