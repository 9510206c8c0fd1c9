// quorvane purge: deletes the messages marked Delete (and those of Delete threads, sections
// and partners), optionally marking aged threads first, then recounts; as the maintenance
// window's purge mode does.
#include <iostream>

#include "cli/maintenance_common.h"
#include "maintenance/maintenance_windows.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv::cli {

int cmdPurge(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db, weeks;
  const bool hasDb = takeOption(args, "db", db);
  const bool aged = takeOption(args, "aged-weeks", weeks);
  const bool yes = takeFlag(args, "yes");
  if (!args.empty() ||
      (aged && (weeks.empty() || weeks.find_first_not_of("0123456789") != std::string::npos))) {
    return usageError(ctx, "purge");
  }
  OpenedArchive archive(ctx);
  if (!archive.session) return kExitRefused;
  Session& s = *archive.session;
  HeadlessRuntime& runtime = archive.runtime;
  // 0 means the database option could not be resolved.
  const uint32_t id = selectDatabaseOption(ctx, s, hasDb, db);
  if (!id) return kExitRefused;
  PurgeMess window(s, PurgeMess::kPurge);
  window.agedThreads = aged;
  window.agedWeeks = weeks;
  // Status 2 is a database marked for deletion; starting the purge window then removes the whole
  // database instead of purging it.
  if (s.dbStatus == 2) {
    if (!yes) {
      ctx.err << "Database " << id << " (" << cp1252ToUtf8(s.dbDescription)
              << ") is marked for deletion. Remove it with all its messages? [y/N] ";
      std::string answer;
      if (!ctx.in || !std::getline(*ctx.in, answer) ||
          (answer != "y" && answer != "Y" && answer != "yes")) {
        ctx.err << "\nquorvane: nothing removed\n";
        return kExitRefused;
      }
    }
    // The confirmation start asks through the runtime is answered OK in advance, the user having
    // agreed above or given --yes.
    runtime.answer(kButtonOk);
    // Anything but kDatabaseRemoved means the database is still there.
    if (window.start() != StartResult::kDatabaseRemoved) {
      ctx.err << "quorvane: database " << id << " was not removed\n";
      return kExitRefused;
    }
    ctx.out << "Database " << id << " removed\n";
    return kExitDone;
  }
  // The ordinary purge runs in ticks with progress, then prints the window's counts.
  if (window.start() != StartResult::kStarted) return kExitRefused;
  tickWithProgress(ctx, *window.run(), [&] { return window.tick(); });
  const auto labels = window.countLabels();
  const auto values = window.countValues();
  for (size_t i = 0; i < labels.size(); ++i) ctx.out << labels[i] << ": " << values[i] << "\n";
  return maintenanceExit(ctx, *window.run(), "purging");
}

}  // namespace qv::cli
