// quorvane check: reads every file of the archive (or of one database) and reports damage.
#include "cli/cli.h"
#include "cli/session_open.h"
#include "databases/archive_check.h"

namespace qv::cli {

int cmdCheck(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db;
  const bool named = takeOption(args, "db", db);
  if (!args.empty()) return usageError(ctx, "check");
  // Read-only: nothing the check looks for is made anew on the way (a lost control file).
  OpenedArchive archive(ctx, SessionUse::kRead);
  if (!archive.session) return 1;
  Session* s = archive.session.get();
  uint32_t id = 0;
  if (named && !(id = resolveDatabase(ctx, *s, db))) return 1;
  ArchiveCheckResult r =
      CheckArchive(*s, id, [&](const std::string& line) { ctx.err << line << "\n"; });
  for (const ArchiveFault& f : r.faults) ctx.out << f.file << ": " << f.text << "\n";
  ctx.out << r.filesChecked << " files of " << r.databasesChecked << " database(s) checked, "
          << r.faults.size() << " fault(s) found\n";
  return r.faults.empty() ? 0 : 1;
}

}  // namespace qv::cli
