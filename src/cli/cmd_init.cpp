// quorvane init: creates the archive root's CFG directory and the control file, and gives the
// configuration what the windowed program's start-up gives it.
#include <filesystem>

#include "app/frame.h"
#include "cli/cli.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"

namespace qv::cli {

int cmdInit(Context& ctx, const Args& args) {
  if (!args.empty()) {
    return usageError(ctx, "init");
  }
  HeadlessRuntime runtime(&ctx.err);
  Session s(ctx.archive, runtime);
  std::error_code ec;
  const bool controlExisted =
      std::filesystem::exists(std::filesystem::path(s.archiveRoot) / "CFG" / "IDX008.TPS", ec);
  std::string error;
  if (initArchive(s, error) != 0) {
    ctx.err << "quorvane: " << error << "\n";
    return 1;
  }
  // The version stored here is what keeps the first windowed start from taking the new
  // control file for one of an older version.
  if (!prepareArchiveConfiguration(s, controlExisted)) {
    ctx.err << "quorvane: the configuration could not be saved\n";
    return 1;
  }
  ctx.out << "Archive ready in " << s.archiveRoot << "\n";
  return 0;
}

}  // namespace qv::cli
