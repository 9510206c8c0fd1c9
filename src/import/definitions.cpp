// Import definitions, the start check, the wizard and the definition form.
#include "import/definitions.h"

#include <array>
#include <set>

#include "import/import_texts.h"
#include "runtime/runtime.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/control.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// Pairs an instruction number with its help text; instructionText finds the text by this number,
// not by array position.
struct Instruction {
  int number;
  const char* text;
};

// The numbers are not contiguous: the wizard's pages ask for 0 to 6, 21 and 26, and the definition
// form's tabs for 2, 20 to 25, 27 and 48, so a lookup must search by number.
constexpr Instruction kInstructions[] = {
    {0,
     "The Import Wizard imports messages from the files of AUTOSIG, CISCOMM, CompuServe 3 and "
     "4, CSNav, DOSCIM, WinCIM, GoldenCompass, NavCIS, OzCIS, OzWin, TAPCIS, VirtualAccess, "
     "OUI, Agent, Eudora, Pegasus, Netscape, Outlook Express, IE Mail and News, Becky, Gravity, "
     "Winvn, Poco Mail, TheBat, AOL, CompuServe 2000, Outlook and generic mail and news "
     "files.\r\n\r\nYou choose a file type, select the files and answer some questions. The "
     "answers can be saved as a predefined import procedure that the Task Manager runs "
     "later.\r\n\r\nMove between the pages with the Next and Back buttons; the Start button "
     "starts the import."},
    {1,
     "Choose the kind of message file(s) that you want to import from; then proceed by pushing "
     "the Next button!"},
    {2,
     "Messages are of three kinds: mail, forum messages and newsgroup messages. The files of "
     "the selected CompuServe reader do not name the forum their messages come from, so mail "
     "and forum messages must be imported separately, and into one database at a time: either "
     "Mail or Forum can be checked, not both.\r\n\r\nChoose the target mail or forum database "
     "with the lookup button, where you can also create a new one. Forum names normally "
     "consist of \"CIS:\" and the forum's short name.\r\n\r\n\"Import no messages\" only "
     "creates the databases."},
    {3,
     "You can import selected message files or all message files with specified extensions in "
     "a certain directory or directory tree. If you only want to import a few files, check the "
     "\"File selection\" option below, otherwise check the \"Directory selection\" or the "
     "\"Directory Tree selection\" option."},
    {4,
     "Push the Select button to choose the Message and Mail file(s) from which to import; then "
     "proceed by pushing the Next button!"},
    {5,
     "Push the Select button to choose a directory from which to import all messages with "
     "specified extensions.\r\n\r\nProceed by pushing the Next button!"},
    {6,
     "Normally already imported messages are not reimported. However, if you have deleted "
     "messages and want to import them again, check Allow Re-import and they will be imported "
     "if they exist in the import file. Messages that already exist in the database will in "
     "this case be overwritten.\r\n\r\nFinally you can during mail message import automatically "
     "assign a selected topic to all mail imported mail messages. This can be practical if you "
     "have a large number of mail folders on different subjects.\r\n\r\nStart the import "
     "procedure by pushing the Start button!"},
    {20,
     "The settings of the Import Wizard must be made for every import, but they can be saved "
     "as a predefined import procedure. Procedures can also be defined here directly. Each "
     "procedure needs a descriptive title.\r\n\r\nThe first step is to choose the import file "
     "type."},
    {21,
     "Messages are of three kinds: mail, forum messages and newsgroup messages. The kinds the "
     "chosen file type can hold are enabled and checked in advance; at least one must be "
     "checked.\r\n\r\nChoose the target mail database with the lookup button. Forum and "
     "newsgroup databases are created and chosen automatically from the message "
     "headers.\r\n\r\n\"Import no messages\" only creates the databases."},
    {22,
     "Directory Tree selection imports all files with certain extensions in a directory and "
     "all its subdirectories; Directory selection imports them from one directory; File "
     "selection imports specifically selected files.\r\n\r\nThe extensions can be changed for "
     "the Directory Tree and Directory methods."},
    {23,
     "You must tell Quorvane which message files you want to import from. Press the ? mark "
     "button to bring up the file dialog, to select a directory and one or more files."},
    {24,
     "Allow reimport: already imported messages are imported again, and the existing ones are "
     "overwritten.\r\n\r\nA topic can be attached to all imported mail messages."},
    {25,
     "You must tell Quorvane which message files you want to import from. Press the ? mark "
     "button to bring up the directory dialog, and you will be able to select a directory and "
     "to specify file extensions for files to import."},
    {26,
     "Push the Select button to choose the top directory in a directory tree from which to "
     "import all files with specified extensions.\r\n\r\nProceed by pushing the Next button!"},
    {27,
     "You must tell Quorvane which message files you want to import from. Press the ? mark "
     "button to bring up the directory dialog, and you will be able to select a top directory "
     "for the directory tree and to specify file extensions for files to import."},
    {46,
     "Add, change or delete predefined import procedures that can be run in Tasks created by "
     "the Task Manager."},
    {48,
     "You must tell Quorvane which Outlook folders to import from. Press the ? mark button to "
     "bring up the folder list, to select one or more folders."},
};

