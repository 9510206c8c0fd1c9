// The application frame's logic and the start-up sequence.
#include "app/frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "databases/databases.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/settings_table.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// An empty path is false without calling stat, and stat follows symbolic links.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory the program can enter: it exists and may be searched.
bool canEnter(const std::string& path) {
  // X_OK on a directory checks search permission, which is needed to open the files inside it.
  return isDirectory(path) && ::access(path.c_str(), X_OK) == 0;
}

// Trims spaces only, not tabs. An empty or all-space view gives an empty string.
std::string trimBoth(std::string_view v) {
  size_t b = v.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = v.find_last_not_of(' ');
  return std::string(v.substr(b, e - b + 1));
}

bool isTaskItem(int id) {
  return id == menu::kDefineBatches || id == menu::kScheduleTasks || id == menu::kShowTaskLog;
}

// Items that stay usable while no database is active.
bool usableWithoutDatabase(int id) {
  // The range check depends on the menu IDs from kSearchWizard to kRebuild being numbered
  // together.
  return id == menu::kImport || id == menu::kPreferences || id == menu::kExit ||
         (id <= menu::kRebuild && id >= menu::kSearchWizard);
}

// The message items, usable while a message browse is open.
bool messageItem(int id) {
  // Depends on the message items' IDs lying from kThreadTree to kStandardSearch.
  return id <= menu::kStandardSearch && id >= menu::kThreadTree;
}

// Tools that show no active database while they run.
bool toolHidesDatabase(int id) {
  return id == menu::kImport || id == menu::kMerge || id == menu::kRedirect ||
         id == menu::kRebuild || id == menu::kDefineBatches || id == menu::kScheduleTasks ||
         id == menu::kSearchWizard;
}

// True at the first regular file whose upper-cased extension is TPS or DAT, or starts with K or I.
// For example, "words.k01" matches, and a name without a dot never does. If the directory cannot
// be read, the loop is empty and the result is false.
bool anyFileByMasks(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string name = e.path().filename().string();
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    size_t dot = upper.rfind('.');
    if (dot == std::string::npos) continue;
    std::string ext = upper.substr(dot + 1);
    if (ext == "TPS" || ext == "DAT" || (!ext.empty() && (ext[0] == 'K' || ext[0] == 'I')))
      return true;
  }
  return false;
}

}  // namespace

// Events posted under kFrameName reach event(). The destructor removes the handler, so a posted
// event cannot reach a destroyed frame.
Frame::Frame(Session& s, EventQueue& events)
    : indexingInProgress(s.indexingInProgress), s_(s), events_(events) {
  suffix_ = kNoActiveDatabase;
  events_.setHandler(kFrameName, [this](int code, int64_t param) { event(code, param); });
}

Frame::~Frame() {
  events_.removeHandler(kFrameName);
}

void Frame::changed() {
  if (onChanged) onChanged();
}

// An ID of 0 means no database is active.
bool Frame::databaseActive() const {
  return s_.dbId != 0;
}

// Replaces any earlier filter texts. The filter buttons then use them in enabled, statusText and
// toolTip until cleared.
void Frame::setFilterButtons(bool enabled, std::string previousTip, std::string filterTip,
                             std::string nextTip, std::string filterStatus) {
  filterTexts_ = FilterTexts{enabled, std::move(previousTip), std::move(filterTip),
                             std::move(nextTip), std::move(filterStatus)};
  changed();
}

void Frame::clearFilterButtons() {
  filterTexts_.reset();
  changed();
}

namespace {

// A filter button is a navigating toolbar button with one of the three filter codes.
bool filterButton(int id) {
  const ToolButton* b = findToolButton(id);
  return b && b->action == Action::kNavigate &&
         (b->code == navigation::kPriorFilter || b->code == navigation::kFilter ||
          b->code == navigation::kNextFilter);
}

}  // namespace

