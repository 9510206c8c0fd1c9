// Posting benchmark: temporary mail and newsgroup records posted into empty databases.
//
// posting_bench [--quick] [--dir DIR]
//
// Writes 100,000 mail records of about 2 KB (10,000 with --quick) through the reading phase and
// posts them into a new mail database, then 100,000 newsgroup articles in threads of ten into a
// new newsgroup database. Prints messages per second of the posting and the database's file
// bytes per message. A failed step ends the run with exit status 1.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "databases/databases.h"
#include "import/posting_pass.h"
#include "import/read_phase.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/dates.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// Builds a new archive, makes a mail database, then feeds generated records through a ReadPhase
// and posts them with a PostingPass, timing the reading and the posting separately. The mail block
// and the newsgroup block each open their own ReadPhase on the same Session and ImportSettings.
// Each block writes count records and calls post() to finish reading and drive the pass in slices.
// It then selects the target database so that its directory's file sizes can be summed. main picks
// the count and the directory, and removes the directory only if it made it.
constexpr uint32_t kFullCount = 100000;
constexpr uint32_t kQuickCount = 10000;
// Correspondents repeat every 500 records: record i uses person i % 500, so record 500 has the
// same correspondent as record 0.
constexpr uint32_t kCorrespondents = 500;
// Article i belongs to thread i / 10, and only the first of each ten (i % 10 == 0) starts a thread
// without a reference.
constexpr uint32_t kThreadLength = 10;
// Passed to PostingPass::step on each call of the posting loop in post().
constexpr uint32_t kSlice = 400;

using Clock = std::chrono::steady_clock;

// Wall seconds since from, on the steady clock, so clock adjustments do not change the figures.
double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Zero-initialises a record and fills the listed character fields with spaces, 100, 60 and 2 bytes
// as written; each width must stay within its field, and setField then writes into these
// space-filled fields.
NHR blankNhr() {
  NHR nhr{};
  for (char* f : {nhr.FOR_DESCRIPTION, nhr.SEC_DESCRIPTION, nhr.HEADING}) std::memset(f, ' ', 100);
  for (char* f : {nhr.S_CISADRESS, nhr.S_NAME, nhr.R_CISADRESS, nhr.R_NAME})
    std::memset(f, ' ', 60);
  std::memset(nhr.RECIPTYPE, ' ', 2);
  return nhr;
}

// About 2 KB of text lines that differ from message to message.
std::string mailText(uint32_t i) {
  std::string t;
  t.reserve(2100);
  uint32_t line = 0;
  // Appends lines of about 72 bytes until 2000 are reached, so the text ends at most one line past
  // 2000, e.g. 1999 + 72 = 2071, within the 2100 reserved; the message and line numbers make each
  // text different.
  while (t.size() < 2000)
    t += "Line " + std::to_string(line++) + " of message " + std::to_string(i) +
         ": the quick brown fox jumps over the lazy dog.\r\n";
  return t;
}

