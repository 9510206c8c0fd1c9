// What the count, purge, dedup and merge-persons commands share: the database option, the
// progress bar and the exit status of a maintenance run.
#pragma once

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <string>

#include "cli/cli.h"
#include "cli/session_open.h"
#include "maintenance/maintenance_run.h"

namespace qv::cli {

// Exit statuses of the maintenance commands.
enum MaintenanceExit : int {
  kExitDone = 0,
  kExitRefused = 1,
  kExitUsage = 2,
  kExitInterrupted = 3
};

// Ticks `tick` until it returns false, drawing a progress bar of `run` on ctx.err.
template <class Tick>
void tickWithProgress(Context& ctx, const MaintenanceRun& run, Tick tick) {
  constexpr int kBarWidth = 30;
  int shown = -1;
  std::string line;
  while (tick()) {
    const int p = std::clamp(run.percent(), 0, 100);
    if (p == shown && run.progress() == line) continue;
    shown = p;
    line = run.progress();
    const int filled = p * kBarWidth / 100;
    ctx.err << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] "
            << std::setw(3) << p << "% " << std::left << std::setw(45) << line << std::right
            << std::flush;
  }
  if (shown >= 0) ctx.err << "\n";
}

// The exit status of an ended run, after its message on ctx.err.
inline int maintenanceExit(Context& ctx, const MaintenanceRun& run, const char* what) {
  switch (run.result()) {
    case MaintenanceRun::kDone:
      return kExitDone;
    case MaintenanceRun::kStopped:
      ctx.err << "quorvane: " << what << " interrupted; what was done is kept\n";
      return kExitInterrupted;
    default:
      ctx.err << "quorvane: " << what << " failed; nothing of the failed batch was kept\n";
      return kExitRefused;
  }
}

}  // namespace qv::cli
