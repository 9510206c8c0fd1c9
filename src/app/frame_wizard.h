// The logic of the start-up wizard, which the frame opens on a first run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/formats.h"

namespace qv {

class EventQueue;
class Session;

// " StartUp Wizard": four pages that set the import defaults, let the user add a mail database
// and then start the import wizard. Nothing is stored before "S&tart".
class StartUpWizard {
 public:
  static constexpr const char* kName = "StartUpWizard";
  static constexpr const char* kTitle = " StartUp Wizard";
  static constexpr int kWindowNumber = 17;  // its place in the first window-position set
  static constexpr int kPages = 4;

  struct Button {
    const char* text;
    const char* tooltip;
  };
  static constexpr Button kCancel = {"Cancel", "Quit the StartUpWizard"};
  static constexpr Button kBack = {"&Back", "Go back to previous step"};
  static constexpr Button kNext = {"&Next", "Proceed to next step"};
  static constexpr Button kStart = {"S&tart", "Start the ImportWizard"};

  explicit StartUpWizard(Session& s);

  int page() const { return page_; }  // 1-4
  void next();
  void back();
  // The page's title and instruction text; whether "&Back" shows, and whether the forward
  // button is "&Next" or "S&tart".
  std::string pageTitle() const;
  std::string instruction() const;
  bool hasBack() const { return page_ > 1; }
  bool isLastPage() const { return page_ == kPages; }

  // Page 2: the default import file type and the default directory for import files.
  const std::vector<FormatEntry>& fileTypes() const { return fileTypes_; }
  uint8_t fileType() const { return fileType_; }
  void setFileType(uint8_t format) { fileType_ = format; }
  const std::string& importDirectory() const { return importDirectory_; }
  void setImportDirectory(std::string dir) { importDirectory_ = std::move(dir); }

  // Page 3: the mail database the set-up dialog added (id 0: the dialog was cancelled, which
  // clears the name).
  const std::string& mailDatabaseName() const { return mailDatabaseName_; }
  void mailDatabaseAdded(uint32_t id);

  // "S&tart": stores the default import file type, and the import directory when it can be
  // entered; saves the configuration and asks the frame to open the import wizard. False when
  // the configuration could not be saved (its message was shown); the wizard then stays.
  bool start(EventQueue& events);

 private:
  Session& s_;
  int page_ = 1;
  std::vector<FormatEntry> fileTypes_;
  uint8_t fileType_ = 0;
  std::string importDirectory_;
  std::string mailDatabaseName_;
};

}  // namespace qv