// Opens the listed files for the caller and closes them when it goes.
class Using {
 public:
  // Opens each listed file shared for the lifetime of the object, so every early return in the
  // functions below still closes what it opened.
  Using(Session& s, std::initializer_list<int> files) : s_(s), files_(files) {
    for (int f : files_) OP_CLOSE(s_, kOpOpenShared, {f});
  }
  // Closes the files in the order they were listed, on every exit path of the enclosing scope.
  ~Using() {
    for (int f : files_) OP_CLOSE(s_, kOpClose, {f});
  }

 private:
  Session& s_;
  std::vector<int> files_;
};

// Copies a definition into the BAT record buffer. TYPE is always 1, the type listDefinitions
// filters on. The forum database goes to DATABASE and the mail database to MAILBOX. Masks and file
// names are not part of the record: saveFileSpecs stores them as FLI records under the same ID.
void toRecord(const ImportDefinition& d, BAT& b) {
  const ImportSettings& st = d.settings;
  b.ID = d.id;
  b.TYPE = 1;
  setField(b.DESCRIPTION, d.description);
  b.DATABASE = st.forumDatabase;
  b.FILETYPE = st.format;
  setField(b.IMPPATH, st.directory);
  b.SELMETHOD = st.selMethod;
  b.MAILBOX = st.mailDatabase;
  b.MAILMSG = st.mail;
  b.FORUMMSG = st.forum;
  b.NEWSGROUPMSG = st.news;
  b.MSGFILTER = st.msgFilter;
  b.ALLOWREIMP = st.reimport;
  b.MAILTOPIC = st.mailTopic;
}

// Reverses toRecord: text fields are trimmed, and any non-zero flag becomes true. formatName is
// rebuilt from FILETYPE because the record holds only the number. masks and files are left as they
// were; readDefinition fills them from FLI.
void fromRecord(const BAT& b, ImportDefinition& d) {
  ImportSettings& st = d.settings;
  d.id = b.ID;
  d.description = trimmed(b.DESCRIPTION);
  st.forumDatabase = b.DATABASE;
  st.format = b.FILETYPE;
  st.formatName = formatName(b.FILETYPE);
  st.directory = trimmed(b.IMPPATH);
  st.selMethod = b.SELMETHOD;
  st.mailDatabase = b.MAILBOX;
  st.mail = b.MAILMSG != 0;
  st.forum = b.FORUMMSG != 0;
  st.news = b.NEWSGROUPMSG != 0;
  st.msgFilter = b.MSGFILTER;
  st.reimport = b.ALLOWREIMP != 0;
  st.mailTopic = b.MAILTOPIC;
}

// An ID of 0 means no database without reading the store; otherwise the answer is whether a Forums
// record with that ID is found by ForumKey.
bool databaseExists(Session& s, uint32_t id) {
  if (id == 0) return false;
  Using use(s, {kForums});
  StoreFile& forums = *s.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = id;
  return forums.get(Forums::ForumKey) == kStoreOk;
}

void refuse(Session& s, uint32_t text, uint32_t title) {
  s.message(textTableEntry(s, text), textTableEntry(s, title));
}

}  // namespace

// An unknown number yields an empty string, never a null pointer, so callers can show the result
// directly.
const char* instructionText(int number) {
  for (const Instruction& i : kInstructions)
    if (i.number == number) return i.text;
  return "";
}