// Toolbar buttons are checked first. A button tied to a menu item takes that item's state, after
// the toolbar-off and filter checks. Menu items follow a fixed order of checks. For example, while
// a task tool runs (allOff_ and taskItemsOn_ both true), only Exit, the task items and help stay
// enabled.
bool Frame::enabled(int id) const {
  if (const ToolButton* b = findToolButton(id)) {
    if (toolbarOff_) return false;
    if (filterTexts_ && filterButton(id) && !filterTexts_->enabled) return false;
    if (b->menuId != 0) return enabled(b->menuId);
    return !allOff_ && databaseActive();  // navigation: only where a database can be browsed
  }
  const MenuEntry* e = findMenuEntry(id);
  if (!e) return false;
  if (e->kind == EntryKind::kMenu) return true;
  if (e->kind == EntryKind::kSeparator) return false;
  if (id <= menu::kHelp) return true;  // help stays at hand in every state
  if (allOff_)
    return id == menu::kExit || (taskItemsOn_ && (isTaskItem(id) || id == menu::kTaskManager));
  if (!windowExists(id)) return false;
  if (!databaseActive()) return usableWithoutDatabase(id);
  if (messageItem(id)) {
    // Mail databases have no thread tree.
    if (id == menu::kThreadTree && s_.dbType == kDbMail) return false;
    return browseActive_;
  }
  return true;
}

// The person items take their text from the database type, and any other item uses its menu entry.
// Unknown IDs give an empty string.
std::string Frame::text(int id) const {
  const PersonTexts& p = personTexts(s_.dbType);
  if (id == menu::kPersons) return p.menu;
  if (id == menu::kPersonBrowse) return p.browseItem;
  if (id == menu::kPersonMerge) return p.mergeItem;
  if (const MenuEntry* e = findMenuEntry(id)) return e->text;
  return {};
}

std::string Frame::statusText(int id) const {
  // Only the middle filter button has its own status text. The prior and next buttons reuse their
  // tool tips.
  if (filterTexts_ && filterButton(id)) {
    const int code = findToolButton(id)->code;
    return code == navigation::kFilter ? filterTexts_->filterStatus : toolTip(id);
  }
  const PersonTexts& p = personTexts(s_.dbType);
  switch (id) {
    case menu::kPersonBrowse:
      return p.browseStatus;
    case menu::kPersonMerge:
      return p.mergeStatus;
    case -105:
      return p.browseButtonStatus;
    case -106:
      return p.mergeButtonStatus;
    default:
      break;
  }
  // A toolbar button's status wins over a menu entry with the same ID.
  if (const ToolButton* b = findToolButton(id)) return b->status;
  if (const MenuEntry* e = findMenuEntry(id)) return e->status;
  return {};
}

std::string Frame::toolTip(int id) const {
  if (filterTexts_ && filterButton(id)) {
    const int code = findToolButton(id)->code;
    return code == navigation::kPriorFilter ? filterTexts_->previousTip
           : code == navigation::kFilter    ? filterTexts_->filterTip
                                            : filterTexts_->nextTip;
  }
  const PersonTexts& p = personTexts(s_.dbType);
  if (id == -105) return p.browseButtonTip;
  if (id == -106) return p.mergeButtonTip;
  if (const ToolButton* b = findToolButton(id)) return b->tooltip;
  return {};
}

// The stored flag is read by chooseActiveDatabase, which posts the first-run event at most once.
void Frame::open(bool firstRun) {
  firstRun_ = firstRun;
  refresh();
}

bool Frame::enterable(const std::string& dirName) const {
  return !dirName.empty() && canEnter(s_.dbTopDir + "/" + dirName);
}

// ID 0 is never selected. A selected database whose directory cannot be entered is cleared again,
// so a false result leaves none active.
bool Frame::tryActivate(uint32_t id) {
  if (id == 0 || !SelectDatabase(s_, id)) return false;
  if (enterable(s_.dbDirName)) return true;
  ClearCurrentDatabase(s_);
  return false;
}

