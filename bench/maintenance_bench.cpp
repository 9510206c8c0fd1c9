// Maintenance benchmark: counting, purging and person merging on generated databases.
//
// maintenance_bench [--quick] [--messages N] [--dir DIR]
//
// Generates a mail database of N mails (default 100,000; --quick 10,000) between 2,000
// correspondents, every tenth marked Delete and every fiftieth a second copy of the mail before
// it, and a newsgroup database of N articles in threads of ten with every tenth marked Delete
// and persons whose addresses repeat under other names. On each it times a count, a purge and
// a person merge, and prints records per second (headers for count and purge, persons for the
// merge) and the peak resident memory. A failed step ends the run with exit status 1.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "databases/databases.h"
#include "databases/persons.h"
#include "maintenance/person_merge.h"
#include "maintenance/purge_run.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Times three maintenance runs, a count, a purge and a person merge, first on a generated mail
// database and then on a generated newsgroup database in the same archive. For each database,
// bench adds the 2000 persons, fills the headers and texts in transactions of about 400 records,
// and then runs each step through timed. The records passed to timed are counted before each run,
// so purge and merge rates are per record present at the start. The mail database comes first, and
// the newsgroup one is set up only if every mail step succeeded. Any failure gives exit status 1,
// while timings are only printed.
constexpr uint32_t kPersons = 2000;
constexpr uint32_t kFirstPerson = 1000;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Divides by 1024 on the assumption that ru_maxrss is in kilobytes, as it is on Linux.
long peakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// The text depends only on i, so a mail written as a second copy gets the same text as the mail it
// copies.
std::string text(uint32_t i) {
  std::string t;
  for (int line = 0; line < 8; ++line)
    t += "Line " + std::to_string(line) + " of message " + std::to_string(i) +
         ": the quick brown fox jumps over the lazy dog.\r\n";
  return t;
}

// Adds the persons of the database: every fourth shares the address of the one before it.
bool addPersons(Session& s) {
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  StoreFile& f = *s.file(kPerson);
  StoreFile* files[] = {&f};
  if (s.store().begin(files) != kStoreOk) return false;
  for (uint32_t i = 0; i < kPersons; ++i) {
    f.clear();
    Person& p = f.rec<Person>();
    p.PERSONID = kFirstPerson + i;
    const uint32_t addressOf = i % 4 == 3 ? i - 1 : i;
    const std::string last = "Name" + std::to_string(i);
    const std::string address = "p" + std::to_string(addressOf) + "@example.org";
    setField(p.PERSONSTRING, personString("First " + last, address));
    setField(p.LASTNAME, last);
    setField(p.FIRSTNAME, "First");
    setField(p.ADDRESS, address);
    if (f.add() != kStoreOk) return false;
  }
  bool ok = s.store().commit() == kStoreOk;
  OP_CLOSE(s, kOpClose, {kPerson});
  return ok;
}

// Turns a person id back into the last name that addPersons gave it; for example 1005 becomes
// Name5.
std::string lastOf(uint32_t person) {
  return "Name" + std::to_string(person - kFirstPerson);
}

