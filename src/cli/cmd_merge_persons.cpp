// quorvane merge-persons: merges the persons of a database that share one address, as the
// duplicate person window does.
#include "cli/maintenance_common.h"
#include "maintenance/maintenance_windows.h"
#include "storage/session.h"

namespace qv::cli {

int cmdMergePersons(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db;
  const bool hasDb = takeOption(args, "db", db);
  if (!args.empty()) {
    return usageError(ctx, "merge-persons");
  }
  OpenedArchive archive(ctx);
  if (!archive.session) return kExitRefused;
  Session& s = *archive.session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return kExitRefused;
  DuplicatesWindow window(s);
  if (window.start() != StartResult::kStarted) return kExitRefused;
  tickWithProgress(ctx, *window.run(), [&] { return window.tick(); });
  const auto labels = window.countLabels();
  const auto values = window.countValues();
  for (size_t i = 0; i < labels.size(); ++i) ctx.out << labels[i] << ": " << values[i] << "\n";
  return maintenanceExit(ctx, *window.run(), "person merging");
}

}  // namespace qv::cli
