// Import definitions (BAT with its FLI file specifications), the start check, the Import
// Wizard, the definition list and form, and running a stored definition for a task.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/file_selection.h"
#include "import/formats.h"
#include "import/reader_api.h"

namespace qv {

class Session;

// The instruction texts of the import windows, by number; empty for a number without one.
const char* instructionText(int number);

// One definition as the windows edit it: its record fields and the settings it runs with.
struct ImportDefinition {
  uint32_t id = 0;
  std::string description;
  ImportSettings settings;
};

bool isOutlook(const ImportSettings& s);
// The mask list (";" joined) and the file list (";" joined, or "##" for Outlook folders).
std::string maskListOf(const ImportSettings& s);
std::string fileListOf(const ImportSettings& s);

// Adds one FLI record per mask (methods 0, 1) or per file (method 2; Outlook folders split at
// "##", other lists at ";") inside a transaction, then rebuilds the FLI keys. A part given
// twice (letter case ignored) is stored once. False after the message when a write fails or
// the keys cannot be built ("Import file list can not be built!", "Key Build Error!").
bool saveFileSpecs(Session& s, uint8_t selMethod, uint32_t batId, bool outlook,
                   const std::string& maskList, const std::string& fileList);
// Reads the FLI records of definition `batId` in key order back into the mask list or the file
// list. False when the definition has none.
bool loadFileSpecs(Session& s, uint8_t selMethod, uint32_t batId, bool outlook,
                   std::string& maskList, std::string& fileList);
bool deleteFileSpecs(Session& s, uint32_t batId);

// The definition `id` with its file specifications; false when there is no such definition.
bool readDefinition(Session& s, uint32_t id, ImportDefinition& def);
// Identifiers and descriptions of every type-1 definition, in identifier order.
std::vector<std::pair<uint32_t, std::string>> listDefinitions(Session& s);
// Adds a definition: BAT:ID = NextNr, the record, then its file specifications. False (after
// the message) when nothing could be added; def.id is set on success.
bool insertDefinition(Session& s, ImportDefinition& def);
// Writes the changed record; the file specifications are replaced when `specsChanged`.
bool updateDefinition(Session& s, const ImportDefinition& def, bool specsChanged);
// Deletes the file specifications, every task step that runs the definition, and the record.
bool deleteDefinition(Session& s, uint32_t id);

// The check before an import starts (also used by the definition form): shows the text table
// entries of the first problem and returns false. With `needReader` a format without a reader
// in this program is refused too.
bool startCheck(Session& s, const ImportSettings& settings, bool needReader = true);

// "Saved from ImportWizard  " + today (picture D18) + " " + now (picture T7), at most 50
// characters.
std::string wizardDefinitionName(Session& s);
// Saves the wizard's answers: a definition, a task of the same name and one task step that
// runs it. Stops at the first write that fails (returning false); `batId` receives the new
// definition's identifier (0 when none was added).
bool saveWizardAnswers(Session& s, const ImportSettings& settings, uint32_t& batId);

// Why a stored definition could not be turned into settings.
enum class DefinitionProblem : uint8_t {
  kNone,
  kNoDefinition,
  kMissingMailDatabase,
  kMissingForumDatabase,  // texts 40/41 are shown for this one, even unattended
  kUnknownFormat,
  kNoFileSpecs,
};
DefinitionProblem settingsFromDefinition(Session& s, uint32_t batId, ImportSettings& settings);

// Runs stored definition `batId` to its end without a window: the entry point of the task
// manager. With `unattended` the session's task mode becomes 2 for the run (and is restored).
// `progress` (optional) gets each state text as it changes. Returns the run result: 1 done,
// 2 failed.
int runStoredDefinition(Session& s, uint32_t batId, bool unattended,
                        const std::function<void(const std::string&)>& progress = {});

// The logic of the Import Wizard ("ImportMeny").
class ImportWizard {
 public:
  enum Page { kWelcome = 1, kFileType, kMsgTypes, kMethod, kFiles, kOptions };

  explicit ImportWizard(Session& s);

  int page() const { return page_; }
  // Moves between pages; the method page is skipped for the formats always read by file
  // selection. False at either end.
  bool next();
  bool back();
  bool canStart() const { return page_ == kOptions; }
  const char* pageTitle() const;
  int instructionNumber() const;