// Decided by runFormat rather than the stored format field, so every separator choice below
// follows the format the run will use.
bool isOutlook(const ImportSettings& s) {
  return runFormat(s) == source_format::kOutlookMail;
}

std::string maskListOf(const ImportSettings& s) {
  return joinList(s.masks, ";");
}

// Outlook folder names are joined with kOutlookSeparator and all other entries with ";"; each
// reader of the list must split with the same separator.
std::string fileListOf(const ImportSettings& s) {
  return joinList(s.files, isOutlook(s) ? kOutlookSeparator : ";");
}

// Stores the file list under file selection and the mask list otherwise, as FLI records keyed by
// the definition's ID. All appends happen in one transaction, and any failure rolls it back and
// returns false. The keys are rebuilt only after the commit, so a failed rebuild returns false
// although the records are already stored.
bool saveFileSpecs(Session& s, uint8_t selMethod, uint32_t batId, bool outlook,
                   const std::string& maskList, const std::string& fileList) {
  std::vector<std::string> parts = selMethod == kSelFiles
                                       ? splitList(fileList, outlook ? kOutlookSeparator : ";")
                                       : splitList(maskList, ";");
  Using use(s, {kFLI});
  StoreFile& fli = *s.file(kFLI);
  std::array<StoreFile*, 1> files{&fli};
  // TransCheck returning true stops the save before any record is written.
  if (TransCheck(s, s.store().begin(files))) return false;
  // The key holds each entry once, letter case ignored.
  std::set<std::string> seen;
  bool ok = true;
  for (const std::string& p : parts) {
    // The key compares the upper-cased first sizeof(FILESPEC) characters, so "a.txt" after "A.TXT"
    // is skipped, as is a second name that differs only beyond the field width; the first one met
    // is kept.
    if (!seen.insert(upper1252(p.substr(0, sizeof(FLI::FILESPEC)))).second) continue;
    fli.clear();
    fli.rec<FLI>().ID = batId;
    setField(fli.rec<FLI>().FILESPEC, p);
    // The first failed append ends the loop, and the commit is skipped.
    if (!UppDat(s, kFLI, kUppAppend, kRollBackAndReport)) {
      ok = false;
      break;
    }
  }
  if (ok) ok = !TransCheck(s, s.store().commit());
  if (!ok) {
    // Rolls back only while a transaction is still open after a failed append or commit.
    if (s.store().inTransaction()) s.store().rollback();
    return false;
  }
  // Runs only after a successful commit; its failure is shown with the store's error text.
  if (fli.buildKeys() != kStoreOk) {
    s.message(fli.errorText() + "\r\n" + texts::kFileListNotBuilt, texts::kKeyBuildErrorBangTitle);
    return false;
  }
  return true;
}

// Returns false, leaving both out-strings untouched, when the definition has no FLI records.
// Otherwise it fills only the string that matches selMethod and leaves the other one unchanged.
bool loadFileSpecs(Session& s, uint8_t selMethod, uint32_t batId, bool outlook,
                   std::string& maskList, std::string& fileList) {
  Using use(s, {kFLI});
  StoreFile& fli = *s.file(kFLI);
  std::vector<std::string> parts;
  fli.clear();
  fli.rec<FLI>().ID = batId;
  fli.setFromBuffer(FLI::IDKEY);
  // Reads forward from the first key at or after batId and stops at the first record with another
  // ID.
  while (fli.next() == kStoreOk && fli.rec<FLI>().ID == batId)
    parts.push_back(trimmed(fli.rec<FLI>().FILESPEC));
  if (parts.empty()) return false;
  if (selMethod == kSelFiles)
    fileList = joinList(parts, outlook ? kOutlookSeparator : ";");
  else
    maskList = joinList(parts, ";");
  return true;
}

// Each pass seeks the first remaining record of the ID again and deletes it, so the loop ends once
// none is left. It also returns true when there were none. A failed delete returns false and
// leaves the remaining records.
bool deleteFileSpecs(Session& s, uint32_t batId) {
  Using use(s, {kFLI});
  StoreFile& fli = *s.file(kFLI);
  for (;;) {
    fli.clear();
    fli.rec<FLI>().ID = batId;
    fli.setFromBuffer(FLI::IDKEY);
    if (fli.next() != kStoreOk || fli.rec<FLI>().ID != batId) return true;
    if (!UppDat(s, kFLI, kUppDelete, kReport)) return false;
  }
}

