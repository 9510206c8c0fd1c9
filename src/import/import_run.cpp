// The import run's state machine.
#include "import/import_run.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <deque>
#include <utility>

#include "import/definitions.h"
#include "import/file_selection.h"
#include "import/formats.h"
#include "import/import_texts.h"
#include "import/posting_pass.h"
#include "import/read_phase.h"
#include "runtime/events.h"
#include "runtime/runtime.h"
#include "storage/catalogue.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/settings_table.h"

namespace qv {

namespace {

// Stopwatch slot passed to StartStop when the run starts and again in end(), which stores the
// elapsed seconds from it.
constexpr int kStopwatchSlot = 6;
// Setting number read in end(); a nonzero value there makes an attended run show its completion
// time.
constexpr int kPreferenceShowTime = 32;

// Size of a file in bytes, or 0 when stat fails, so a file that vanished reads as empty to the
// callers here.
int64_t fileBytes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

// Looks up the forums record of database dbId. Only when its COUNTFLAG is 0 and the record could
// be held does it set the flag to 1 and update; a record already at another value is not
// rewritten. The file is closed again on every path.
void markNotCounted(Session& s, uint32_t dbId) {
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& forums = *s.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = dbId;
  if (forums.get(Forums::ForumKey) == kStoreOk && forums.rec<Forums>().COUNTFLAG == 0 &&
      HoldRec(s, kForums, Forums::ForumKey, true, {})) {
    forums.rec<Forums>().COUNTFLAG = 1;
    UppDat(s, kForums, kUppUpdate, kReport);
  }
  OP_CLOSE(s, kOpClose, {kForums});
}

// Whether another program's import holds the temporary import file (each run has it open
// from its start to its end); opening it would only end in "access denied".
bool anotherImportRuns(Session& s) {
  // Our own session already having the file open means this run itself holds it, so there is
  // nothing to probe.
  if (s.file(kNHR)->isOpen()) return false;
  const std::string path = filePath(s, kNHR);
  StoreFile probe(s.store(), *fileDef(kNHR));
  probe.setPath(path);
  probe.setPassword(kPasswordB);
  // An exclusive deny-all open fails while anyone else holds the file. Only access denied with
  // exactly this error text counts as held; any other failure returns false.
  const int code = probe.open(Access::kReadWrite, Share::kDenyAll);
  const bool held = code == kAccessDenied && probe.errorText() == "Another user has the file open";
  probe.close();
  return held;
}

// Why a file the reader was not started on could not be read.
std::string whyUnread(const std::string& path) {
  // The checks go from the most basic outward, so a missing path is reported as missing before any
  // type or permission test; only a readable regular file falls through to blaming the reader.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "the file does not exist";
  if (S_ISDIR(st.st_mode)) return "it is a directory, not a file";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file (a pipe or a device)";
  if (::access(path.c_str(), R_OK) != 0) return "the file cannot be read (no permission)";
  return "the file cannot be opened by this format's reader";
}

}  // namespace

int64_t freeDiskSpace(const std::string& dir) {
  struct statvfs v {};
  // Blocks available to unprivileged users times the fragment size; -1 tells the callers to skip
  // their check rather than warn.
  if (::statvfs(dir.c_str(), &v) != 0) return -1;
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

// Walks up from dir while the parent stays on the same device and returns the last directory
// before the device changes. Example: with /data on its own file system, "/data/mail/" loses its
// trailing slash; "/data" matches the device of "/data/mail" but "/" does not, so "/data" is
// returned. An empty or unstat-able dir comes back unchanged.
std::string driveOf(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0) return dir;
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (;;) {
    if (path == "/") return path;
    size_t slash = path.rfind('/');
    // A path without a slash, or whose only slash is its first character, has "/" as its parent.
    std::string parent = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) return path;
    path = parent;
  }
}