  // The answers.
  bool saveSession = false;
  const ImportSettings& settings() const { return settings_; }
  void setFormat(uint8_t format);
  // The message kinds: for the formats that do not name the forum, checking mail unchecks
  // forum and the reverse.
  void setMail(bool on);
  void setForum(bool on);
  void setNews(bool on) { settings_.news = on; }
  bool mailEnabled() const { return info_.mail; }
  bool forumEnabled() const { return info_.forum; }
  bool newsEnabled() const { return info_.news; }
  void setMailDatabase(uint32_t id) { settings_.mailDatabase = id; }
  void setForumDatabase(uint32_t id) { settings_.forumDatabase = id; }
  void setDatabaseCreationOnly(bool on) { settings_.msgFilter = on ? 2 : 0; }
  void setMethod(uint8_t method);
  void setReimport(bool on) { settings_.reimport = on; }
  void setMailTopic(uint32_t topic) { settings_.mailTopic = topic; }
  // The result of the selection dialog, or (cancelled) the default directory and masks again.
  void applySelection(const SelectionDialog& dialog);
  void cancelSelection();
  // Outlook Mail chooses folders: starts Outlook and lists its mail folders that hold items.
  // False, after "Outlook Is Not Installed" or "Outlook cannot be run", when it cannot; the
  // selection is then cleared.
  bool outlookFolders(std::vector<OutlookFolder>& folders);
  // The folders chosen from that list ("parent::folder").
  void setOutlookFolders(std::vector<std::string> chosen) { settings_.files = std::move(chosen); }
  // The text beside the Select button's caller: the format name + " format file(s)".
  std::string selectionCallerText() const;

  enum class StartResult : uint8_t { kRefused, kStarted, kContinued };
  // Start: the start check; the format remembered as the default; the answers saved when
  // asked; then either a continue request to the running import or `startRun`.
  StartResult start(const std::function<void(const ImportSettings&)>& startRun);
  uint32_t savedDefinition() const { return savedBat_; }

 private:
  void applyDefaults();

  Session& s_;
  int page_ = kWelcome;
  ImportSettings settings_;
  FormatInfo info_;
  uint32_t savedBat_ = 0;
};

// The logic of the definition list " Predefined Import Procedures " ("BrowseBatch").
struct DefinitionList {
  static constexpr const char* kTitle = " Predefined Import Procedures ";
  static constexpr int kInstruction = 46;
  static constexpr const char* kInsertTip = "Add a new import definition";
  static constexpr const char* kUpdateTip = "Update highlighted import definition";
  static constexpr const char* kDeleteTip = "Delete highlighted import definition";
};

// The logic of the definition form: request 1 insert, 2 update, 3 delete.
class DefinitionForm {
 public:
  enum Tab { kGeneral = 0, kMsgTypes, kMethod, kFileSpec, kOptions };

  DefinitionForm(Session& s, int request, uint32_t id = 0);
  bool opened() const { return opened_; }

  const char* windowTitle() const { return " New import definition "; }
  const char* title() const;
  const char* okTip() const;
  int instructionNumber(Tab tab) const;

  ImportDefinition& definition() { return def_; }
  const FormatInfo& format() const { return info_; }
  // A new format clears the directory, masks and files (keeping identifier, type and
  // description) and applies the format's defaults.
  void setFormat(uint8_t format);
  void setMail(bool on);
  void setForum(bool on);
  void setMailDatabase(uint32_t id) { def_.settings.mailDatabase = id; }
  void setForumDatabase(uint32_t id) { def_.settings.forumDatabase = id; }
  void setMethod(uint8_t method);
  void setDirectory(std::string dir);
  void setMaskList(const std::string& list);
  void setFileList(const std::string& list);

  // OK: checks and writes. False when the form stays open; `tab` then names the tab to show.
  bool ok();
  Tab tab() const { return tab_; }

 private:
  Session& s_;
  int request_;
  bool opened_ = true;
  bool specsChanged_ = false;
  ImportDefinition def_;
  FormatInfo info_;
  Tab tab_ = kGeneral;
};

}  // namespace qv
