// Newsgroup redirection: the entries of the database list that send a newsgroup's messages
// into another newsgroup database (the target), where the group becomes a section.
//
// What each step leaves behind:
// - a target has FOR:TARGETNG 1 from its first redirection on, and keeps it: its sections then
//   stand for newsgroups, which the browses show in their Section column;
// - a redirected group has FOR:REDIRNOW (the import's lookup follows it) and FOR:REDIRBEFORE
//   (the last target it had) set to the target;
// - once its stored messages are in the target, its directory is removed and FOR:NODIR set to
//   1; the entry stays so that the lookup still knows the name. The selection list and the
//   identifier check skip such entries;
// - chains are refused: a target cannot be redirected, and a group others are redirected to
//   cannot become redirected, because the lookup does not follow a chain;
// - undoing a redirection clears FOR:REDIRNOW and, for a group without a directory, creates
//   its empty files again (FOR:NODIR 0), so that later imports file into it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/session.h"

namespace qv {

struct NewsgroupEntry {
  uint32_t id = 0;
  std::string name;
  uint32_t redirNow = 0, redirBefore = 0;
  bool target = false;  // FOR:TARGETNG
  bool noDir = false;   // FOR:NODIR
};

// Every newsgroup database of the list, in identifier order.
std::vector<NewsgroupEntry> ListNewsgroups(Session& s);

// Redirects newsgroup `group` into newsgroup `target` (both marked). False with `error` when
// the request is refused or a record could not be written.
bool SetRedirection(Session& s, uint32_t group, uint32_t target, std::string& error);

// Removes the directory of redirected group `group` and sets its FOR:NODIR. Call only once its
// messages are in the target.
bool PurgeRedirectedGroup(Session& s, uint32_t group, std::string& error);

// Undoes the redirection of `group` for future imports.
bool ClearRedirection(Session& s, uint32_t group, std::string& error);

}  // namespace qv
