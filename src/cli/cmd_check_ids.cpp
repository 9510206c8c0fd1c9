// quorvane check-ids: sets the identifier counter above the highest identifier in use.
#include <filesystem>

#include "cli/cli.h"
#include "runtime/headless_runtime.h"
#include "storage/control.h"

namespace qv::cli {

// Takes no arguments; any argument gets the usage error and its exit status 2.
int cmdCheckIds(Context& ctx, const Args& args) {
  if (!args.empty()) {
    return usageError(ctx, "check-ids");
  }
  HeadlessRuntime runtime(&ctx.err);
  Session s(ctx.archive, runtime);
  // A CFG directory under the archive root is what makes it an archive here; without one the
  // counter is left untouched and the status is 1.
  if (!std::filesystem::is_directory(s.archiveRoot + "/CFG")) {
    ctx.err << "quorvane: no archive in " << s.archiveRoot << " (run 'quorvane init' there)\n";
    return 1;
  }
  IdCheckResult r = CheckHighestId(s, [&](const std::string& line) { ctx.out << line << "\n"; });
  // r.done false means the check stopped before the counter was set; r.error says why.
  if (!r.done) {
    ctx.err << "quorvane: the identifier check did not finish: " << r.error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace qv::cli
