// Message browse benchmark: opening the browse, jumping to the last page and locating a date
// on a generated forum database.
//
// browse_bench [--quick] [--messages N] [--dir DIR] [--keep]
//
// Generates N message headers (default 1,000,000; --quick 100,000) over N/10 threads, 20
// sections and 1000 persons, then prints the time and the records read of each step, as the
// median of 5 runs. The figures are for reading; only a failing step ends the run with exit
// status 1.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browse/message_browse.h"
#include "databases/databases.h"
#include "forum_data.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/session.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace qv {
namespace {

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "browse_bench: %s\n", text.c_str());
  std::exit(1);
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int run(int argc, char** argv) {
  uint32_t messages = 1000000;
  std::string dir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick")
      messages = 100000;
    else if (a == "--messages" && i + 1 < argc)
      messages = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--keep")
      keep = true;
    else
      die("usage: browse_bench [--quick] [--messages N] [--dir DIR] [--keep]");
  }
  if (messages < 1000) die("--messages takes at least 1000");
  if (dir.empty())
    dir = (fs::temp_directory_path() / ("qv_browse_bench_" + std::to_string(getpid()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  HeadlessRuntime runtime;
  runtime.setThrowOnStop(true);
  Session s(dir, runtime);
  std::string error;
  if (initArchive(s, error)) die(error);
  AutoPath(s, 1);
  WSVars(s, 1);
  AddForumDatabase add(s);
  if (!add.save("Bench Forum")) die("cannot add the database");
  SelectDatabase(s, add.lastId());

  auto t0 = Clock::now();
  if (!bench::generateForum(s, messages)) die("generating the database failed");
  std::printf("browse_bench (%s): %u messages generated in %.1f s\n", QV_BUILD_TYPE, messages,
              msSince(t0) / 1000);

  struct Step {
    const char* name;
    std::vector<double> ms;
    uint64_t reads = 0;
  };
  Step steps[3] = {{"open the browse", {}, 0}, {"jump to the last page", {}, 0},
                   {"locate a date", {}, 0}};
  const int32_t middleDay = static_cast<int32_t>(70000 + messages / 2 / 500);
  for (int round = 0; round < 5; ++round) {
    MessageBrowse browse(s);
    std::function<void()> actions[3] = {
        [&] {
          if (!browse.open(30)) die("the browse did not open");
        },
        [&] { browse.last(); },
        [&] { browse.locateDate(middleDay); },
    };
    for (int i = 0; i < 3; ++i) {
      const uint64_t before = browse.recordsRead();
      auto t = Clock::now();
      actions[i]();
      steps[i].ms.push_back(msSince(t));
      steps[i].reads = browse.recordsRead() - before;
    }
    if (browse.lines().empty() || browse.current()->date != middleDay)
      die("the date locator did not reach the day");
    browse.close();
  }
  for (Step& st : steps) {
    std::sort(st.ms.begin(), st.ms.end());
    std::printf("  %-22s %8.2f ms (median of 5), %llu records read\n", st.name, st.ms[2],
                static_cast<unsigned long long>(st.reads));
  }
  s.closeAllFiles();
  if (!keep) fs::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  try {
    return qv::run(argc, argv);
  } catch (const qv::FatalStop& stop) {
    std::fprintf(stderr, "browse_bench: %s\n", stop.text.c_str());
    return 1;
  }
}
