// The Qt widgets of the stand-alone highest-identifier check (" Next ID check").
#pragma once

#include <QDialog>

#include "storage/control.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

class Session;

class NextIdCheckDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kName = "NextIdCheck";

  explicit NextIdCheckDialog(Session& s, QWidget* parent = nullptr);
  ~NextIdCheckDialog() override;

  // Runs the check; the window runs it by itself once it is shown.
  void run();
  bool finished() const { return result_.done || !result_.error.empty(); }
  const IdCheckResult& result() const { return result_; }
  QLabel* progressLine() const { return line_; }
  QProgressBar* progress() const { return bar_; }
  QPushButton* okButton() const { return ok_; }

 private:
  Session& s_;
  IdCheckResult result_;
  bool started_ = false;
  QLabel* line_;
  QLabel* outcome_;
  QProgressBar* bar_;
  QPushButton* ok_;
};

}  // namespace qv
