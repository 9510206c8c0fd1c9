// Newsgroup redirection.
#include "databases/redirection.h"

#include "databases/databases.h"
#include "storage/catalogue.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"

namespace qv {
namespace {

// Changes the list entry of `id` through `edit`; false with `error` when it is missing or
// could not be written.
template <class Edit>
bool editEntry(Session& s, uint32_t id, std::string& error, Edit edit) {
  // Opens the database list shared and closes it at the end on both the success and the failure
  // path, so each edit is one complete open, hold, write and close.
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& f = *s.file(kForums);
  // The buffer is cleared so that only the ID is set when HoldRec looks the entry up through
  // Forums::ForumKey.
  f.clear();
  f.rec<Forums>().ID = id;
  bool ok = HoldRec(s, kForums, Forums::ForumKey, true, {});
  if (ok) {
    // The edit changes the record as it was read, so fields the lambda does not touch are written
    // back with their stored values.
    edit(f.rec<Forums>());
    ok = UppDat(s, kForums, kUppUpdate, kReport);
  }
  OP_CLOSE(s, kOpClose, {kForums});
  if (!ok) error = "The list entry of database " + std::to_string(id) + " could not be changed";
  return ok;
}

// Linear search that returns a pointer into `all`, so the result is usable only while that vector
// lives.
const NewsgroupEntry* entryOf(const std::vector<NewsgroupEntry>& all, uint32_t id) {
  for (const NewsgroupEntry& e : all)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

std::vector<NewsgroupEntry> ListNewsgroups(Session& s) {
  std::vector<NewsgroupEntry> out;
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& f = *s.file(kForums);
  f.set(Forums::ForumKey);
  while (f.next() == kStoreOk) {
    const Forums& r = f.rec<Forums>();
    // Entries of other database types are dropped here, so entryOf later finds no match for their
    // ids.
    if (r.TYPE != kDbNewsgroup) continue;
    out.push_back({r.ID, trimmed(r.DESCRIPTION), r.REDIRNOW, r.REDIRBEFORE, r.TARGETNG == 1,
                   r.NODIR == 1});
  }
  OP_CLOSE(s, kOpClose, {kForums});
  return out;
}

bool SetRedirection(Session& s, uint32_t group, uint32_t target, std::string& error) {
  // All checks below use this one snapshot, taken before any entry is changed.
  const std::vector<NewsgroupEntry> all = ListNewsgroups(s);
  const NewsgroupEntry* g = entryOf(all, group);
  const NewsgroupEntry* t = entryOf(all, target);
  // A missing entry also covers an id that belongs to a database of another type.
  if (!g || !t) {
    error = "Only newsgroup databases can be redirected, and only into a newsgroup database";
    return false;
  }
  if (group == target) {
    error = "A newsgroup cannot be redirected into itself";
    return false;
  }
  // The target must not itself point elsewhere or have lost its directory, because the lookup does
  // not follow a chain.
  if (t->redirNow != 0 || t->noDir) {
    error = "'" + t->name + "' is itself redirected and cannot take other newsgroups";
    return false;
  }
  // For example, if group 7 points at 5, then 5 cannot be redirected into 9.
  for (const NewsgroupEntry& e : all) {
    if (e.redirNow == group) {
      error = "Newsgroups are redirected into '" + g->name + "': it cannot be redirected";
      return false;
    }
  }
  // Redirecting again into the same target passes this check and only writes the same values
  // again.
  if (g->redirNow != 0 && g->redirNow != target) {
    error = "'" + g->name + "' is already redirected; undo that redirection first";
    return false;
  }
  // The target first: a group never points at a database that does not know it is a target.
  if (!editEntry(s, target, error, [](Forums& r) { r.TARGETNG = 1; })) return false;
  // REDIRBEFORE gets the target as well and keeps it after ClearRedirection zeroes REDIRNOW.
  return editEntry(s, group, error, [&](Forums& r) {
    r.REDIRNOW = target;
    r.REDIRBEFORE = target;
  });
}

bool PurgeRedirectedGroup(Session& s, uint32_t group, std::string& error) {
  const std::vector<NewsgroupEntry> all = ListNewsgroups(s);
  const NewsgroupEntry* g = entryOf(all, group);
  if (!g || g->redirNow == 0) {
    error = "Only a redirected newsgroup can lose its directory";
    return false;
  }
  if (g->noDir) return true;
  // removeDatabaseDirectory takes only the session, so SelectDatabase has to make this group
  // current first.
  if (!SelectDatabase(s, group) || !removeDatabaseDirectory(s)) {
    error = "Files of '" + g->name + "' stayed in place";
    return false;
  }
  // NODIR is set only after the directory is gone, so a failed removal leaves the flag at 0.
  return editEntry(s, group, error, [](Forums& r) { r.NODIR = 1; });
}

bool ClearRedirection(Session& s, uint32_t group, std::string& error) {
  const std::vector<NewsgroupEntry> all = ListNewsgroups(s);
  const NewsgroupEntry* g = entryOf(all, group);
  if (!g || g->redirNow == 0) {
    error = "That newsgroup is not redirected";
    return false;
  }
  if (g->noDir) {
    // Its files first, so that the entry never names a directory that is not there.
    if (!SelectDatabase(s, group)) {
      error = "The database list has no database " + std::to_string(group);
      return false;
    }
    // The directory path is built from the session's top directory and the directory name that
    // SelectDatabase set.
    ExistPath(s, 3, 0, true, {}, s.dbTopDir + "/" + s.dbDirName);
    UpdREF(s, kReport);
    createDatabaseFiles(s, kDbNewsgroup);
    // The files opened while creating are closed before the list entry is edited.
    s.closeAllFiles();
  }
  // REDIRBEFORE is left unchanged, so the last target stays recorded.
  return editEntry(s, group, error, [](Forums& r) {
    r.REDIRNOW = 0;
    r.NODIR = 0;
  });
}

}  // namespace qv
