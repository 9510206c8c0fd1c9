// The check of every file of an archive for damage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/session.h"

namespace qv {

struct ArchiveFault {
  std::string file;  // the path of the file (or directory) at fault
  std::string text;  // what is wrong with it
  // The identifier check (quorvane check-ids, the rebuild) repairs it; no data is lost.
  bool repairable = false;
};

struct ArchiveCheckResult {
  int filesChecked = 0;
  int databasesChecked = 0;
  std::vector<ArchiveFault> faults;
};

// Reads every file of the archive, or with `onlyDb` set only the system files and that
// database's files, without changing anything: each file is opened read-only and examined
// (SQLite's integrity check, record lengths, every key against the records), every file a
// database of its type must have is looked for, texts without a header and headers without
// a text are counted, and the identifier counter must lie above every identifier in use.
// `progress` gets one line per database. The session's files are closed first and its
// current database is the same afterwards.
ArchiveCheckResult CheckArchive(Session& s, uint32_t onlyDb,
                                const std::function<void(const std::string&)>& progress = {});

}  // namespace qv
