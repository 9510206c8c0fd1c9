// quorvane merge: copies every message of one database into another of the same kind.
#include <string>

#include "cli/cli.h"
#include "cli/session_open.h"
#include "import/merge.h"
#include "storage/text.h"

namespace qv::cli {

int cmdMerge(Context& ctx, const Args& argsIn) {
  // Options are taken out of this copy; anything left over is refused.
  Args args = argsIn;
  std::string from, into;
  const bool yes = takeFlag(args, "yes");
  // Both --from and --into are required; --yes is the only optional flag.
  if (!takeOption(args, "from", from) || !takeOption(args, "into", into) || !args.empty())
    return usageError(ctx, "merge");
  OpenedArchive a(ctx);
  if (!a.session) return 1;
  Session& s = *a.session;
  MergeRequest req;
  req.sourceId = resolveDatabase(ctx, s, from);
  if (!req.sourceId) return 1;
  req.targetId = resolveDatabase(ctx, s, into);
  if (!req.targetId) return 1;
  // A non-empty text is the reason the two databases cannot be merged.
  if (std::string problem = CheckMergeRequest(s, req); !problem.empty()) {
    ctx.err << "quorvane: " << cp1252ToUtf8(problem) << "\n";
    return 1;
  }
  if (!yes) {
    ctx.err << "Merge database " << req.sourceId << " (" << cp1252ToUtf8(req.sourceName)
            << ") into database " << req.targetId << " (" << cp1252ToUtf8(req.targetName)
            << ")? [y/N] ";
    std::string answer;
    // No input stream, end of input or any answer other than y, Y or yes counts as no, with exit
    // 3.
    if (!ctx.in || !std::getline(*ctx.in, answer) ||
        (answer != "y" && answer != "Y" && answer != "yes")) {
      ctx.err << "\nquorvane: nothing merged\n";
      return 3;
    }
  }
  DatabaseMerge merge(s, req);
  std::string shown;
  // Runs in batches of 200 until step returns false; a status line is printed only when it
  // changes.
  while (merge.step(200)) {
    if (merge.status() != shown) {
      shown = merge.status();
      ctx.err << shown << "\n";
    }
  }
  // The counts are printed even when the merge failed.
  ctx.out << "Existing messages in database: " << merge.existing() << "\n"
          << "Messages skipped: " << merge.skipped() << "\n"
          << "Messages converted: " << merge.converted() << "\n"
          << "New messages imported: " << merge.posted() << "\n";
  if (merge.failed()) {
    ctx.err << "quorvane: the merge stopped"
            << (merge.error().empty() ? std::string() : ": " + cp1252ToUtf8(merge.error()))
            << "\n";
    return 1;
  }
  ctx.out << merge.status() << "\n";
  return 0;
}

}  // namespace qv::cli
