// Import benchmark: a generated mailbox imported end to end with the command-line tool.
//
// import_bench [--quick] [--messages N] [--dir DIR] [--tool PATH] [--format NAME]
// import_bench --messages N --mbox-only PATH    (writes the mailbox and stops; bench/peers.sh)
//
// Generates (fixed seed) a "From "-separated mailbox of 100,000 messages of about 2 KB (10,000
// with --quick): Re: chains with References, some quoted-printable bodies, some
// multipart/alternative with an HTML part, ISO-8859-1 encoded words in names and subjects.
// Then runs `quorvane init`, `quorvane db create` and `quorvane import --format "Generic Mail
// Type 2"` (or the format named by --format, e.g. "Internet Mail (MIME)") into a fresh archive,
// and prints messages and megabytes per second of the import beside the time of reading the
// same file once to /dev/null (the read floor), and the bytes on disk of the originals file
// when the format keeps originals.
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

const char* kWords[] = {"archive", "message", "forum",   "thread",  "modem",   "driver",
                        "printer", "update",  "version", "please",  "thanks",  "question",
                        "answer",  "problem", "install", "config",  "network", "server",
                        "reply",   "subject", "weekend", "meeting", "project", "release"};
const char* kNames[] = {"Ann Lee",   "Bob Marsh", "Carl Ode", "Dora Pike", "Eve Quinn",
                        "Fred Rowe", "Gina Sand", "Hal Tate", "Ida Vance", "Jon West"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string sentence(std::mt19937& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
  }
  return s;
}

// Writes the mailbox; returns its size in bytes.
uintmax_t generate(const std::string& path, uint32_t count) {
  std::mt19937 rng(19980105);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::string> subjects;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t from = rng() % 10;
    const bool encodedName = rng() % 8 == 0;
    const bool reply = n > 0 && rng() % 3 != 0;
    const uint32_t kind = rng() % 10;  // 0-1 multipart/alternative, 2-3 quoted-printable
    std::string subject = reply ? subjects[rng() % subjects.size()] : sentence(rng, 4);
    if (!reply) subjects.push_back(subject);
    if (subjects.size() > 500) subjects.erase(subjects.begin());
    std::string name = encodedName ? "=?ISO-8859-1?Q?J=F6rg_M=FCller?=" : kNames[from];
    int day = 1 + static_cast<int>(rng() % 28);
    int month = static_cast<int>(rng() % 12);
    int year = 1995 + static_cast<int>(rng() % 10);
    char date[64];
    std::snprintf(date, sizeof date, "%02d %s %d %02d:%02d:%02d +0100", day, kMonths[month], year,
                  static_cast<int>(rng() % 24), static_cast<int>(rng() % 60),
                  static_cast<int>(rng() % 60));
    out << "From user" << from << "@example.org Mon Jan  5 12:00:00 1998\n";
    out << "From: " << name << " <user" << from << "@example.org>\n";
    out << "To: list@example.org\n";
    out << "Date: Mon, " << date << "\n";
    out << "Subject: " << (reply ? "Re: " : "") << subject << "\n";
    out << "Message-ID: <" << n << "@bench.example.org>\n";
    if (reply) out << "References: <" << rng() % (n + 1) << "@bench.example.org>\n";
    std::string body;
    while (body.size() < 1700) body += sentence(rng, 10) + ".\n";
    // One ticket code a message gives the rare words (about five messages each in 100,000) and
    // a prefix, "qxa", that matches 15% of the messages.
    const uint32_t ticket = rng() % 20000;
    std::string code = "qx";
    code += static_cast<char>('a' + ticket / 3000);
    for (uint32_t rest = ticket % 3000, i = 0; i < 3; ++i, rest /= 26)
      code += static_cast<char>('a' + rest % 26);
    body += "ticket " + code + "\n";
    if (kind < 2) {
      out << "Content-Type: multipart/alternative; boundary=\"b" << n << "\"\n\n";
      out << "--b" << n << "\nContent-Type: text/plain\n\n" << body;
      out << "--b" << n << "\nContent-Type: text/html\n\n<html><body><p>" << sentence(rng, 20)
          << "</p></body></html>\n--b" << n << "--\n";
    } else if (kind < 4) {
      out << "Content-Type: text/plain; charset=iso-8859-1\n";
      out << "Content-Transfer-Encoding: quoted-printable\n\n";
      out << "Gr=FC=DFe, " << body << "=\nsoft break\n";
    } else {
      out << "\n" << body;
    }
    out << "\n";
  }
  out.close();
  return fs::file_size(path);
}