// A database whose directory has gone is dropped first. In attended mode, the stored default is
// tried, then each database in directory order; the first that can be entered wins.
void Frame::chooseActiveDatabase() {
  if (databaseActive() && !enterable(s_.dbDirName)) ClearCurrentDatabase(s_);
  if (!databaseActive() && !s_.unattended()) {
    SettingValue last;
    Konfig(s_, kKonfigGet, kSetDefaultDatabase, last);
    if (!tryActivate(static_cast<uint32_t>(last.number))) {
      DatabaseSelection list(s_, 0, kDbNone);
      for (const SelectionRow& row : list.rows(DatabaseSelection::kByDirectory))
        if (tryActivate(row.id)) break;
    }
    // The default is rewritten and saved only when it changed, including from 0 to a found
    // database.
    if (databaseActive() && static_cast<uint32_t>(last.number) != s_.dbId) {
      SettingValue v{static_cast<int32_t>(s_.dbId), ""};
      Konfig(s_, kKonfigSet, kSetDefaultDatabase, v);
      Konfig(s_, kKonfigSave);
    }
  }
  if (databaseActive()) {
    suffix_ = "[" + trimBoth(s_.dbDescription) + "]";
  } else {
    suffix_ = kNoActiveDatabase;
    if (firstRun_) {
      firstRun_ = false;
      // The flag is cleared before posting, so later refreshes never post the first-run event
      // again.
      events_.post(kFrameName, frame_event::kFirstRun);
    }
  }
}

// All three lock flags are reset here, so a refresh also ends any tool's lock on menus and
// toolbar.
void Frame::refresh() {
  allOff_ = false;
  taskItemsOn_ = false;
  toolbarOff_ = false;
  chooseActiveDatabase();
  changed();
}

// Ignored while a task runs or the item is disabled. A toolbar button tied to a menu item, other
// than a popup, then acts with that item's ID and entry, so the window and help cases read the
// menu's target.
void Frame::command(int id) {
  if (s_.taskMode == kTaskModeTaskRunning) return;
  if (!enabled(id)) return;
  Action action;
  int code = 0;
  const MenuEntry* e = findMenuEntry(id);
  if (const ToolButton* b = findToolButton(id)) {
    action = b->action;
    code = b->code;
    if (b->menuId != 0 && action != Action::kPopup) {
      id = b->menuId;
      e = findMenuEntry(id);
    }
  } else if (e) {
    action = e->action;
    code = e->code;
  } else {
    return;
  }
  switch (action) {
    case Action::kTool:
      s_.runtime().setBusy(true);
      // Tools do not start here. The posted kDeferred runs deferred() later from the event queue,
      // after conflicting windows are closed.
      events_.post(kFrameName, frame_event::kDeferred, id);
      break;
    case Action::kWindow:
      if (id == menu::kBrowseMessages)
        startWindow(s_.dbType == kDbMail ? "BrowseMail" : "BrowseMsgNmbr", 0);
      else
        startWindow(e->target, e->code);
      break;
    case Action::kBrowse:
      browseCommand(code);
      break;
    case Action::kExit:
      requestExit();
      break;
    case Action::kHelp:
      s_.runtime().showHelp(e->target);
      break;
    case Action::kPrintSetup:
      if (onPrintSetup) onPrintSetup();
      break;
    case Action::kWindowList:
      if (onWindowList) onWindowList();
      break;
    case Action::kPopup: {
      // Popup choices 1 to 3 map to these items in order, and any other answer does nothing. The
      // recursive call repeats every check.
      static constexpr int kItems[] = {menu::kTopics, menu::kAttachTopics, menu::kClassifySets};
      int chosen = s_.runtime().popupMenu(kClassifyPopup);
      if (chosen >= 1 && chosen <= 3) command(kItems[chosen - 1]);
      break;
    }
    case Action::kNavigate:
      if (onNavigate) onNavigate(code);
      break;
    case Action::kNone:
      break;
  }
}

// Only tool and window entries name a window. The message browse name depends on the database
// type.
std::string Frame::windowOf(int id) const {
  const MenuEntry* e = findMenuEntry(id);
  if (!e || (e->action != Action::kTool && e->action != Action::kWindow)) return {};
  if (id == menu::kBrowseMessages) return s_.dbType == kDbMail ? "BrowseMail" : "BrowseMsgNmbr";
  return e->target;
}

bool Frame::windowExists(int id) const {
  const std::string name = windowOf(id);
  // With no window named, or no hasWindow_ callback set, the item counts as present.
  return name.empty() || !hasWindow_ || hasWindow_(name);
}

