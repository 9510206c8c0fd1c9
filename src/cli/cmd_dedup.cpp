// quorvane dedup: rounds the mail times of a mail database to the minute and marks all but
// one copy of each duplicate mail for deletion (the first steps of every mail purge).
#include "cli/maintenance_common.h"
#include "maintenance/purge_run.h"
#include "storage/session.h"

namespace qv::cli {

int cmdDedup(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db;
  const bool hasDb = takeOption(args, "db", db);
  if (!args.empty()) {
    return usageError(ctx, "dedup");
  }
  OpenedArchive archive(ctx);
  if (!archive.session) return kExitRefused;
  Session& s = *archive.session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return kExitRefused;
  if (s.dbType != kDbMail) {
    ctx.err << "quorvane: duplicate mail elimination works on mail databases only\n";
    return kExitRefused;
  }
  PurgeOptions options;
  options.duplicatesOnly = true;
  PurgeRun run(s, options);
  tickWithProgress(ctx, run, [&] { return run.tick(); });
  ctx.out << "Duplicate candidates: " << run.duplicates().candidates().size() << "\n"
          << "Marked for deletion: " << run.duplicatesMarked() << "\n";
  return maintenanceExit(ctx, run, "duplicate elimination");
}

}  // namespace qv::cli