// Digits of the magnitude get a comma before each position whose count of remaining digits is a
// multiple of three. For 1234567 (7 digits) commas go before index 1 and index 4, giving
// "1,234,567"; the sign is put back in front.
std::string groupedNumber(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Everything the run owns while it works; close() copies the counters into the snapshot fields at
// the end and releases the rest.
struct ImportRun::Work {
  std::unique_ptr<ReadPhase> reading;
  std::unique_ptr<FileDispatch> dispatch;
  std::unique_ptr<PostingPass> posting;
  std::deque<std::string> directories;
  double total = 0;  // bytes of the files listed, then temporary records
  double postedBase = 0;
  // Bound on work per tick, replaced in startRun by the speed setting; it is also the interval of
  // free-space checks while reading.
  uint32_t slice = 50;
  int32_t startDate = 0, startTime = 0;
  bool diskAbort = false;
  std::shared_ptr<void> outlook;  // keeps Outlook open while its folders are read
  // Reading steps taken; the free-space query runs on the first and then once a slice.
  uint64_t readSteps = 0;
  // The counters as they stood when the run closed and let go of its files.
  uint32_t existing = 0, skipped = 0, converted = 0, posted = 0, duplicates = 0, replaced = 0;
};

// freeSpace defaults to the statvfs query; assigning it after construction replaces it for every
// later check.
ImportRun::ImportRun(Session& s, EventQueue* events, ImportSettings settings)
    : s_(s), events_(events), settings_(std::move(settings)), w_(std::make_unique<Work>()) {
  freeSpace = freeDiskSpace;
  if (settings_.formatName.empty()) settings_.formatName = formatName(runFormat(settings_));
  s_.runtime().registerWindow(kImportRunName, kImportGroup);
  if (events_) {
    // The handler captures this; close() removes it, and the destructor closes any run still open,
    // so it never runs on a destroyed run.
    events_->setHandler(kImportRunName, [this](int code, int64_t) {
      if (code == kEventCloseRequest) cancel();
      // A continue request needs nothing: the run goes on with the next tick.
    });
  }
  stateText_ = texts::kStateConverting;
  fromLabel_ = " Converting from: ";
  toLabel_ = " Converting to: ";
}

// A run destroyed mid-way is closed as aborted, which releases its files and posts the aborted
// event.
ImportRun::~ImportRun() {
  if (state_ != kClosed) close(true);
}

std::string ImportRun::heading() const {
  if (s_.unattended()) return "Scheduled import Import Processing";
  return settings_.formatName + " Import Processing";
}

bool ImportRun::endedForDiskSpace() const {
  return w_->diskAbort;
}

// Each counter reads the live pass while it exists and the snapshot taken in close() once it is
// gone, so the window keeps its final numbers after the run closed.
uint32_t ImportRun::existingMessages() const {
  return w_->posting ? w_->posting->existingMessages() : w_->existing;
}
uint32_t ImportRun::skippedMessages() const {
  return w_->reading ? w_->reading->skipped() : w_->skipped;
}
uint32_t ImportRun::convertedMessages() const {
  return w_->reading ? w_->reading->converted() : w_->converted;
}
uint32_t ImportRun::newMessages() const {
  return w_->posting ? w_->posting->newMessages() : w_->posted;
}
uint32_t ImportRun::duplicatesSkipped() const {
  return w_->posting ? w_->posting->duplicatesSkipped() : w_->duplicates;
}
uint32_t ImportRun::replacedMessages() const {
  return w_->posting ? w_->posting->replacedMessages() : w_->replaced;
}

// Measured in bytes of listed files while reading and in temporary records once posting begins,
// matching what total holds in each phase. Example: 300 of 1,200 records read gives 0.25; the
// result is clamped to 0..1.
double ImportRun::progress() const {
  if (w_->total <= 0) return 0;
  double at = 0;
  if (postingBegun_)
    at = w_->posting ? static_cast<double>(w_->posting->recordsRead()) : 0;
  else if (w_->dispatch)
    at = w_->dispatch->position();
  double p = at / w_->total;
  return p < 0 ? 0 : p > 1 ? 1 : p;
}

void ImportRun::changed() {
  if (onChanged) onChanged();
}

// One state handler runs per tick, then listeners are told. The posting sub-states kPost,
// kReceivers, kPersons, kThreads and kSections all reach post() through the default branch. A
// closed run returns without notifying.
void ImportRun::tick() {
  switch (state_) {
    case kStart:
      startRun();
      break;
    case kNextDirectory:
      nextDirectory();
      break;
    case kNextFile:
      nextFile();
      break;
    case kRead:
      read();
      break;
    case kNextDatabase:
      nextDatabase();
      break;
    case kFinish:
      finish();
      break;
    case kEnd:
      end();
      break;
    case kClosed:
      return;
    default:
      post();
      break;
  }
  changed();
}

// Each precondition failure ends the run through abort(), with result 2 and the aborted event,
// before the stopwatch starts or any file is listed.
void ImportRun::startRun() {
  uint8_t format = runFormat(settings_);
  if (!readerFor(format)) {
    s_.message(noReaderMessage(format), texts::kImportErrorTitle);
    abort();
    return;
  }
  if (anotherImportRuns(s_)) {
    s_.message(texts::kAnotherImportRuns, texts::kImportErrorTitle);
    abort();
    return;
  }
  if (isOutlook(settings_) && !openOutlook()) {
    abort();
    return;
  }
  w_->reading = std::make_unique<ReadPhase>(s_, settings_);
  if (!w_->reading->begin()) {
    abort();
    return;
  }
  w_->slice = static_cast<uint32_t>(SpeedVal(s_, 3, kSetSpeedImport));
  // A zero speed setting falls back to 50, which also keeps the modulo in read() from dividing by
  // zero.
  if (w_->slice == 0) w_->slice = 50;
  w_->startDate = s_.today();
  w_->startTime = s_.clockTime();
  StartStop(s_, 1, kStopwatchSlot);
  w_->dispatch = std::make_unique<FileDispatch>(s_, *w_->reading, settings_);
  // The tree method queues every directory directoryTree returns; any other method reads just the
  // chosen directory.
  if (settings_.selMethod == kSelTree)
    for (const std::string& d : directoryTree(settings_.directory)) w_->directories.push_back(d);
  else
    w_->directories.push_back(settings_.directory);
  state_ = kNextDirectory;
}

// Any status other than kOk shows its warning, drops whatever was kept open and returns false.
bool ImportRun::openOutlook() {
  const OutlookAccess& outlook = outlookAccess();
  OutlookStatus status =
      outlook.open ? outlook.open(settings_.files, w_->outlook) : OutlookStatus::kNotInstalled;
  switch (status) {
    case OutlookStatus::kOk:
      return true;
    case OutlookStatus::kNotInstalled:
      s_.message(texts::kOutlookNotInitialized, "Warning!");
      break;
    case OutlookStatus::kCannotRun:
      s_.message(texts::kOutlookCannotRun, "Warning!");
      break;
    case OutlookStatus::kFoldersGone:
      s_.message(texts::kOutlookFoldersGone, "Warning!");
      break;
  }
  w_->outlook.reset();
  return false;
}

// Directories are taken one per tick. An empty queue means every file has been listed and read, so
// reading ends here.
void ImportRun::nextDirectory() {
  if (w_->directories.empty()) {
    endOfReading();
    return;
  }
  std::string dir = w_->directories.front();
  w_->directories.pop_front();
  std::vector<RunFile> files;
  if (isOutlook(settings_)) {
    for (const std::string& folder : settings_.files) files.push_back({folder, 0});
  } else if (settings_.selMethod == kSelFiles) {
    files = chosenFiles(dir, settings_.files);
  } else {
    files = matchingFiles(dir, settings_.masks);
    struct stat st {};
    // A missing search directory is noted among the files without messages; its matches are still
    // appended, and the run goes on.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      emptyFiles_.push_back({dir, "the directory to search does not exist"});
  }
  // Sizes are summed into total so progress() can measure the dispatcher's position against all
  // listed bytes.
  for (const RunFile& f : files) {
    w_->total += static_cast<double>(f.size);
    w_->dispatch->files().push_back(f);
  }
  state_ = kNextFile;
}

void ImportRun::nextFile() {
  // Before the start: starting a file reads its first slice.
  countAtFileStart_ = uint64_t{convertedMessages()} + skippedMessages();
  switch (w_->dispatch->FileStart()) {
    case FileDispatch::Start::kReading:
      fromText_ = w_->dispatch->currentFile();
      stateText_ = w_->dispatch->stateText();
      state_ = kRead;
      break;
    // A skipped file leaves the state at kNextFile, so the next tick starts the following file;
    // kNoneLeft returns to the directory queue.
    case FileDispatch::Start::kSkipped:
      emptyFiles_.push_back({w_->dispatch->currentFile(), whyUnread(w_->dispatch->currentFile())});
      break;
    case FileDispatch::Start::kNoneLeft:
      state_ = kNextDirectory;
      break;
    case FileDispatch::Start::kRefused:
      abort();
      break;
  }
}

void ImportRun::read() {
  FileDispatch::Step step = w_->dispatch->FileStep();
  stateText_ = w_->dispatch->stateText();
  // One message is a step; asking the file system each time costs more than reading it.
  if (w_->readSteps++ % w_->slice == 0 && !diskCheck(s_.tempDir, false)) return;
  if (step == FileDispatch::Step::kFileDone) {
    // Nothing converted or skipped since the file started means the file gave no message; its size
    // tells an empty file from one in another format.
    if (uint64_t{convertedMessages()} + skippedMessages() == countAtFileStart_) {
      const std::string& path = w_->dispatch->currentFile();
      emptyFiles_.push_back({path, fileBytes(path) == 0 ? "the file is empty"
                                                        : "no message of this format was found "
                                                          "in it (another format, or no message "
                                                          "separator)"});
    }
    state_ = kNextFile;
  }
}

// A failed query (-1) or at least kDiskSpaceLimit free bytes lets the run go on: 4,999,999 free
// warns, 5,000,000 does not. Unattended runs end without asking; attended ones ask OK or Abort,
// with OK as the default. While reading, ending cancels the reader and moves to kEnd. While
// posting it only returns false, and post() ends the run when the pass reports stopped.
bool ImportRun::diskCheck(const std::string& dir, bool posting) {
  int64_t free = freeSpace ? freeSpace(dir) : -1;
  if (free < 0 || free >= kDiskSpaceLimit) return true;
  if (s_.unattended()) {
    w_->diskAbort = true;
    if (!posting) {
      w_->reading->cancel();
      state_ = kEnd;
    }
    return false;
  }
  s_.runtime().beep();
  std::string text = texts::kFreeSpace1 + groupedNumber(free) + texts::kFreeSpace2 + driveOf(dir) +
                     " " + (posting ? texts::kLowSpacePosting : texts::kLowSpaceReading);
  int answer = s_.message(text, texts::kImportWarningPlainTitle, Icon::kExclamation,
                          kButtonOk | kButtonAbort, kButtonOk);
  if (answer != kButtonAbort) return true;
  w_->diskAbort = true;
  if (!posting) {
    w_->reading->cancel();
    state_ = kEnd;
  }
  return false;
}

void ImportRun::endOfReading() {
  if (!w_->reading->finishReading()) {
    abort();
    return;
  }
  // The size of the temporary file is compared with the free space of the database directory; a
  // failed query skips the check.
  int64_t needed = fileBytes(filePath(s_, kNHR));
  int64_t free = freeSpace ? freeSpace(s_.dbTopDir) : -1;
  if (free >= 0 && free < needed) {
    if (s_.unattended()) {
      w_->diskAbort = true;
      state_ = kEnd;
      return;
    }
    s_.runtime().beep();
    std::string text = texts::kFreeSpace1 + groupedNumber(free) + texts::kFreeSpace2 +
                       driveOf(s_.dbTopDir) + " " + texts::kLowSpaceProcess;
    if (s_.message(text, texts::kImportWarningPlainTitle, Icon::kExclamation,
                   kButtonOk | kButtonAbort, kButtonOk) == kButtonAbort) {
      w_->diskAbort = true;
      state_ = kEnd;
      return;
    }
  }
  // With nothing received the run ends with result 2 and the no-messages text, which end() keeps
  // over its own.
  if (!w_->reading->keepReceiving()) {
    s_.message(texts::kNoMessagesFound, texts::kImportWarningBangTitle);
    closingText_ = texts::kNoMessagesFound;
    state_ = kEnd;
    return;
  }
  // From here total counts converted messages, so progress() measures records posted, starting
  // again from zero.
  w_->total = static_cast<double>(w_->reading->converted());
  fromLabel_ = " Importing from: ";
  fromText_ = "Temporary File";
  toLabel_ = " Importing to: ";
  stateText_ = texts::kStateImporting;
  w_->posting = std::make_unique<PostingPass>(s_, *w_->reading, w_->startDate, w_->startTime);
  w_->posting->diskSpaceCheck = [this] { return diskCheck(s_.dbTopDir, true); };
  // From now on cancel() asks first, and neither abort() nor cancel() cancels the reader.
  postingBegun_ = true;
  state_ = kNextDatabase;
}

void ImportRun::nextDatabase() {
  // No further database: a failed pass aborts; otherwise finish() builds the index.
  if (!w_->posting->nextDatabase()) {
    if (w_->posting->failed())
      abort();
    else
      state_ = kFinish;
    return;
  }
  toText_ = s_.dbDescription;
  stateText_ = texts::kStateImporting;
  // Marked not counted while messages go in: a run that is interrupted or killed before the
  // count is stored at the database's end leaves it so, and the list says its counts are
  // out of date. The posting stores the count and the mark "counted" when the database ends.
  markNotCounted(s_, s_.dbId);
  state_ = kPost;
}

// Each tick posts at most one slice. The pass reports its own sub-state, which tick() routes back
// here until the database is done.
void ImportRun::post() {
  PostingPass::StepResult r = w_->posting->step(w_->slice);
  if (r.failed) {
    abort();
    return;
  }
  if (r.stopped) {
    // The disk check's Abort: what was pending is committed; the run ends normally.
    state_ = kEnd;
    return;
  }
  if (!r.stateText.empty()) stateText_ = r.stateText;
  state_ = r.databaseDone ? static_cast<uint8_t>(kNextDatabase) : w_->posting->state();
}

// The only place result becomes 1; a run that reaches kEnd any other way keeps 2.
void ImportRun::finish() {
  stateText_ = texts::kStateSaveFileIndex;
  w_->posting->finish();
  result_ = 1;
  state_ = kEnd;
}

void ImportRun::end() {
  seconds_ = StartStop(s_, 2, kStopwatchSlot);
  // Replaced messages were imported too; a run the disk stopped did not find nothing.
  if (closingText_.empty() && w_->diskAbort)
    closingText_ = texts::kStoppedForDiskSpace;
  if (closingText_.empty())
    closingText_ = newMessages() + replacedMessages() > 0 ? texts::kImportFinished
                                                          : texts::kNothingToImport;
  stateText_ = closingText_;
  SettingValue show;
  std::string error;
  // A failed setting lookup, a zero value or an unattended run skips the time message.
  if (!s_.unattended() && getSetting(s_, kPreferenceShowTime, show, error) && show.number != 0) {
    s_.runtime().beep();
    s_.message(texts::kCompletionTime1 + std::to_string(seconds_) + texts::kCompletionTime2,
               texts::kImportProcessingTitle, Icon::kInformation);
  }
  // Every route through end() posts the finished event, including a run stopped for disk space.
  close(false);
}

void ImportRun::abort() {
  result_ = 2;
  aborted_ = true;
  // The reader is cancelled only before posting has begun; either way close() still discards the
  // temporary files.
  if (w_->reading && !postingBegun_) w_->reading->cancel();
  close(true);
}

// An already closed run counts as stopped. Only an asked cancel after posting has begun, outside
// kEnd, shows the question, and No leaves the run untouched. The closing text is cleared so a
// cancelled run reports none.
bool ImportRun::cancel(bool ask) {
  if (state_ == kClosed) return true;
  if (ask && postingBegun_ && state_ != kEnd) {
    int answer = s_.message(texts::kCancelQuestion, texts::kImportInterruptedTitle, Icon::kQuestion,
                            kButtonYes | kButtonNo, kButtonNo);
    if (answer != kButtonYes) return false;
  }
  if (w_->posting) w_->posting->cancel();
  if (w_->reading && !postingBegun_) w_->reading->cancel();
  aborted_ = true;
  closingText_.clear();
  close(true);
  return true;
}

// The counters are copied before the passes are released, because the getters read the live passes
// and would otherwise fall back to the empty snapshot. Posting and dispatch go before the reader
// they were constructed from, and the reader's temporary files are discarded. The wizard then gets
// the aborted or finished event, and onClosed runs last.
void ImportRun::close(bool abortedRun) {
  if (state_ == kClosed) return;
  w_->existing = existingMessages();
  w_->skipped = skippedMessages();
  w_->converted = convertedMessages();
  w_->posted = newMessages();
  w_->duplicates = duplicatesSkipped();
  w_->replaced = replacedMessages();
  state_ = kClosed;
  w_->posting.reset();
  w_->dispatch.reset();
  if (w_->reading) {
    w_->reading->cancel();
    w_->reading->tempFiles().discard();
  }
  w_->reading.reset();
  w_->outlook.reset();
  s_.runtime().unregisterWindow(kImportRunName);
  if (events_) {
    events_->removeHandler(kImportRunName);
    events_->post(kImportWizardName, abortedRun ? kEventImportAborted : kEventImportFinished);
  }
  if (onClosed) onClosed();
}

// The window registration allows one open run at a time. A second start only posts continue to the
// open run, whose handler ignores it, and returns nullptr.
std::unique_ptr<ImportRun> startImportRun(Session& s, EventQueue* events,
                                          const ImportSettings& settings) {
  if (s.runtime().windowOpen(kImportRunName)) {
    if (events) events->post(kImportRunName, kEventImportContinue);
    return nullptr;
  }
  return std::make_unique<ImportRun>(s, events, settings);
}

// Runs a stored definition to its end on the caller's thread with no event queue, so no events are
// posted. The task mode is switched for the run and restored afterwards. The result stays 2 when
// the definition has a problem or a run is already open. progress receives each state text once,
// when it changes.
int runStoredDefinition(Session& s, uint32_t batId, bool unattended,
                        const std::function<void(const std::string&)>& progress) {
  uint8_t mode = s.taskMode;
  if (unattended) s.taskMode = kTaskModeUnattended;
  ImportSettings settings;
  int result = 2;
  if (settingsFromDefinition(s, batId, settings) == DefinitionProblem::kNone) {
    settings.unattended = s.unattended();
    if (auto run = startImportRun(s, nullptr, settings)) {
      std::string last;
      while (run->running()) {
        run->tick();
        if (progress && run->stateText() != last) progress(last = run->stateText());
      }
      result = run->result();
    }
  }
  s.taskMode = mode;
  return result;
}

}  // namespace qv