// The inner scope closes BAT before loadFileSpecs opens FLI. An ID of 0 is refused before the
// store is read. def is overwritten only when the record is found, so on failure the caller's
// value is untouched.
bool readDefinition(Session& s, uint32_t id, ImportDefinition& def) {
  {
    Using use(s, {kBAT});
    StoreFile& bat = *s.file(kBAT);
    bat.clear();
    bat.rec<BAT>().ID = id;
    if (id == 0 || bat.get(BAT::IDKEY) != kStoreOk) return false;
    def = ImportDefinition{};
    fromRecord(bat.rec<BAT>(), def);
  }
  std::string masks, files;
  // The result is ignored, so a definition without FLI records still reads successfully.
  loadFileSpecs(s, def.settings.selMethod, id, isOutlook(def.settings), masks, files);
  def.settings.masks = splitList(masks, ";");
  def.settings.files = splitList(files, isOutlook(def.settings) ? kOutlookSeparator : ";");
  return true;
}

// Walks every BAT record in IDKEY order and keeps only type 1 records with their trimmed
// descriptions.
std::vector<std::pair<uint32_t, std::string>> listDefinitions(Session& s) {
  std::vector<std::pair<uint32_t, std::string>> out;
  Using use(s, {kBAT});
  StoreFile& bat = *s.file(kBAT);
  bat.set(BAT::IDKEY);
  while (bat.next() == kStoreOk) {
    if (bat.rec<BAT>().TYPE == 1)
      out.emplace_back(uint32_t{bat.rec<BAT>().ID}, trimmed(bat.rec<BAT>().DESCRIPTION));
  }
  return out;
}

// The record is written from a copy, so def.id changes only after the BAT record has been added; a
// failed spec save then returns false with def.id already set.
bool insertDefinition(Session& s, ImportDefinition& def) {
  uint32_t id = NextNr(s);
  if (id == 0) return false;
  {
    Using use(s, {kBAT});
    StoreFile& bat = *s.file(kBAT);
    bat.clear();
    ImportDefinition withId = def;
    withId.id = id;
    toRecord(withId, bat.rec<BAT>());
    if (!UppDat(s, kBAT, kUppAdd, kReport)) return false;
  }
  def.id = id;
  return saveFileSpecs(s, def.settings.selMethod, id, isOutlook(def.settings),
                       maskListOf(def.settings), fileListOf(def.settings));
}

// When specsChanged is set, the FLI records are replaced (all deleted, then saved again) before
// the BAT record is updated. The update goes through SaveRec with code 2, the code the form uses
// for updating, and counts as done only when userConfirms returns "OK".
bool updateDefinition(Session& s, const ImportDefinition& def, bool specsChanged) {
  if (specsChanged) {
    if (!deleteFileSpecs(s, def.id)) return false;
    if (!saveFileSpecs(s, def.settings.selMethod, def.id, isOutlook(def.settings),
                       maskListOf(def.settings), fileListOf(def.settings)))
      return false;
  }
  Using use(s, {kBAT});
  StoreFile& bat = *s.file(kBAT);
  bat.clear();
  bat.rec<BAT>().ID = def.id;
  if (bat.get(BAT::IDKEY) != kStoreOk) return false;
  SaveRec save(s, kBAT, 2, bat.position());
  // The form is opened before toRecord fills the buffer with the edited values.
  save.formOpens();
  toRecord(def, bat.rec<BAT>());
  return save.userConfirms() == "OK";
}