// Sums the sizes of the regular files directly in dir, not in its subdirectories.
uint64_t directoryBytes(const std::string& dir) {
  uint64_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// finishReading and keepReceiving must both succeed before a PostingPass is built; the pass is
// then driven database by database, each in steps of kSlice until it reports databaseDone. A
// failed step, a failed pass or a failed finish returns false; posted gets the count of new
// messages before finish runs.
bool post(Session& s, ReadPhase& rp, uint32_t& posted) {
  if (!rp.finishReading() || !rp.keepReceiving()) return false;
  PostingPass pass(s, rp, s.today(), s.clockTime());
  while (pass.nextDatabase()) {
    for (;;) {
      PostingPass::StepResult r = pass.step(kSlice);
      if (r.failed) return false;
      if (r.databaseDone) break;
    }
  }
  if (pass.failed()) return false;
  posted = pass.newMessages();
  return pass.finish();
}

// The rate is 0 when posting took no measurable time, and bytes per message is 0 when nothing was
// posted, so neither divides by zero; 100000 messages in 20 s give 5000 messages/s.
void report(const char* what, uint32_t posted, double readSecs, double postSecs, uint64_t bytes) {
  std::printf(
      "%-10s %7u messages  reading %6.2f s  posting %6.2f s  %8.0f messages/s  %6.0f "
      "bytes/message\n",
      what, posted, readSecs, postSecs, postSecs > 0 ? posted / postSecs : 0.0,
      posted ? static_cast<double>(bytes) / posted : 0.0);
}

int run(uint32_t count, const std::string& root) {
  HeadlessRuntime runtime;
  Session s(root, runtime);
  std::string error;
  // Every later step depends on the archive, so a failure here prints its error and returns at
  // once.
  if (initArchive(s, error) != kStoreOk) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  // Mails.
  uint32_t dir = 1, mailDb = 0;
  MailSetupFields f;
  f.name = "Bench Mail";
  f.address = "owner@bench.example";
  // UpDateBox writes the new database's id to mailDb, which becomes the import target in settings;
  // the owner address is the one the records below use as the local side.
  if (UpDateBox(s, 1, dir, f, &mailDb) != MailSetupResult::kSaved) return 1;
  ImportSettings settings;
  settings.mailDatabase = mailDb;
  uint32_t posted = 0;
  {
    ReadPhase rp(s, settings);
    if (!rp.begin()) return 1;
    auto t0 = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
      NHR nhr = blankNhr();
      // Both numbers take the same fresh value from the phase's counter, which runCounter returns
      // by reference.
      nhr.MSGNUMBER = nhr.REFNUMBER = rp.runCounter()++;
      setField(nhr.FOR_DESCRIPTION, "Bench Mail");
      const uint32_t who = i % kCorrespondents;
      std::string from = "person" + std::to_string(who) + "@example.org";
      std::string to = "owner@bench.example";
      // Every third record (i = 0, 3, 6, ...) swaps the addresses so the owner is the sender.
      if (i % 3 == 0) std::swap(from, to);
      // The names below follow the type classifyMail returns: for type 2 the owner's name goes to
      // the sender and the correspondent's to the receiver.
      nhr.MAILTYPE = rp.classifyMail(from, to);
      setField(nhr.S_CISADRESS, from);
      setField(nhr.S_NAME, nhr.MAILTYPE == 2 ? rp.ownerName() : "Person " + std::to_string(who));
      setField(nhr.R_CISADRESS, to);
      setField(nhr.R_NAME, nhr.MAILTYPE == 2 ? "Person " + std::to_string(who) : "Owner");
      setField(nhr.HEADING, "Subject " + std::to_string(i));
      setField(nhr.RECIPTYPE, "TO");
      // Fifty records share each date value, so record 4999 has 80000 + 99 = 80099; the time uses
      // hour i % 24 and minute i % 60.
      nhr.DATE = 80000 + static_cast<int32_t>(i / 50);
      nhr.TIME = timeFromHms(static_cast<int>(i % 24), static_cast<int>(i % 60), 0);
      // Each record must find its mail target before it is written; either failure ends the run.
      if (!rp.lookupTarget(nhr, kDbMail).found || !rp.writeMessage(nhr, mailText(i))) return 1;
    }
    const double readSecs = seconds(t0);
    t0 = Clock::now();
    if (!post(s, rp, posted)) return 1;
    const double postSecs = seconds(t0);
    // Selecting the mail database points s.dbTopDir and s.dbDirName at its directory, whose files
    // are then measured.
    if (!SelectDatabase(s, mailDb)) return 1;
    report("mail", posted, readSecs, postSecs, directoryBytes(s.dbTopDir + "/" + s.dbDirName));
  }

  // Newsgroup articles in threads: each article answers the one before it in its thread.
  {
    ReadPhase rp(s, settings);
    if (!rp.begin()) return 1;
    auto t0 = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
      NHR nhr = blankNhr();
      setField(nhr.FOR_DESCRIPTION, "bench.news");
      const uint32_t thread = i / kThreadLength;
      const std::string id = "<" + std::to_string(i) + "@bench.example>";
      nhr.MSGNUMBER = rp.runCounter()++;
      rp.addIdString(id, nhr.MSGNUMBER);
      if (i % kThreadLength != 0) {
        nhr.REFNUMBER = rp.runCounter()++;
        rp.addIdString("<" + std::to_string(i - 1) + "@bench.example>", nhr.REFNUMBER);
      }
      setField(nhr.HEADING, "Thread " + std::to_string(thread));
      const uint32_t who = i % kCorrespondents;
      setField(nhr.S_CISADRESS, "poster" + std::to_string(who) + "@example.org");
      setField(nhr.S_NAME, "Poster " + std::to_string(who));
      nhr.DATE = 80000 + static_cast<int32_t>(i / 50);
      // Articles carry the first 1000 bytes of the mail text.
      if (!rp.lookupTarget(nhr, kDbNewsgroup).found ||
          !rp.writeMessage(nhr, mailText(i).substr(0, 1000)))
        return 1;
    }
    const double readSecs = seconds(t0);
    t0 = Clock::now();
    if (!post(s, rp, posted)) return 1;
    const double postSecs = seconds(t0);
    // The newsgroup database is found by the name the articles carry in FOR_DESCRIPTION, then
    // selected so report() measures its directory.
    ForumLookup l = ForumLup(s, "bench.news");
    if (!l.found || !SelectDatabase(s, l.id)) return 1;
    report("newsgroup", posted, readSecs, postSecs, directoryBytes(s.dbTopDir + "/" + s.dbDirName));
  }
  s.closeAllFiles();
  return 0;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  uint32_t count = qv::kFullCount;
  std::string dir;
  // Unknown arguments are ignored, as is a --dir with no value after it.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick")
      count = qv::kQuickCount;
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
  }
  // Only a directory made here is removed at the end; one given with --dir keeps its databases.
  const bool own = dir.empty();
  if (own) {
    // mkdtemp replaces the XXXXXX in place with a unique suffix, so pattern then holds the new
    // directory's path.
    char pattern[] = "/tmp/qvpostbench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
  }
  std::printf("posting_bench (%s build): %u messages of each kind\n", QV_BUILD_TYPE, count);
  int rc = qv::run(count, dir);
  if (own) fs::remove_all(dir);
  if (rc) std::fprintf(stderr, "posting_bench: a step failed\n");
  return rc;
}
