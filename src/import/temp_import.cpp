// The temporary files of an import run, the imported-message log and the run counter.
#include "import/temp_import.h"

#include <filesystem>
#include <set>
#include <vector>

#include "storage/catalogue.h"
#include "storage/file_access.h"
#include "storage/storage_texts.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

namespace t = texts;

// appendMessage flushes after this many appends: with 1000 messages read, the files are flushed at
// the 400th and the 800th, and the rest is flushed by close() or buildKeys().
constexpr int kFlushEvery = 400;
// The ID of the Control record that holds the run counter.
constexpr uint8_t kCounterRecord = 1;
// Seconds passed to lock() of the Control file and, in kHoldSeconds, to hold() of its counter
// record.
constexpr int kLockSeconds = 5;
constexpr int kHoldSeconds = 1;
// The lowest identifier handed out: a missing counter record is created with it, and take() raises
// a lower stored counter to it.
constexpr uint32_t kFirstIdentifier = 250000;

// The three files that recreate(), close(), discard() and flush() walk, in this order.
constexpr int kTempFiles[] = {kNHR, kCCT, kTID};

}  // namespace

int buildKeysDroppingDuplicates(StoreFile& f) {
  // Records are removed only when the first build reports kDuplicateKey; any other code, success
  // included, is returned as it is.
  int code = f.buildKeys();
  if (code != kDuplicateKey) return code;
  // Walked in record order, so the first of equal records stays; positions are collected
  // first because erasing under a walk would make it seek again for every record.
  const FileDef& def = f.def();
  // One set of key images per key of the file. A record is doomed when any of its unique keys
  // repeats an image seen before, so of two TID records with the same ID string the second goes.
  std::vector<std::set<std::string>> seen(def.keys.size());
  std::vector<std::string> doomed;
  std::string image;
  f.set(-1);
  while (f.next() == kStoreOk) {
    bool duplicate = false;
    for (size_t k = 0; k < def.keys.size(); ++k) {
      // Keys that are not unique, and records whose image for a key cannot be made, take no part
      // in the check.
      if (!def.keys[k].unique || !makeKeyImage(def, def.keys[k], f.buffer(), image)) continue;
      if (!seen[k].insert(image).second) duplicate = true;
    }
    if (duplicate) doomed.push_back(f.position());
  }
  for (const std::string& pos : doomed) {
    // A position that can no longer be read is passed over, but a failing erase returns its code
    // before any key is built.
    if (f.reget(pos) != kStoreOk) continue;
    if ((code = f.erase()) != kStoreOk) return code;
  }
  // The second build runs on the file without the doomed records.
  return f.buildKeys();
}

// ---- Temporary files.

bool TempImportFiles::recreate() {
  // Closing first flushes and closes the files of a run still open, so they can be removed.
  close();
  ExistPath(s_, 3, 0, true, {}, s_.tempDir);
  for (int n : kTempFiles) {
    OP_CLOSE(s_, kOpRemove, {n});
    StoreFile& f = *s_.file(n);
    const std::string path = filePath(s_, n);
    std::error_code ec;
    // A file that is gone after removal needs nothing more; one whose path still exists is emptied
    // by create(), and a failure there ends the run before reading.
    if (!fs::exists(path, ec)) continue;
    f.setPath(path);
    if (f.create() != kStoreOk) {
      s_.message(path + t::kLineBreak + f.errorText(), t::kImportWarningTitle);
      return false;
    }
  }
  // The files are opened shared and put in stream mode only after all three were made empty.
  for (int n : kTempFiles) {
    OP_CLOSE(s_, kOpOpenShared, {n});
    s_.file(n)->stream();
  }
  open_ = true;
  appended_ = 0;
  sinceFlush_ = 0;
  return true;
}

void TempImportFiles::close() {
  // Does nothing when the files are not open, so the destructor and discard() may call it after an
  // earlier close().
  if (!open_) return;
  flush();
  for (int n : kTempFiles) OP_CLOSE(s_, kOpClose, {n});
  open_ = false;
}