// Removes dependents first: all FLI records, then every TIM record linked by BATCHKEY, with each
// loop pass fetching the first match again. Only then is the BAT record deleted through SaveRec
// with code 3. If the BAT record is not found, false is returned after the dependents are already
// gone.
bool deleteDefinition(Session& s, uint32_t id) {
  if (!deleteFileSpecs(s, id)) return false;
  {
    Using use(s, {kTIM});
    StoreFile& tim = *s.file(kTIM);
    for (;;) {
      tim.clear();
      tim.rec<TIM>().BATCHID = id;
      if (tim.get(TIM::BATCHKEY) != kStoreOk) break;
      if (!UppDat(s, kTIM, kUppDelete, kReport)) return false;
    }
  }
  Using use(s, {kBAT});
  StoreFile& bat = *s.file(kBAT);
  bat.clear();
  bat.rec<BAT>().ID = id;
  if (bat.get(BAT::IDKEY) != kStoreOk) return false;
  SaveRec save(s, kBAT, 3, bat.position());
  save.formOpens();
  return save.userConfirms() == "OK";
}

// Refusals come in a fixed order: no message kind checked (texts 29/30), then mail without a mail
// database (31/32), then a format whose files name no forum, with Forum checked but no forum
// database (33/34), then no reader for the format. DefinitionForm::ok passes needReader false, so
// a definition can be saved for a format that has no reader.
bool startCheck(Session& s, const ImportSettings& st, bool needReader) {
  if (!st.mail && !st.forum && !st.news) {
    refuse(s, 29, 30);
    return false;
  }
  if (st.mail && st.mailDatabase == 0) {
    refuse(s, 31, 32);
    return false;
  }
  uint8_t format = runFormat(st);
  if (formatInfo(format).namesNoForum && st.forum && st.forumDatabase == 0) {
    refuse(s, 33, 34);
    return false;
  }
  if (needReader && !readerFor(format)) {
    s.message(noReaderMessage(format), " Import Error ");
    return false;
  }
  return true;
}

// The prefix is 25 characters, followed by the date, a space and the time. The whole name is cut
// to the byte size of BAT::DESCRIPTION so that it fits the record.
std::string wizardDefinitionName(Session& s) {
  std::string name = "Saved from ImportWizard  " + formatDate(s.today(), "@D18") + " " +
                     formatTime(s.clockTime(), "@T7");
  if (name.size() > sizeof(BAT::DESCRIPTION)) name.resize(sizeof(BAT::DESCRIPTION));
  return name;
}

// Writes four things in order: the BAT definition, its FLI specs, a TAS task with the same
// description, and a TIM record linking the task to the definition. batId is reset first and set
// once the BAT record exists, so after a later failure the caller still learns which definition
// was stored. The stored format is runFormat's result.
bool saveWizardAnswers(Session& s, const ImportSettings& settings, uint32_t& batId) {
  batId = 0;
  ImportDefinition def;
  def.description = wizardDefinitionName(s);
  def.settings = settings;
  def.settings.format = runFormat(settings);
  uint32_t id = NextNr(s);
  if (id == 0) return false;
  {
    Using use(s, {kBAT});
    StoreFile& bat = *s.file(kBAT);
    bat.clear();
    def.id = id;
    toRecord(def, bat.rec<BAT>());
    if (!UppDat(s, kBAT, kUppAdd, kReport)) return false;
  }
  batId = id;
  if (!saveFileSpecs(s, def.settings.selMethod, id, isOutlook(def.settings),
                     maskListOf(def.settings), fileListOf(def.settings)))
    return false;
  // The task gets its own number from NextNr; 0 stops the save before any TAS record is written.
  uint32_t taskId = NextNr(s);
  if (taskId == 0) return false;
  {
    Using use(s, {kTAS});
    StoreFile& tas = *s.file(kTAS);
    tas.clear();
    tas.rec<TAS>().ID = taskId;
    setField(tas.rec<TAS>().DESCRIPTION, def.description);
    if (!UppDat(s, kTAS, kUppAdd, kReport)) return false;
  }
  Using use(s, {kTIM});
  StoreFile& tim = *s.file(kTIM);
  tim.clear();
  tim.rec<TIM>().TASKID = taskId;
  tim.rec<TIM>().BATCHID = id;
  return UppDat(s, kTIM, kUppAdd, kReport);
}

