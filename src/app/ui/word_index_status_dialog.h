// The Qt widgets of the word index status window.
#pragma once

#include <QDialog>

#include "app/frame_windows.h"

class QCheckBox;
class QLabel;

namespace qv {

class Session;

// Holds its WordIndexStatus by value, built from the session reference, so the Session must
// outlive the dialog.
class WordIndexStatusDialog : public QDialog {
  Q_OBJECT
 public:
  explicit WordIndexStatusDialog(Session& s, QWidget* parent = nullptr);
  ~WordIndexStatusDialog() override;

  QLabel* indexedLine() const { return indexed_; }
  QLabel* autoLine() const { return auto_; }
  QCheckBox* toggle() const { return toggle_; }

 private:
  // Overridden so that OK passes the check box state to the logic before closing.
  void accept() override;

  Session& s_;
  WordIndexStatus logic_;
  QLabel* indexed_;
  QLabel* auto_;
  QCheckBox* toggle_;
};

}  // namespace qv
