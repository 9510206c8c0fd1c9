// quorvane merge-persons: merges the persons of a database that share one address, as the
// duplicate person window does.
#include "cli/maintenance_common.h"
#include "maintenance/maintenance_windows.h"
#include "storage/session.h"

namespace qv::cli {

namespace {

constexpr const char* kUsage = "usage: quorvane [--archive DIR] merge-persons [--db DB]\n";

int cmdMergePersons(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db;
  const bool hasDb = takeOption(args, "db", db);
  if (!args.empty()) {
    ctx.err << kUsage;
    return kExitUsage;
  }
  HeadlessRuntime runtime(&ctx.err);
  std::unique_ptr<Session> session = openSession(ctx, runtime);
  if (!session) return kExitRefused;
  Session& s = *session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return kExitRefused;
  DuplicatesWindow window(s);
  if (window.start() != StartResult::kStarted) return kExitRefused;
  tickWithProgress(ctx, *window.run(), [&] { return window.tick(); });
  const auto labels = window.countLabels();
  const auto values = window.countValues();
  for (size_t i = 0; i < labels.size(); ++i) ctx.out << labels[i] << ": " << values[i] << "\n";
  return maintenanceExit(ctx, *window.run(), "person merging");
}

const CommandRegistration kRegistered({"merge-persons", "merge-persons [--db DB]",
                                       cmdMergePersons});

}  // namespace

}  // namespace qv::cli