// settings is assigned before any check, so the caller receives the stored settings even when a
// problem is returned. The checks run in order: mail database, forum database (only for formats
// that name no forum), format, then file specs.
DefinitionProblem settingsFromDefinition(Session& s, uint32_t batId, ImportSettings& settings) {
  ImportDefinition def;
  if (!readDefinition(s, batId, def)) return DefinitionProblem::kNoDefinition;
  settings = def.settings;
  if (settings.mail && !databaseExists(s, settings.mailDatabase))
    return DefinitionProblem::kMissingMailDatabase;
  FormatInfo info = formatInfo(settings.format);
  if (info.namesNoForum && settings.forum && !databaseExists(s, settings.forumDatabase)) {
    // The one failure a task run shows: the user must choose the database again.
    int mode = s.taskMode;
    s.taskMode = kTaskModeInteractive;
    refuse(s, 40, 41);
    s.taskMode = mode;
    return DefinitionProblem::kMissingForumDatabase;
  }
  // A format with no name, or one marked reserved, cannot be run.
  if (info.name.empty() || info.reserved()) return DefinitionProblem::kUnknownFormat;
  settings.formatName = info.name;
  // Which list must be non-empty depends on the method: file selection needs files, the other
  // methods need masks.
  bool specs = settings.selMethod == kSelFiles ? !settings.files.empty() : !settings.masks.empty();
  if (!specs) return DefinitionProblem::kNoFileSpecs;
  return DefinitionProblem::kNone;
}

// The wizard.

ImportWizard::ImportWizard(Session& s) : s_(s) {
  // The stored default file type is used only when it lies in 1..kFormatCount and is not reserved;
  // otherwise kDefaultFormat is used. The mail database default survives setFormat because
  // applyDefaults does not touch it.
  SettingValue v;
  std::string error;
  uint8_t format = kDefaultFormat;
  if (getSetting(s_, kSetDefaultFileType, v, error) && v.number > 0 && v.number <= kFormatCount &&
      !formatInfo(static_cast<uint8_t>(v.number)).reserved())
    format = static_cast<uint8_t>(v.number);
  SettingValue mailDb;
  if (getSetting(s_, kSetDefaultMailDb, mailDb, error) && mailDb.number > 0)
    settings_.mailDatabase = static_cast<uint32_t>(mailDb.number);
  setFormat(format);
}

// For formats whose files name no forum, mail ends up off and forum on. For example, a format with
// mail and forum and namesNoForum gives mail false and forum true. The directory comes from the
// import path setting and is empty when that setting is missing. defaultMask also receives the
// current mask list.
void ImportWizard::applyDefaults() {
  settings_.mail = info_.mail && !info_.namesNoForum;
  settings_.forum = info_.forum && !info_.namesNoForum;
  settings_.news = info_.news;
  if (info_.namesNoForum) settings_.forum = true;
  settings_.selMethod = info_.defaultSelMethod;
  SettingValue path;
  std::string error;
  settings_.directory.clear();
  if (getSetting(s_, kSetImportPath, path, error))
    settings_.directory = std::string(trimRight(path.text));
  settings_.masks = splitList(defaultMask(info_.number, maskListOf(settings_)), ";");
  settings_.files.clear();
}

// info_ must be set before applyDefaults, which reads it.
void ImportWizard::setFormat(uint8_t format) {
  info_ = formatInfo(format);
  settings_.format = format;
  settings_.formatName = info_.name;
  applyDefaults();
}

// For formats whose files name no forum, Mail and Forum exclude each other: turning one on turns
// the other off. Turning one off changes nothing else.
void ImportWizard::setMail(bool on) {
  settings_.mail = on;
  if (on && info_.namesNoForum) settings_.forum = false;
}

void ImportWizard::setForum(bool on) {
  settings_.forum = on;
  if (on && info_.namesNoForum) settings_.mail = false;
}

// Formats limited to file selection always get kSelFiles. Changing the method drops the chosen
// files but keeps the masks.
void ImportWizard::setMethod(uint8_t method) {
  if (info_.fileSelectionOnly) method = kSelFiles;
  if (method != settings_.selMethod) settings_.files.clear();
  settings_.selMethod = method;
}

// Stops at kOptions. For formats limited to file selection, the kMethod page is skipped in both
// directions; back mirrors this.
bool ImportWizard::next() {
  if (page_ >= kOptions) return false;
  ++page_;
  if (page_ == kMethod && info_.fileSelectionOnly) ++page_;
  return true;
}

bool ImportWizard::back() {
  if (page_ <= kWelcome) return false;
  --page_;
  if (page_ == kMethod && info_.fileSelectionOnly) --page_;
  return true;
}

