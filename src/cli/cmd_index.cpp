// quorvane index: the indexing recommendation, then a partial or full indexing run.
#include <unistd.h>

#include <algorithm>
#include <iomanip>
#include <iostream>

#include "cli/cli.h"
#include "cli/session_open.h"
#include "databases/databases.h"
#include "storage/config.h"
#include "storage/session.h"
#include "wordindex/indexer.h"

namespace qv::cli {

namespace {

// The width in cells of the progress bar that is redrawn on a terminal.
constexpr int kBarWidth = 30;

}  // namespace

int cmdIndex(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db;
  // "index" takes only --db, --full and --yes. Anything left over is a usage error.
  bool hasDb = takeOption(args, "db", db);
  bool full = takeFlag(args, "full");
  bool yes = takeFlag(args, "yes");
  if (!args.empty()) {
    return usageError(ctx, "index");
  }
  OpenedArchive archive(ctx);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;

  IndexingWindow window(s);
  if (!window.open(false)) return 1;
  ctx.out << window.title().substr(1) << ": " << adviceText(window.advice()) << "\n";
  // With no advice the run is skipped, unless --full asks for one. Advice of full indexing
  // upgrades a partial request.
  if (window.advice() == kAdviceNone && !full) return 0;
  if (window.advice() == kAdviceFull) full = true;
  // The run asks before it deletes an index that holds messages.
  if (yes) archive.runtime.answer(kButtonYes);
  window.start(full);
  int shown = -1;
  // A bar redrawn in place is for a terminal; a log gets each status once.
  const bool terminal = &ctx.err == &std::cerr && ::isatty(STDERR_FILENO);
  std::string status;
  while (window.tick()) {
    // The percentage is clamped to 0..100 so the bar's cell counts stay within kBarWidth.
    int p = std::clamp(window.run()->percent(), 0, 100);
    if (!terminal) {
      // On a log or pipe, each status is written once when it changes. No bar is drawn there, and
      // shown stays -1.
      if (window.run()->status() != status) {
        status = window.run()->status();
        ctx.err << status << "\n";
      }
      continue;
    }
    if (p != shown) {
      const int filled = p * kBarWidth / 100;
      ctx.err << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] "
              << p << "% " << std::left << std::setw(40) << window.run()->status() << std::flush;
      shown = p;
    }
  }
  // The bar's line is ended only if a bar was drawn.
  if (shown >= 0) ctx.err << "\n";
  IndexRun& run = *window.run();
  switch (run.result()) {
    case IndexRun::kDone:
      // The first count comes from this run. The second is the total recorded in the index
      // bookkeeping.
      ctx.out << (full ? "full" : "partial") << " indexing: " << run.indexedThisRun()
              << " messages read, " << window.bookkeeping().recsLastTime << " indexed in all\n";
      return 0;
    case IndexRun::kCancelled:
      // Cancellation sends the user to --yes, which pre-answers the question asked before an index
      // holding messages is deleted.
      ctx.err << "quorvane: indexing cancelled (give --yes to replace the existing index)\n";
      return 1;
    default:
      ctx.err << "quorvane: indexing failed\n";
      return 1;
  }
}

}  // namespace qv::cli
