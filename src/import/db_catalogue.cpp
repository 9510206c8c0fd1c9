// The database catalogue of an import run.
#include "import/db_catalogue.h"

#include <algorithm>
#include <filesystem>

#include "databases/databases.h"
#include "storage/control.h"
#include "storage/file_access.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// Names are compared on their first 100 characters with trailing blanks trimmed, and new entries
// are stored cut the same way.
constexpr size_t kNameWidth = 100;

std::string cutName(std::string_view name) {
  return std::string(trimRight(name.substr(0, std::min(name.size(), kNameWidth))));
}

// Directory names are "F" and the number, so 7 gives "F7".
std::string dirName(uint32_t n) {
  return "F" + std::to_string(n);
}

}  // namespace

DatabaseCatalogue::DatabaseCatalogue(Session& s) : s_(s) {}

// Free and load always succeed; an unknown code returns false.
bool DatabaseCatalogue::request(int code, std::string_view name) {
  switch (code) {
    case kFree:
      free();
      return true;
    case kRegister:
      return registerEntry(name);
    case kLoad:
      load();
      return true;
    case kTakeNext:
      return takeNext();
    case kDropUnreceived:
      return dropUnreceived();
    case kFind:
      return find(name);
    default:
      return false;
  }
}

void DatabaseCatalogue::free() {
  entries_.clear();
  byName_.clear();
  receiving_.clear();
  selected_.reset();
}

// Must run after any erase, because the map holds positions in entries_ and those shift.
void DatabaseCatalogue::reindex() {
  byName_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) byName_.emplace(entries_[i].descUpr, i);
}