void TempImportFiles::discard() {
  close();
  for (int n : kTempFiles) OP_CLOSE(s_, kOpRemove, {n});
}

bool TempImportFiles::appendMessage(const NHR& nhr, std::string_view text) {
  StoreFile& f = *s_.file(kNHR);
  f.rec<NHR>() = nhr;
  // Text longer than kMaxTextLength is cut to that length.
  f.text().assign(text.substr(0, kMaxTextLength));
  // A failed append returns before counting, so appended_ counts only records written.
  if (!UppDat(s_, kNHR, kUppAppend, kReport)) return false;
  ++appended_;
  if (++sinceFlush_ >= kFlushEvery) flush();
  return true;
}

bool TempImportFiles::appendReceiver(uint32_t mailId, std::string_view name,
                                     std::string_view address, std::string_view recipType) {
  StoreFile& f = *s_.file(kCCT);
  // The buffer is cleared first, so that nothing of the previous append is written with this
  // receiver.
  f.clear();
  CCT& r = f.rec<CCT>();
  r.MAILID = mailId;
  setField(r.R_NAME, name);
  setField(r.R_CISADRESS, address);
  setField(r.RECIPTYPE, recipType);
  return UppDat(s_, kCCT, kUppAppend, kReport);
}

bool TempImportFiles::appendIdString(std::string_view idString, uint32_t number) {
  StoreFile& f = *s_.file(kTID);
  f.clear();
  setField(f.rec<TID>().IDSTRING, idString);
  f.rec<TID>().MSGNUMBER = number;
  return UppDat(s_, kTID, kUppAppend, kReport);
}

void TempImportFiles::flush() {
  // Once the files are closed nothing is flushed, and sinceFlush_ keeps its count.
  if (!open_) return;
  for (int n : kTempFiles) {
    StoreFile& f = *s_.file(n);
    // flush() ends stream mode; the rest of the reading phase streams again.
    f.flush();
    f.stream();
  }
  sinceFlush_ = 0;
}

bool TempImportFiles::buildKeys() {
  // The flush brings the streamed appends to disk before the keys are built. Only NHR and TID get
  // keys here; CCT gets none.
  flush();
  const std::pair<int, const char*> builds[] = {{kNHR, t::kNewHrKeyBuildTitle},
                                                {kTID, t::kTempIdKeyBuildTitle}};
  for (const auto& [n, title] : builds) {
    StoreFile& f = *s_.file(n);
    if (buildKeysDroppingDuplicates(f) != kStoreOk) {
      s_.message(f.errorText() + t::kLineBreak + t::kMessagesNotImported, title);
      return false;
    }
  }
  return true;
}

// ---- Imported-message log.

void ImportedLog::open() {
  // A second open() while open keeps the file as it is; close() likewise returns at once when
  // closed.
  if (open_) return;
  OP_CLOSE(s_, kOpOpenShared, {kIMP});
  open_ = true;
}

void ImportedLog::close() {
  if (!open_) return;
  OP_CLOSE(s_, kOpClose, {kIMP});
  open_ = false;
}

bool ImportedLog::contains(uint32_t database, uint32_t msgNumber) {
  StoreFile& f = *s_.file(kIMP);
  f.clear();
  f.rec<IMP>().FORUMNUMBER = database;
  f.rec<IMP>().MSGNUMBER = msgNumber;
  // Any result other than kStoreOk, errors included, counts as not imported.
  return f.get(IMP::IDKEY) == kStoreOk;
}

bool ImportedLog::note(uint32_t database, uint32_t msgNumber, bool reimport, int mode) {
  // With re-import a record already present is kept and counts as success. kUppAdd then adds the
  // new record, whereas without re-import kUppAppend appends it and leaves the key to
  // rebuildKey().
  if (reimport && contains(database, msgNumber)) return true;
  StoreFile& f = *s_.file(kIMP);
  f.clear();
  f.rec<IMP>().FORUMNUMBER = database;
  f.rec<IMP>().MSGNUMBER = msgNumber;
  return UppDat(s_, kIMP, reimport ? kUppAdd : kUppAppend, mode);
}

