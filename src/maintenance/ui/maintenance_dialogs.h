// The Qt widgets of the maintenance window ("PurgeMess": counting and purging) and of the
// duplicate person window ("Duplicates"). The logic classes do the work; these bind controls
// to them and tick their runs from a timer.
#pragma once

#include <QDialog>
#include <array>

#include "maintenance/maintenance_windows.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qv {

class Session;

class PurgeMessDialog : public QDialog {
  Q_OBJECT
 public:
  PurgeMessDialog(Session& s, PurgeMess::Mode mode, QWidget* parent = nullptr);
  ~PurgeMessDialog() override;

  PurgeMess& logic() { return logic_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* endButton() const { return end_; }
  QCheckBox* agedBox() const { return aged_; }
  QLineEdit* weeksEdit() const { return weeks_; }
  QLabel* countLabel(int i) const { return labels_.at(static_cast<size_t>(i)); }
  QLabel* countValue(int i) const { return values_.at(static_cast<size_t>(i)); }
  QLabel* progressLine() const { return line_; }
  QProgressBar* progressBar() const { return bar_; }
  // Whether the database was removed as a whole (a purge of a database marked Delete).
  bool databaseRemoved() const { return removed_; }

  void start();
  void tick();

 protected:
  void reject() override;

 private:
  void show();

  PurgeMess logic_;
  QPushButton* start_;
  QPushButton* end_;
  QCheckBox* aged_ = nullptr;
  QLineEdit* weeks_ = nullptr;
  std::array<QLabel*, 3> labels_{}, values_{};
  QLabel* line_;
  QProgressBar* bar_;
  QTimer* timer_;
  bool removed_ = false;
  bool closeWanted_ = false;
};

class DuplicatesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DuplicatesDialog(Session& s, QWidget* parent = nullptr);
  ~DuplicatesDialog() override;

  DuplicatesWindow& logic() { return logic_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* endButton() const { return end_; }
  QLabel* countLabel(int i) const { return labels_.at(static_cast<size_t>(i)); }
  QLabel* countValue(int i) const { return values_.at(static_cast<size_t>(i)); }
  QLabel* progressLine() const { return line_; }

  void start();
  void tick();

 protected:
  void reject() override;

 private:
  void show();

  DuplicatesWindow logic_;
  QPushButton* start_;
  QPushButton* end_;
  std::array<QLabel*, 4> labels_{}, values_{};
  QLabel* line_;
  QProgressBar* bar_;
  QTimer* timer_;
};

}  // namespace qv
