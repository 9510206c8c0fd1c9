// Redirecting newsgroups.
#include "import/redirect_newsgroups.h"

#include "databases/redirection.h"
#include "import/merge.h"

namespace qv {

bool RedirectNewsgroup(Session& s, uint32_t group, uint32_t target, std::string& error,
                       const std::function<void(const std::string&)>& progress) {
  if (!SetRedirection(s, group, target, error)) return false;
  // A group whose entry already has noDir set was merged and purged by an earlier run, so once the
  // redirection is noted again there is nothing left to do.
  for (const NewsgroupEntry& e : ListNewsgroups(s))
    if (e.id == group && e.noDir) return true;  // merged and purged before
  // All files are closed before the merge and again after it, so the merge and then the purge each
  // open what they need themselves.
  s.closeAllFiles();
  MergeRequest req;
  req.sourceId = group;
  req.targetId = target;
  {
    DatabaseMerge merge(s, req);
    std::string shown;
    // The merge goes in steps of 200, and progress is called only when the status text changes.
    while (merge.step(200)) {
      if (progress && merge.status() != shown) progress(shown = merge.status());
    }
    if (merge.failed()) {
      error = merge.error().empty() ? "The merge into the target stopped" : merge.error();
      return false;
    }
  }
  s.closeAllFiles();
  return PurgeRedirectedGroup(s, group, error);
}

}  // namespace qv