bool fillMail(Session& s, uint32_t n) {
  OP_CLOSE(s, kOpOpenShared, {kMail, kMsgText});
  StoreFile& mail = *s.file(kMail);
  StoreFile& txt = *s.file(kMsgText);
  StoreFile* files[] = {&mail, &txt};
  for (uint32_t i = 0; i < n; ++i) {
    // Mails are written in transactions of 400: i = 0 only begins, while i = 400, 800 and so on
    // commit the batch before and begin the next.
    if (i % 400 == 0 && (i == 0 || s.store().commit() == kStoreOk) &&
        s.store().begin(files) != kStoreOk)
      return false;
    // Every fiftieth mail (i = 49, 99 and so on) repeats mail i - 1 through base; i = 49 gets
    // partner 1048, DATE 80000, the subject and text of 48, and TIME 289501 against 288001 for
    // mail 48.
    const bool copy = i % 50 == 49;
    const uint32_t base = copy ? i - 1 : i;
    const uint32_t partner = kFirstPerson + base % kPersons;
    mail.clear();
    Mail& m = mail.rec<Mail>();
    m.MAILID = 300000 + i;
    m.DATE = 80000 + static_cast<int32_t>(base / 50);
    m.TIME = static_cast<int32_t>((base % 1440) * 6000 + 1 + (copy ? 1500 : 0));
    setField(m.SUBJECT, "Subject " + std::to_string(base));
    m.FROMID = partner;
    setField(m.FROMALPHA, nameAlpha(lastOf(partner)));
    m.TOID = s.dbPersonId;
    m.PAIRID = partner;
    setField(m.PAIRALPHA, lastOf(partner));
    // DUMMY 2 goes on every tenth mail, that is i = 0, 10, 20 and so on.
    m.DUMMY = i % 10 == 0 ? 2 : 0;
    if (mail.add() != kStoreOk) return false;
    txt.clear();
    txt.rec<MsgText>().MSGNUMBER = m.MAILID;
    txt.text() = text(base);
    if (txt.add() != kStoreOk) return false;
  }
  bool ok = s.store().commit() == kStoreOk;
  OP_CLOSE(s, kOpClose, {kMail, kMsgText});
  return ok;
}

bool fillNews(Session& s, uint32_t n) {
  OP_CLOSE(s, kOpOpenShared, {kMsgNmbr, kMsgText, kThreads, kSections});
  StoreFile& msg = *s.file(kMsgNmbr);
  StoreFile& txt = *s.file(kMsgText);
  StoreFile& thr = *s.file(kThreads);
  StoreFile& sec = *s.file(kSections);
  StoreFile* files[] = {&msg, &txt, &thr, &sec};
  if (s.store().begin(files) != kStoreOk) return false;
  sec.clear();
  sec.rec<Sections>().SECSYSID = 500;
  setField(sec.rec<Sections>().DESCRIPTION, "bench.group");
  if (sec.add() != kStoreOk) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // The commit comes before article 399, 799 and so on is written, so the first transaction
    // holds the section and 399 articles and each later one holds 400.
    if (i % 400 == 399 && (s.store().commit() != kStoreOk || s.store().begin(files) != kStoreOk))
      return false;
    // Threads of ten articles, where i = 0 to 9 all belong to thread 100000; the Threads record is
    // added with the first article of each.
    const uint32_t thread = 100000 + i / 10;
    const std::string heading = "Thread " + std::to_string(thread);
    if (i % 10 == 0) {
      thr.clear();
      thr.rec<Threads>().THREADNUMBER = thread;
      thr.rec<Threads>().SECSYSID = 500;
      setField(thr.rec<Threads>().HEADING, heading);
      if (thr.add() != kStoreOk) return false;
    }
    // A reply goes to the author of the article before it, as posting files it.
    const uint32_t from = kFirstPerson + i % kPersons;
    // A thread's first article has no addressee or reference. For example, i = 23 runs from 1023
    // to 1022 and refers to 400022.
    const uint32_t to = i % 10 == 0 ? 0 : kFirstPerson + (i - 1) % kPersons;
    msg.clear();
    MsgNmbr& m = msg.rec<MsgNmbr>();
    m.MSGNUMBER = 400000 + i;
    m.SECSYSID = 500;
    m.REFNUMBER = i % 10 == 0 ? 0 : 400000 + i - 1;
    m.THREADNUMBER = thread;
    setField(m.THREADALPHA, heading);
    m.FROMID = from;
    setField(m.FROMALPHA, nameAlpha(lastOf(from)));
    m.TOID = to;
    if (to) setField(m.TOALPHA, nameAlpha(lastOf(to)));
    m.DATE = 80000 + static_cast<int32_t>(i / 100);
    // The mark goes on the sixth article of each thread, so no thread's first article carries it.
    m.DUMMY = i % 10 == 5 ? 2 : 0;
    if (msg.add() != kStoreOk) return false;
    txt.clear();
    txt.rec<MsgText>().MSGNUMBER = m.MSGNUMBER;
    txt.text() = text(i);
    if (txt.add() != kStoreOk) return false;
  }
  bool ok = s.store().commit() == kStoreOk;
  OP_CLOSE(s, kOpClose, {kMsgNmbr, kMsgText, kThreads, kSections});
  return ok;
}