void Frame::startWindow(const std::string& name, int code) {
  Runtime& rt = s_.runtime();
  // An open window gets a restore event instead of a second copy.
  if (rt.windowOpen(name)) {
    events_.post(name, kEventRestore);
    rt.setBusy(false);
    return;
  }
  rt.setBusy(true);
  if (starter_) starter_(name, code);
  rt.setBusy(false);
}

void Frame::browseCommand(int code) {
  const char* name = s_.dbType == kDbMail ? "BrowseMail" : "BrowseMsgNmbr";
  // Browse codes go only to an open browse window. With none open, they are dropped.
  if (s_.runtime().windowOpen(name)) events_.post(name, code);
}

// Groups are checked in order, with ImportGroup only for Exit. The first group with open windows
// gets close requests for each of them, and true tells the caller to post again and retry. The
// search wizard during indexing closes nothing.
bool Frame::closeConflicting(int id) {
  if (id == menu::kSearchWizard && indexingInProgress) return false;
  std::vector<const char*> groups = {"FindGroup"};
  if (id == menu::kExit) groups.push_back("ImportGroup");
  groups.push_back("NotToolsGroup");
  for (const char* g : groups) {
    std::vector<std::string> open = s_.runtime().windowsInGroup(g);
    if (open.empty()) continue;
    for (const std::string& w : open) events_.post(w, kEventCloseRequest);
    return true;
  }
  return false;
}

void Frame::deferred(int id) {
  // A tool the program does not have closes nothing: the user's windows stay as they are.
  if (!windowExists(id)) {
    s_.runtime().setBusy(false);
    refresh();
    return;
  }
  // Retrying by posting lets the close requests run first. For example, Exit with one find window
  // open first closes it, and the next pass checks the import group.
  if (closeConflicting(id)) {
    events_.post(kFrameName, frame_event::kDeferred, id);
    return;
  }
  if (id == menu::kExit) {
    s_.runtime().setBusy(false);
    if (onCloseDown) onCloseDown();
    return;
  }
  startTool(id);
}

void Frame::startTool(int id) {
  const MenuEntry* e = findMenuEntry(id);
  if (!e) return;
  s_.closeAllFiles();
  // The menus are locked and observers notified before the starter runs, so the frame shows the
  // locked state while the tool starts. Only task tools keep the task items on.
  allOff_ = true;
  taskItemsOn_ = isTaskItem(id);
  if (toolHidesDatabase(id)) suffix_ = kNoActiveDatabase;
  changed();
  bool started = starter_ && starter_(e->target, e->code);
  s_.runtime().setBusy(false);
  // A tool the program does not have reports nothing back: show the frame as it was.
  if (!started) refresh();
}

bool Frame::requestExit() {
  if (indexingInProgress) {
    s_.runtime().message("You May NOT Exit until Indexing Is Done.|This is to Avoid Corruption.",
                         "Exit Not Allowed", Icon::kExclamation);
    return false;
  }
  // Exit goes through kDeferred so that open find, import and other windows are asked to close
  // first.
  events_.post(kFrameName, frame_event::kDeferred, menu::kExit);
  return true;
}

