// The word index status window without its controls.
#include "app/frame_windows.h"

#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "wordindex/index_files.h"

namespace qv {

// With no active database (dbId 0) no index is opened, so the lines say "not indexed"; the auto
// line depends only on the session's index type.
WordIndexStatus::WordIndexStatus(Session& s) : s_(s) {
  bool indexed = false;
  // Looking creates no index where there is none.
  if (s_.dbId != 0) {
    IndexFiles index;
    // An index that opens but holds no pairs counts as not indexed.
    indexed = index.open(s_, false) == IndexFiles::kOk && index.pairCount() > 0;
  }
  autoIndexing_ = s_.dbIndexType == 1;
  indexedLine_ = indexed ? "The database is word indexed" : "The database is not word indexed";
  autoLine_ = autoIndexing_ ? "Auto indexing (in Task Manager) is activated"
                            : "Auto indexing (in Task Manager) is deactivated";
  checkBoxText_ = autoIndexing_ ? " Deactivate auto word indexing (in Task Manager)"
                                : " Activate auto word indexing (in Task Manager)";
}

bool WordIndexStatus::ok(bool checked) {
  // An unchecked box or no active database changes nothing and counts as success.
  if (!checked || s_.dbId == 0) return true;
  OP_CLOSE(s_, kOpOpenShared, {kForums});
  StoreFile& forums = *s_.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = s_.dbId;
  bool done = HoldRec(s_, kForums, Forums::ForumKey, true, {});
  if (done) {
    // Only 1 becomes 0; any other stored value, 2 as much as 0, becomes 1.
    const uint8_t type = forums.rec<Forums>().INDEXTYPE == 1 ? 0 : 1;
    forums.rec<Forums>().INDEXTYPE = type;
    done = UppDat(s_, kForums, kUppUpdate, kReport);
    // The session's copy follows only a successful save, so it keeps matching the stored record.
    if (done) s_.dbIndexType = type;
  }
  // Reached after every hold or save outcome, so the file is closed even when either failed.
  OP_CLOSE(s_, kOpClose, {kForums});
  return done;
}

}  // namespace qv