template <class Run>
bool timed(const char* what, Run& run, int64_t records) {
  run.freeSpace = nullptr;
  const auto t0 = Clock::now();
  const auto result = run.runToEnd();
  const double secs = seconds(t0);
  std::printf("  %-8s %8.2f s  %10.0f records/s  %s\n", what, secs,
              secs > 0 ? static_cast<double>(records) / secs : 0.0,
              result == MaintenanceRun::kDone ? "" : "(did not finish)");
  return result == MaintenanceRun::kDone;
}

// Opens the file only long enough to read its record count.
int64_t records(Session& s, int file) {
  OP_CLOSE(s, kOpOpenShared, {file});
  int64_t n = s.file(file)->records();
  OP_CLOSE(s, kOpClose, {file});
  return n;
}

// Steps run in a fixed order on the current database: generating, the count with purge off, the
// purge, then the merge. The first failing step ends the database's benchmark.
bool bench(Session& s, uint8_t type, uint32_t n) {
  const int header = type == kDbMail ? kMail : kMsgNmbr;
  std::printf("%s database, %u messages\n", type == kDbMail ? "mail" : "newsgroup", n);
  const auto t0 = Clock::now();
  if (!addPersons(s) || !(type == kDbMail ? fillMail(s, n) : fillNews(s, n))) return false;
  std::printf("  generated in %.1f s\n", seconds(t0));
  PurgeOptions countOnly;
  countOnly.purge = false;
  PurgeRun count(s, countOnly);
  if (!timed("count", count, records(s, header))) return false;
  PurgeRun purge(s, {});
  if (!timed("purge", purge, records(s, header))) return false;
  std::printf("  purge deleted %lld of %lld\n", static_cast<long long>(purge.deletedThisSession()),
              static_cast<long long>(purge.messagesBefore()));
  PersonMerge merge(s);
  if (!timed("merge", merge, records(s, kPerson))) return false;
  std::printf("  merge: %lld duplicate persons\n",
              static_cast<long long>(merge.duplicatePersons()));
  return true;
}

int run(int argc, char** argv) {
  uint32_t n = 100000;
  std::string dir;
  // Unknown arguments are passed over here without a usage message.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick")
      n = 10000;
    else if (a == "--messages" && i + 1 < argc)
      n = static_cast<uint32_t>(std::stoul(argv[++i]));
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
  }
  // Only a directory made here is removed at the end. A --dir that was given is neither cleared
  // first nor removed.
  const bool temporary = dir.empty();
  if (temporary)
    dir = (fs::temp_directory_path() / ("qv_maint_bench_" + std::to_string(getpid()))).string();
  fs::create_directories(dir);
  int status = 0;
  {
    HeadlessRuntime runtime;
    Session s(dir, runtime);
    std::string error;
    if (initArchive(s, error) != kStoreOk || !AutoPath(s, 1)) {
      std::fprintf(stderr, "cannot make the archive: %s\n", error.c_str());
      return 1;
    }
    AddForumDatabase dirs(s);
    uint32_t dirNumber = dirs.nextDirNumber();
    MailSetupFields f{"Bench mail", "me@example.org", {}};
    uint32_t mailId = 0;
    AddForumDatabase news(s);
    // Creates and selects the mail database. Its benchmark runs only when both steps succeed, and
    // any failure sets status 1.
    if (UpDateBox(s, 1, dirNumber, f, &mailId) != MailSetupResult::kSaved ||
        !SelectDatabase(s, mailId) || !bench(s, kDbMail, n))
      status = 1;
    AddForumDatabase add(s);
    // The newsgroup database is added and selected only when every mail step succeeded.
    if (status == 0 && (!add.save("bench.group", kDbNewsgroup) ||
                        !SelectDatabase(s, add.lastId()) || !bench(s, kDbNewsgroup, n)))
      status = 1;
    std::printf("peak resident memory: %ld MB\n", peakRssMb());
    s.closeAllFiles();
  }
  if (temporary) fs::remove_all(dir);
  if (status) std::fprintf(stderr, "a step failed\n");
  return status;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  return qv::run(argc, argv);
}
