// The Qt widgets of the Preferences window.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "storage/config.h"

class QTabWidget;

namespace qv {

class Session;

// " Preferences": the settings by tab; nothing is stored until OK.
class PreferencesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PreferencesDialog(Session& s, QWidget* parent = nullptr);
  Preferences& logic() { return logic_; }
  bool opened() const { return opened_; }

  // The runtime's colour and font dialogs; true when the user chose. Tests replace them.
  // Colours are Windows RGB values (0x00BBGGRR).
  std::function<bool(int32_t& rgb)> chooseColor;
  std::function<bool(SettingValue& font)> chooseFont;
  // The default database lookup: true with the chosen database's number and name.
  std::function<bool(uint32_t& id, std::string& name)> chooseDatabase;

 private:
  void accept() override;
  void reject() override;
  QWidget* defaultsTab();
  QWidget* directoriesTab();
  QWidget* colorsTab();
  QWidget* fontsTab();
  QWidget* threadTreeTab();
  QWidget* tasksTab();
  QWidget* taskRestriction(QWidget* page);
  QWidget* optimizeTab();
  QWidget* miscellaneousTab();

  Session& s_;
  Preferences logic_;
  bool opened_ = false;
  QTabWidget* tabs_;
  std::vector<std::function<void()>> apply_;  // each control writes its setting on OK
};

}  // namespace qv