bool ImportedLog::rebuildKey(const std::function<void(const std::string&)>& progress) {
  if (progress) progress(t::kBuildingSaveFileIndex);
  StoreFile& f = *s_.file(kIMP);
  // Duplicate records of the log are dropped so that its key can be built.
  if (buildKeysDroppingDuplicates(f) == kStoreOk) return true;
  s_.message(f.errorText() + t::kLineBreak + t::kSaveFileNotBuilt, t::kKeyBuildErrorTitle);
  return false;
}

// ---- Run counter.

bool RunCounter::take() {
  // A second take() while the counter is held keeps the value already taken.
  if (active_) return true;
  OP_CLOSE(s_, kOpOpenShared, {kControl});
  StoreFile& ctl = *s_.file(kControl);
  // The file lock comes first. The record is read, or created, and held only under that lock, and
  // when any of these steps fails the lock is given up again.
  int code = ctl.lock(kLockSeconds);
  if (code == kStoreOk) {
    ctl.clear();
    ctl.rec<Control>().ID = kCounterRecord;
    code = ctl.get(Control::IdKey);
    // A missing counter record is created at kFirstIdentifier, so the first run draws from 250000.
    if (code == kRecordNotFound) {
      ctl.clear();
      ctl.rec<Control>().ID = kCounterRecord;
      ctl.rec<Control>().NEXTNUMBER = kFirstIdentifier;
      code = ctl.add();
    }
    if (code == kStoreOk) code = ctl.hold(kHoldSeconds);
    if (code != kStoreOk) ctl.unlock();
  }
  // Every failure, whether of the lock, the read, the add or the hold, ends here: Control is
  // closed and the missing access is reported.
  if (code != kStoreOk) {
    OP_CLOSE(s_, kOpClose, {kControl});
    s_.message(t::kNoControlAccess, t::kImportWarningTitle);
    return false;
  }
  const uint32_t stored = ctl.rec<Control>().NEXTNUMBER;
  // A stored number below the first identifier, for example 12, is raised to 250000; a stored
  // 260123 is taken as it is.
  value_ = std::max(stored, kFirstIdentifier);
  active_ = true;
  return true;
}

bool RunCounter::writeBack() {
  // Without a successful take() there is nothing to write, and the call counts as success.
  if (!active_) return true;
  StoreFile& ctl = *s_.file(kControl);
  ctl.clear();
  ctl.rec<Control>().ID = kCounterRecord;
  // The record is read again and held before it is updated. A failure of either step shows the
  // store's text, and release() runs in both cases, so lock and hold always end here.
  bool ok = ctl.get(Control::IdKey) == kStoreOk && ctl.hold(kHoldSeconds) == kStoreOk;
  if (ok) {
    // Never lower: a number handed out must not be handed out again.
    const uint32_t stored = ctl.rec<Control>().NEXTNUMBER;
    // With 260500 stored and value_ at 260400, the stored 260500 stays.
    ctl.rec<Control>().NEXTNUMBER = std::max(stored, value_);
    ok = UppDat(s_, kControl, kUppUpdate, kReport);
  } else {
    s_.message(ctl.errorText() + t::kLineBreak + t::kNoControlAccess, t::kImportWarningTitle);
  }
  release();
  return ok;
}

void RunCounter::release() {
  // The record hold is released before the file is unlocked, and Control is then closed; nothing
  // happens unless take() succeeded.
  if (!active_) return;
  StoreFile& ctl = *s_.file(kControl);
  ctl.release();
  ctl.unlock();
  OP_CLOSE(s_, kOpClose, {kControl});
  active_ = false;
}

}  // namespace qv
