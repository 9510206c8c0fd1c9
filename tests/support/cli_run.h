// Runs the command-line tool in-process and keeps what it printed.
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

// `quorvane ARGS...`. `input` holds the answers to the tool's questions; without it every
// question is answered no.
inline CliRun runCliArgs(const std::vector<std::string>& args, const std::string* input = nullptr) {
  std::ostringstream out, err;
  std::istringstream in(input ? *input : std::string());
  CliRun r;
  r.status = cli::run(args, out, err, input ? &in : nullptr);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// `quorvane --archive ARCHIVE ARGS...`.
inline CliRun runCli(const std::string& archive, std::vector<std::string> args,
                     const std::string* input = nullptr) {
  args.insert(args.begin(), {"--archive", archive});
  return runCliArgs(args, input);
}

}  // namespace qv::test
