// quorvane rebuild: the structure test and rebuild of the database list.
#include "cli/cli.h"
#include "cli/session_open.h"
#include "databases/databases.h"

namespace qv::cli {

int cmdRebuild(Context& ctx, const Args& args) {
  if (!args.empty()) {
    return usageError(ctx, "rebuild");
  }
  HeadlessRuntime runtime(&ctx.err);
  std::unique_ptr<Session> s = openSession(ctx, runtime);
  if (!s) return 1;
  {
    // Progress lines are written as the rebuild goes; damage lines follow after it ends.
    RebuildResult r =
        RebuildDatabaseList(*s, [&](const std::string& line) { ctx.out << line << "\n"; });
    for (const std::string& line : r.damage) ctx.out << line << "\n";
    ctx.out << r.checked << " listed databases checked, " << r.removed << " removed from the list, "
            << r.attached << " directories attached; see " << s->archiveRoot << "/CFG/TestDB.Txt\n";
    // The summary is printed even when the rebuild did not finish.
    if (!r.done) {
      ctx.err << "quorvane: " << r.error << "\n";
      return 1;
    }
    return 0;
  }
}

}  // namespace qv::cli