// The name is cut and upper-cased the same way as descUpr, so lookups ignore case.
CatalogueEntry* DatabaseCatalogue::entryNamed(std::string_view name) {
  auto it = byName_.find(upper1252(cutName(name)));
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

const CatalogueEntry* DatabaseCatalogue::entryNamed(std::string_view name) const {
  auto it = byName_.find(upper1252(cutName(name)));
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

// Replaces the whole catalogue with the Forums records. byId keeps each record's own redirection
// so that chains can be detected below.
void DatabaseCatalogue::load() {
  free();
  OP_CLOSE(s_, kOpOpenShared, {kForums});
  StoreFile& forums = *s_.file(kForums);
  std::unordered_map<uint32_t, std::pair<std::string, uint32_t>> byId;  // name, its REDIRNOW
  uint32_t highestDir = 0;
  forums.set(-1);
  while (forums.next() == kStoreOk) {
    const Forums& r = forums.rec<Forums>();
    CatalogueEntry e;
    e.id = r.ID;
    e.description = trimmed(r.DESCRIPTION);
    e.descUpr = upper1252(e.description);
    e.redirectedTo = r.REDIRNOW;
    e.dirNumber = r.DIRNUMBER;
    e.newItem = false;
    e.allowImport = r.NOIMPORT == 0;
    e.forumType = r.TYPE;
    highestDir = std::max(highestDir, e.dirNumber);
    byId[e.id] = {e.description, +r.REDIRNOW};
    entries_.push_back(std::move(e));
  }
  OP_CLOSE(s_, kOpClose, {kForums});
  // One level only: with A redirected to B and B to nothing, A takes B's description; if B is
  // redirected or missing, A's redirection is cleared.
  for (CatalogueEntry& e : entries_) {
    if (e.redirectedTo == 0) continue;
    auto it = byId.find(e.redirectedTo);
    // A chain of redirections is not followed: the entry then keeps its imports.
    if (it == byId.end() || it->second.second != 0) {
      e.redirectedTo = 0;
      e.rtDesc.clear();
    } else {
      e.rtDesc = it->second.first;
    }
  }
  // New entries take directory numbers above the highest stored one; an empty file starts at 1.
  nextDir_ = highestDir + 1;
  reindex();
}

bool DatabaseCatalogue::find(std::string_view name) const {
  return entryNamed(name) != nullptr;
}

// An unknown name gets an entry in memory only, marked new; its Forums record is written later by
// registerEntry. An id of 0 returns found false.
TargetResult DatabaseCatalogue::lookup(NHR& nhr, uint8_t kind) {
  TargetResult out;
  const std::string name = trimmed(nhr.FOR_DESCRIPTION);
  CatalogueEntry* e = entryNamed(name);
  if (!e) {
    const uint32_t id = idSource_ ? idSource_() : NextNr(s_);
    if (id == 0) return out;
    CatalogueEntry n;
    n.id = id;
    n.description = cutName(name);
    n.descUpr = upper1252(n.description);
    // e is taken after push_back because the push may move the stored entries.
    n.dirNumber = nextDir_++;
    n.newItem = true;
    n.allowImport = true;
    n.forumType = kind == kDbNewsgroup ? kDbNewsgroup : kDbForum;
    entries_.push_back(std::move(n));
    byName_.emplace(entries_.back().descUpr, entries_.size() - 1);
    e = &entries_.back();
  }
  // The section fields take the newsgroup's own id and name even when it is redirected; only
  // INTERNAL and the result name the target.
  if (e->forumType == kDbNewsgroup) {
    // The newsgroup becomes a section of whichever database takes it.
    nhr.SECTIONNUMBER = e->id;
    setField(nhr.SEC_DESCRIPTION, e->description);
    if (e->redirectedTo > 0) {
      if (CatalogueEntry* target = entryNamed(e->rtDesc)) e = target;
    }
  }
  nhr.INTERNAL = e->id;
  out.found = true;
  out.id = e->id;
  out.allowImport = e->allowImport;
  out.forumType = e->forumType;
  // receiving_ holds one copy per id, in the order of first lookup, and only for entries that
  // allow imports.
  if (e->allowImport && std::none_of(receiving_.begin(), receiving_.end(),
                                     [&](const CatalogueEntry& r) { return r.id == e->id; }))
    receiving_.push_back(*e);
  return out;
}

bool DatabaseCatalogue::dropUnreceived() {
  // Walks backwards so that erasing does not skip the next entry; returns false when no entry is
  // left.
  for (size_t i = entries_.size(); i-- > 0;) {
    const uint32_t id = entries_[i].id;
    if (std::none_of(receiving_.begin(), receiving_.end(),
                     [&](const CatalogueEntry& r) { return r.id == id; }))
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  reindex();
  return !entries_.empty();
}

// Takes entries first in, first out. The queued copy may be stale, so it is refreshed from the
// catalogue by description.
bool DatabaseCatalogue::takeNext() {
  if (receiving_.empty()) return false;
  CatalogueEntry e = receiving_.front();
  receiving_.erase(receiving_.begin());
  // The catalogue's own entry knows whether it was registered meanwhile.
  if (const CatalogueEntry* current = entryNamed(e.description)) e = *current;
  select(e);
  return true;
}

// Writes a Forums record only for a new entry; if the write fails the entry stays new and is not
// selected.
bool DatabaseCatalogue::registerEntry(std::string_view name) {
  CatalogueEntry* e = entryNamed(name);
  if (!e) return false;
  if (e->newItem) {
    if (!addForumsRecord(*e)) return false;
    e->newItem = false;
    for (CatalogueEntry& r : receiving_)
      if (r.id == e->id) r.newItem = false;
  }
  select(*e);
  return true;
}

bool DatabaseCatalogue::addForumsRecord(CatalogueEntry& e) {
  OP_CLOSE(s_, kOpOpenShared, {kForums});
  StoreFile& forums = *s_.file(kForums);
  forums.clear();
  Forums& r = forums.rec<Forums>();
  r.ID = e.id;
  setField(r.DESCRIPTION, e.description);
  r.DIRNUMBER = e.dirNumber;
  r.TYPE = e.forumType;
  r.CREATED = s_.today();
  r.WORDLISTINDEXNEEDSUPDATE = 1;
  r.INDEXTYPE = 1;
  bool ok = UppDat(s_, kForums, kUppAdd, kReport);
  if (ok) {
    // The directory and its description file are made only when the directory is absent. dbDirName
    // is switched for UpdREF and restored after.
    const std::string dir = s_.dbTopDir + "/" + dirName(e.dirNumber);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      ExistPath(s_, 3, 0, true, {}, dir);
      const std::string previous = s_.dbDirName;
      s_.dbDirName = dirName(e.dirNumber);
      // The description file lets the structure test rebuild the list from the directories.
      ok = UpdREF(s_, kReport);
      s_.dbDirName = previous;
    }
  }
  OP_CLOSE(s_, kOpClose, {kForums});
  return ok;
}

// Makes the entry the session's current database.
void DatabaseCatalogue::select(const CatalogueEntry& e) {
  s_.dbDescription = e.description;
  s_.dbDirName = dirName(e.dirNumber);
  s_.dbId = e.id;
  s_.dbType = e.forumType;
  selected_ = e;
}

}  // namespace qv