const char* ImportWizard::pageTitle() const {
  switch (page_) {
    case kWelcome:
      return " Welcome to the Import Wizard!";
    case kFileType:
      return " Import file type ";
    case kMsgTypes:
      return "Msg types";
    case kMethod:
      return " Preferred selection method ";
    case kFiles:
      // The file page's title depends on the method: file selection or a directory.
      return settings_.selMethod == kSelFiles ? " Import messages from file(s) "
                                              : " Directory for import files ";
    default:
      return " Options ";
  }
}

int ImportWizard::instructionNumber() const {
  switch (page_) {
    case kWelcome:
      return 0;
    case kFileType:
      return 1;
    case kMsgTypes:
      return info_.namesNoForum ? 2 : 21;
    case kMethod:
      return 3;
    case kFiles:
      // Directory tree uses 26, a single directory 5, and file selection 4.
      return settings_.selMethod == kSelTree ? 26 : settings_.selMethod == kSelDirectory ? 5 : 4;
    default:
      return 6;
  }
}

// The directory is always taken from the dialog. Only the list that matches the method is
// replaced; the other one is kept.
void ImportWizard::applySelection(const SelectionDialog& dialog) {
  settings_.directory = dialog.directory();
  if (settings_.selMethod == kSelFiles)
    settings_.files = dialog.chosen();
  else
    settings_.masks = splitList(dialog.maskList(), ";");
}

// Returns the selection to its start: no files, the directory from the import path setting, and
// the format's default masks. Unlike applyDefaults, no current list is passed to defaultMask.
void ImportWizard::cancelSelection() {
  settings_.files.clear();
  SettingValue path;
  std::string error;
  settings_.directory.clear();
  if (getSetting(s_, kSetImportPath, path, error))
    settings_.directory = std::string(trimRight(path.text));
  settings_.masks = splitList(defaultMask(info_.number), ";");
}

bool ImportWizard::outlookFolders(std::vector<OutlookFolder>& folders) {
  const OutlookAccess& outlook = outlookAccess();
  // A missing list function counts as Outlook not being installed.
  OutlookStatus status = outlook.list ? outlook.list(folders) : OutlookStatus::kNotInstalled;
  if (status == OutlookStatus::kOk) return true;
  s_.message(status == OutlookStatus::kNotInstalled ? texts::kOutlookNotInstalled
                                                    : texts::kOutlookCannotRun,
             "Warning!");
  // On failure the folder list is emptied and the selection reset, so no stale choice remains.
  folders.clear();
  cancelSelection();
  return false;
}

std::string ImportWizard::selectionCallerText() const {
  return info_.name + " format file(s)";
}

// Refused if startCheck fails. Otherwise the chosen format is saved as the default file type, and
// the settings error is ignored. With saveSession set, the answers are stored and savedBat_
// receives the definition's ID; a failed save does not stop the start. If an "ImportIt" window is
// open, startRun is not called. kStarted is returned even when startRun is empty.
ImportWizard::StartResult ImportWizard::start(
    const std::function<void(const ImportSettings&)>& startRun) {
  if (!startCheck(s_, settings_)) return StartResult::kRefused;
  std::string error;
  setSetting(s_, kSetDefaultFileType, {settings_.format, ""}, error);
  if (saveSession) saveWizardAnswers(s_, settings_, savedBat_);
  if (s_.runtime().windowOpen("ImportIt")) return StartResult::kContinued;
  if (startRun) startRun(settings_);
  return StartResult::kStarted;
}

// The definition form.

DefinitionForm::DefinitionForm(Session& s, int request, uint32_t id) : s_(s), request_(request) {
  // Request 1 (add) takes its defaults from a fresh wizard, which reads the stored default
  // settings; opened_ is left as it was. Other requests read the definition, and opened_ records
  // whether it was found.
  if (request_ == 1) {
    ImportWizard defaults(s_);
    def_.settings = defaults.settings();
    info_ = formatInfo(def_.settings.format);
    return;
  }
  opened_ = readDefinition(s_, id, def_);
  info_ = formatInfo(def_.settings.format);
}

const char* DefinitionForm::title() const {
  // Any request other than 1 or 2 gets the delete title.
  return request_ == 1   ? " Add New Import definition"
         : request_ == 2 ? " Update Import definition"
                         : " Delete Import definition";
}

