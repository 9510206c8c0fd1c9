// Runs the command-line tool in-process on an archive and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace qv::test {

struct CliRun {
  int status = 0;
  std::string out, err;
};

// `quorvane --archive ARCHIVE ARGS...`; every question is answered no.
inline CliRun runCli(const std::string& archive, std::vector<std::string> args) {
  args.insert(args.begin(), {"--archive", archive});
  std::ostringstream out, err;
  CliRun r;
  r.status = cli::run(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace qv::test
