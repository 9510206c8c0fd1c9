// quorvane count: brings the message counts of a database up to date, as the maintenance
// window's count mode does.
#include "cli/maintenance_common.h"
#include "maintenance/maintenance_windows.h"
#include "storage/session.h"

namespace qv::cli {

int cmdCount(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db;
  const bool hasDb = takeOption(args, "db", db);
  if (!args.empty()) {
    return usageError(ctx, "count");
  }
  OpenedArchive archive(ctx);
  if (!archive.session) return kExitRefused;
  Session& s = *archive.session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return kExitRefused;
  PurgeMess window(s, PurgeMess::kCount);
  if (window.start() != StartResult::kStarted) return kExitRefused;
  tickWithProgress(ctx, *window.run(), [&] { return window.tick(); });
  const auto labels = window.countLabels();
  const auto values = window.countValues();
  for (size_t i = 0; i < labels.size(); ++i) ctx.out << labels[i] << " " << values[i] << "\n";
  return maintenanceExit(ctx, *window.run(), "counting");
}

}  // namespace qv::cli