int runTool(const std::string& tool, const std::string& args,
            const std::string& output = "/dev/null") {
  std::string command = "\"" + tool + "\" " + args + " > \"" + output + "\" 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t count = 100000;
  std::string dir = (fs::temp_directory_path() / "qv_import_bench").string();
  std::string tool = (fs::path(argv[0]).parent_path() / ".." / "src" / "quorvane").string();
  std::string mboxOnly;
  std::string format = "Generic Mail Type 2";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick")
      count = 10000;
    else if (a == "--messages" && i + 1 < argc)
      count = static_cast<uint32_t>(std::stoul(argv[++i]));
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--tool" && i + 1 < argc)
      tool = argv[++i];
    else if (a == "--format" && i + 1 < argc)
      format = argv[++i];
    else if (a == "--mbox-only" && i + 1 < argc)
      mboxOnly = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: import_bench [--quick] [--messages N] [--dir DIR] [--tool PATH] "
                   "[--format NAME]\n"
                   "       import_bench [--messages N] --mbox-only PATH\n");
      return 2;
    }
  }
  if (!mboxOnly.empty()) {
    const uintmax_t bytes = generate(mboxOnly, count);
    std::printf("import_bench: %u messages, %.1f MB written to %s\n", count, bytes / 1e6,
                mboxOnly.c_str());
    return 0;
  }
  if (!fs::exists(tool)) {
    std::fprintf(stderr, "import_bench: the command-line tool is not at %s (use --tool)\n",
                 tool.c_str());
    return 1;
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string archive = dir + "/archive";
  const std::string mbox = dir + "/bench.mbox";

  auto t0 = Clock::now();
  const uintmax_t bytes = generate(mbox, count);
  std::printf("import_bench: %u messages, %.1f MB generated in %.2f s\n", count, bytes / 1e6,
              seconds(t0));

  t0 = Clock::now();
  runTool("/bin/sh", "-c 'cat \"" + mbox + "\" > /dev/null'");
  const double floor = seconds(t0);

  const std::string a = "--archive \"" + archive + "\" ";
  if (runTool(tool, a + "init") != 0 ||
      runTool(tool, a + "db create --type mail --name Bench --address list@example.org") != 0) {
    std::fprintf(stderr, "import_bench: could not set up the archive in %s\n", archive.c_str());
    return 1;
  }
  t0 = Clock::now();
  const std::string report = dir + "/import.out";
  int status = runTool(
      tool, a + "import --format \"" + format + "\" --db Bench \"" + mbox + "\"", report);
  const double took = seconds(t0);
  if (status != 0) {
    std::fprintf(stderr, "import_bench: the import ended with status %d\n", status);
    return 1;
  }
  // A figure counts only when every generated message was imported. The tool prints one
  // counter a line ("Messages skipped: N", "New messages imported: N").
  std::ifstream in(report);
  std::string line;
  unsigned long skipped = 0, added = 0;
  bool haveAdded = false;
  while (std::getline(in, line)) {
    std::sscanf(line.c_str(), "Messages skipped: %lu", &skipped);
    if (std::sscanf(line.c_str(), "New messages imported: %lu", &added) == 1) haveAdded = true;
  }
  if (!haveAdded || added != count) {
    std::fprintf(stderr, "import_bench: %lu of %u messages imported\n", added, count);
    return 1;
  }
  std::printf("imported    %lu messages, %lu skipped\n", added, skipped);
  std::printf("import      %8.2f s  %9.0f messages/s  %6.2f MB/s\n", took, count / took,
              bytes / 1e6 / took);
  std::printf("read floor  %8.3f s  (cat to /dev/null)  import/floor ratio %.0f\n", floor,
              floor > 0 ? took / floor : 0.0);
  std::error_code ec;
  const uintmax_t originals = fs::file_size(archive + "/F1/IDXORG.DAT", ec);
  if (!ec)
    std::printf("originals   %8.1f MB on disk  %6.0f bytes per message (source %.0f)\n",
                originals / 1e6, static_cast<double>(originals) / count,
                static_cast<double>(bytes) / count);
  fs::remove_all(dir);
  return 0;
}