const char* DefinitionForm::okTip() const {
  return request_ == 1   ? " Accept new Import definition"
         : request_ == 2 ? " Accept update of Import definition"
                         : " Confirm deletion of Import definition";
}

int DefinitionForm::instructionNumber(Tab tab) const {
  switch (tab) {
    case kGeneral:
      return 20;
    case kMsgTypes:
      return info_.namesNoForum ? 2 : 21;
    case kMethod:
      return 22;
    case kFileSpec:
      // Formats opened through Outlook always use the folder text 48, whatever the method.
      if (info_.opening == OpenMethod::kOutlook) return 48;
      return def_.settings.selMethod == kSelTree        ? 27
             : def_.settings.selMethod == kSelDirectory ? 25
                                                        : 23;
    default:
      return 24;
  }
}

// Resets everything that depends on the format: directory, files, default masks, message kinds and
// method. For formats whose files name no forum, mail is forced off and forum follows the format's
// info. Marks the specs as changed so that ok rewrites the FLI records.
void DefinitionForm::setFormat(uint8_t format) {
  info_ = formatInfo(format);
  ImportSettings& st = def_.settings;
  st.format = format;
  st.formatName = info_.name;
  st.directory.clear();
  st.files.clear();
  st.masks = splitList(defaultMask(format), ";");
  st.mail = info_.mail && !info_.namesNoForum;
  st.forum = info_.forum;
  if (info_.namesNoForum) st.mail = false;
  st.news = info_.news;
  st.selMethod = info_.defaultSelMethod;
  specsChanged_ = true;
}

void DefinitionForm::setMail(bool on) {
  def_.settings.mail = on;
  if (on && info_.namesNoForum) def_.settings.forum = false;
}

void DefinitionForm::setForum(bool on) {
  def_.settings.forum = on;
  if (on && info_.namesNoForum) def_.settings.mail = false;
}

void DefinitionForm::setMethod(uint8_t method) {
  if (info_.fileSelectionOnly) method = kSelFiles;
  // Only a real change of method marks the specs, since saveFileSpecs stores a different list for
  // each method.
  if (method != def_.settings.selMethod) specsChanged_ = true;
  def_.settings.selMethod = method;
}

// Does not mark the specs changed: the directory is stored in the BAT record (IMPPATH), not in
// FLI.
void DefinitionForm::setDirectory(std::string dir) {
  def_.settings.directory = std::move(dir);
}

void DefinitionForm::setMaskList(const std::string& list) {
  def_.settings.masks = splitList(list, ";");
  specsChanged_ = true;
}

void DefinitionForm::setFileList(const std::string& list) {
  // Splits with the same separator that fileListOf joins with.
  def_.settings.files = splitList(list, isOutlook(def_.settings) ? kOutlookSeparator : ";");
  specsChanged_ = true;
}

// A delete request goes straight to deleteDefinition without validation. Otherwise the file specs
// are checked first, then the message kinds, and each failure moves tab_ to the tab where it can
// be fixed. A non-empty result from overlongMask is put into the warning text. Insert or update
// runs only after every check has passed.
bool DefinitionForm::ok() {
  if (request_ == 3) return deleteDefinition(s_, def_.id);
  ImportSettings& st = def_.settings;
  if (st.selMethod == kSelFiles && st.files.empty()) {
    s_.message(texts::kSelectFiles, texts::kFileSpecErrorTitle);
    tab_ = kFileSpec;
    return false;
  }
  if (st.selMethod != kSelFiles) {
    std::string tooLong = overlongMask(st.masks);
    if (!tooLong.empty() || st.masks.empty()) {
      s_.message(st.masks.empty() ? std::string(texts::kNoMasks)
                                  : texts::kMaskTooLong1 + tooLong + texts::kMaskTooLong2,
                 texts::kImportWarningBangTitle);
      tab_ = kFileSpec;
      return false;
    }
  }
  if (!startCheck(s_, st, false)) {
    tab_ = kMsgTypes;
    return false;
  }
  if (request_ == 1) return insertDefinition(s_, def_);
  return updateDefinition(s_, def_, specsChanged_);
}

}  // namespace qv
