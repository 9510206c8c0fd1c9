// Redirecting newsgroups into a target newsgroup database: the redirection is noted, the
// messages each group already holds are merged into the target, then its directory removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "storage/session.h"

namespace qv {

// Redirects `group` into `target`. The steps are ordered so that a run stopped anywhere can
// simply be repeated: the redirection is written first, the merge skips what the target
// already holds, and the group's files are removed only after its merge has finished. False
// with `error` when any step failed; the group then keeps its directory.
bool RedirectNewsgroup(Session& s, uint32_t group, uint32_t target, std::string& error,
                       const std::function<void(const std::string&)>& progress = {});

}  // namespace qv