void Frame::removeDatabaseDirectories() {
  for (const std::string& top : {s_.dbTopDir, s_.wordIndexTopDir}) {
    std::string dir = top + "/" + removedDir_;
    // An empty name is skipped, so a top directory itself is never removed. A directory still
    // holding a file matching the masks is kept.
    if (removedDir_.empty() || !isDirectory(dir) || anyFileByMasks(dir)) continue;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Cleared after both tops are tried, so the next removal starts from a new name.
  removedDir_.clear();
}

void Frame::event(int code, int64_t param) {
  namespace fe = frame_event;
  switch (code) {
    case fe::kDeferred:
      deferred(static_cast<int>(param));
      break;
    case fe::kToolbarOff:
      toolbarOff_ = true;
      changed();
      break;
    case fe::kMenusOn:
      allOff_ = toolbarOff_ = false;
      changed();
      break;
    case fe::kDatabaseChanged:
    case fe::kAdvanceTasks:
      refresh();
      break;
    case fe::kDatabaseReset:
      ClearCurrentDatabase(s_);
      refresh();
      break;
    case fe::kDatabaseRemoved:
      // The directory name is taken before the database is cleared, because
      // removeDatabaseDirectories runs later from the posted event.
      removedDir_ = s_.dbDirName;
      allOff_ = toolbarOff_ = true;
      changed();
      events_.post(kFrameName, fe::kRemoveDirectories);
      break;
    case fe::kRemoveDirectories:
      // ID 0 is neither the search wizard nor Exit, so the find group and NotToolsGroup are asked
      // to close. The event reposts until they are closed.
      if (closeConflicting(0)) {
        events_.post(kFrameName, fe::kRemoveDirectories);
        break;
      }
      // Files are closed before any directory is removed.
      s_.closeAllFiles();
      removeDatabaseDirectories();
      ClearCurrentDatabase(s_);
      refresh();
      break;
    case fe::kToolFinished:
    case fe::kToolFinished2:
      refresh();
      break;
    case fe::kBrowseActive:
    case fe::kBrowseInactive:
      browseActive_ = code == fe::kBrowseActive;
      changed();
      break;
    case fe::kRunTask:
      startWindow("StartTask", 0);
      break;
    case fe::kImportNow:
      deferred(menu::kImport);
      break;
    case fe::kTaskPurge:
    case fe::kTaskIndex:
    case fe::kTaskCount:
    case fe::kTaskDuplicates: {
      // A nonzero parameter names the database to activate first, and the task is dropped if it
      // cannot be entered. A parameter of 0 keeps the current one.
      if (param != 0 && !tryActivate(static_cast<uint32_t>(param))) break;
      int id = code == fe::kTaskPurge   ? menu::kPurge
               : code == fe::kTaskIndex ? menu::kAutoIndex
               : code == fe::kTaskCount ? menu::kCount
                                        : menu::kPersonMerge;
      deferred(id);
      break;
    }
    case fe::kBatches:
      startWindow("BrowseBatch", 0);
      break;
    case fe::kTaskEnded: {
      SettingValue v;
      std::string error;
      getSetting(s_, kSetExitAfterTask, v, error);
      if (v.number != 0) {
        requestExit();
      } else {
        ClearCurrentDatabase(s_);
        refresh();
      }
      break;
    }
    case fe::kFirstRun:
      startWindow("StartUpWizard", 0);
      break;
    default:
      break;
  }
}

void Frame::closing(bool maximized, int16_t x, int16_t y, int16_t w, int16_t h) {
  s_.closeAllFiles();
  // A maximized frame keeps the last position stored for it.
  if (!maximized) {
    WindowPlace place{x, y, w, h};
    WindowPos(s_, 2, 2, place);
  }
  WindowPos(s_, 4);
  WindowPos2(s_, 4);
  ListCol(s_, 4);
}

bool startUp(Session& s, const std::function<std::string(int which)>& pathDialog, bool& firstRun) {
  firstRun = false;
  ClearCurrentDatabase(s);
  std::error_code ec;
  fs::create_directories(s.archiveRoot + "/CFG", ec);
  // Checked before anything loads, so storeConfigVersion can tell an existing archive from a new
  // one.
  bool controlExisted = fs::exists(s.archiveRoot + "/CFG/IDX008.TPS", ec);

  if (!AutoPath(s, 1)) return false;
  // A missing data path asks the user. An empty answer, or failing to store the path, stops the
  // start-up.
  if (!isDirectory(s.dbTopDir)) {
    s.message("The path to your data files cannot be found!\r\nUpdate file path on next screen\r\n",
              "Path not found!");
    std::string path = pathDialog ? pathDialog(1) : std::string();
    if (path.empty()) return false;
    if (!AutoPath(s, 2, kSetDbTopDir, path) || !AutoPath(s, 4)) return false;
    s.dbTopDir = path;
  }
  // The word-index directory starts as the data directory before WSVars runs.
  s.wordIndexTopDir = s.dbTopDir;
  if (!WSVars(s, 1)) return false;
  if (!isDirectory(s.wordIndexTopDir)) {
    s.message(
        "The path to your word indexing files cannot be found!\r\nUpdate file path on next "
        "screen\r\n",
        "Path not found!");
    std::string path = pathDialog ? pathDialog(2) : std::string();
    if (path.empty()) return false;
    SettingValue v{0, path};
    if (!WSVars(s, 2, kSetWordIndexDir, v) || !WSVars(s, 4)) return false;
    s.wordIndexTopDir = path;
  }

  if (!Konfig(s, kKonfigLoad) || !Konfig(s, kKonfigDisplayLoad) ||
      !Konfig(s, kKonfigImportPathLoad))
    return false;
  SpeedVal(s, 2);
  if (!WindowPos(s, 1) || !WindowPos2(s, 1) || !ListCol(s, 1)) return false;

  if (!storeConfigVersion(s, controlExisted, firstRun)) return false;
  // The mark counts only when takeFirstRunMark erases it, so a second copy starting at once does
  // not also run first-time steps.
  if (takeFirstRunMark(s)) firstRun = true;
  initTaskRunnerStub(s);
  return true;
}

bool storeConfigVersion(Session& s, bool controlExisted, bool& firstRun) {
  SettingValue version;
  Konfig(s, kKonfigGet, kSetVersion, version);
  // A stored version below 430 resets window positions, sizes and column widths to their defaults.
  // firstRun is set only when no control file existed and no version was stored.
  if (version.number < 430) {
    if (controlExisted) {
      s.message(
          "This new version needs new default values! All window positions, window sizes and "
          "list box column widths will be reset to default!",
          "Upgrading to version 4.62", Icon::kInformation);
    } else if (version.number == 0) {
      firstRun = true;
    }
    WindowPos(s, 5);
    WindowPos2(s, 5);
    s.config.columns.current = s.config.columns.defaults;
    if (!WindowPos(s, 4) || !WindowPos2(s, 4) || !ListCol(s, 4)) return false;
  }
  // The current version is always stored, and the result is whether the save worked.
  SettingValue v{kConfigVersion, ""};
  Konfig(s, kKonfigSet, kSetVersion, v);
  return Konfig(s, kKonfigSave);
}

namespace {

// The first-run mark is a Control record of its own kind with no content: its presence is the
// mark.
constexpr uint8_t kFirstRunRecord = 30;

// Opens Control shared when constructed and closes it when destroyed, so each function below
// returns with the file closed. Copying is disabled, so the close happens once.
class ControlFile {
 public:
  explicit ControlFile(Session& s) : s_(s) { OP_CLOSE(s, kOpOpenShared, {kControl}); }
  ~ControlFile() { OP_CLOSE(s_, kOpClose, {kControl}); }
  ControlFile(const ControlFile&) = delete;
  ControlFile& operator=(const ControlFile&) = delete;
  StoreFile& file() { return *s_.file(kControl); }

 private:
  Session& s_;
};

}  // namespace

bool writeFirstRunMark(Session& s) {
  ControlFile control(s);
  StoreFile& f = control.file();
  f.clear();
  f.rec<Control>().ID = kFirstRunRecord;
  // An existing mark counts as written.
  if (f.get(Control::IdKey) == kStoreOk) return true;
  f.clear();
  f.rec<Control>().ID = kFirstRunRecord;
  int code = f.add();
  // A duplicate key means another writer added the mark first, which also counts as success.
  return code == kStoreOk || code == kDuplicateKey;
}

bool takeFirstRunMark(Session& s) {
  ControlFile control(s);
  StoreFile& f = control.file();
  f.clear();
  f.rec<Control>().ID = kFirstRunRecord;
  // No mark means this is not a first run.
  if (f.get(Control::IdKey) != kStoreOk) return false;
  // Another copy of the program starting at the same moment may take it first.
  return f.erase() == kStoreOk;
}

bool prepareArchiveConfiguration(Session& s, bool controlExisted) {
  if (!Konfig(s, kKonfigLoad) || !Konfig(s, kKonfigDisplayLoad) ||
      !Konfig(s, kKonfigImportPathLoad))
    return false;
  if (!WindowPos(s, 1) || !WindowPos2(s, 1) || !ListCol(s, 1)) return false;
  bool firstRun = false;
  if (!storeConfigVersion(s, controlExisted, firstRun)) return false;
  // A first run leaves the mark in Control, and the next startUp takes it through
  // takeFirstRunMark.
  return !firstRun || writeFirstRunMark(s);
}

void initTaskRunnerStub(Session&) {
  // Deliberately empty until the task runner exists: nothing is scheduled, nothing runs.
}

}  // namespace qv
