// Export benchmark: the whole of a generated mail database written in each export format.
//
// export_bench [--quick] [--messages N] [--dir DIR] [--keep]
//
// Generates N mails (default 100,000; --quick 10,000) between 1000 persons and the owner, each
// with a text of about 600 bytes, then exports the whole database in every format and prints
// the messages per second and the peak memory after each format. The figures are for reading;
// only a failing step ends the run with exit status 1.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "databases/databases.h"
#include "export/copy_msg.h"
#include "export/eudora_toc.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace qv {
namespace {

// Builds a mail database of 1000 persons and N mails, each with a text, then exports the whole of
// it once per export format and prints the throughput and peak memory after each. generateMail
// writes every record inside one store transaction and builds the keys of each file only after the
// commit. run then takes each format code in turn, drives a CopyMsg from start() through next()
// until it stops returning kMore, and checks finish(). Every export writes into DIR/out, which is
// created before the loop. Any failure exits with status 1, either through die or through the
// FatalStop that main catches.
[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "export_bench: %s\n", text.c_str());
  std::exit(1);
}

// ru_maxrss is the peak resident set size of the process so far, so each figure can only grow; on
// Linux the unit is kilobytes.
long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The three files stay open in one transaction for all appends, and ok chains the steps so that
// the first failed write ends both loops.
bool generateMail(Session& s, uint32_t mails) {
  constexpr uint32_t kPersons = 1000;
  OP_CLOSE(s, kOpOpenShared, {kMail, kPerson, kMsgText});
  StoreFile* open[] = {s.file(kMail), s.file(kPerson), s.file(kMsgText)};
  bool ok = s.store().begin(open) == kStoreOk;
  const std::string body =
      "Thank you for the note about the meeting next week. I have looked at the figures and "
      "think we can go ahead.\r\n" +
      std::string(480, 'x') + "\r\nRegards\r\n";
  char name[32];
  for (uint32_t i = 0; ok && i < kPersons; ++i) {
    StoreFile& f = *s.file(kPerson);
    f.clear();
    Person& p = f.rec<Person>();
    p.PERSONID = 5000000 + i;
    std::snprintf(name, sizeof name, "Person%04u", i);
    setField(p.LASTNAME, name);
    setField(p.FIRSTNAME, "Pat");
    setField(p.ADDRESS, std::string(name) + "@example.org");
    setField(p.PERSONSTRING, upper1252(name) + " " + name + "@example.org");
    ok = f.append() == kStoreOk;
  }
  for (uint32_t i = 0; ok && i < mails; ++i) {
    // Mails rotate over the 1000 persons and every fourth one is sent by the owner; for example i
    // = 1003 gives other = 5000003 and sent = false, so it runs from that person to s.dbPersonId.
    const uint32_t other = 5000000 + i % kPersons;
    const bool sent = i % 4 == 0;
    StoreFile& f = *s.file(kMail);
    f.clear();
    Mail& m = f.rec<Mail>();
    m.MAILID = 1000000 + i;
    // One day for every 200 mails from day 70000; for example i = 450 gives DATE 70002.
    m.DATE = static_cast<int32_t>(70000 + i / 200);
    m.TIME = static_cast<int32_t>(1 + (i % 8640000));
    setField(m.SUBJECT, "Meeting " + std::to_string(i));
    m.FROMID = sent ? s.dbPersonId : other;
    m.TOID = sent ? other : s.dbPersonId;
    m.PAIRID = other;
    std::snprintf(name, sizeof name, "Person%04u", i % kPersons);
    setField(m.PAIRALPHA, name);
    // The partner's name goes into TOALPHA for a sent mail and into FROMALPHA for a received one,
    // while PAIRALPHA always holds it.
    setField(sent ? m.TOALPHA : m.FROMALPHA, name);
    setField(m.RECIPTYPE, "TO");
    ok = f.append() == kStoreOk;
    StoreFile& t = *s.file(kMsgText);
    t.clear();
    t.rec<MsgText>().MSGNUMBER = m.MAILID;
    t.text() = body;
    // The text record is keyed by the mail's MAILID, and it is appended only if the header append
    // succeeded.
    ok = ok && t.append() == kStoreOk;
  }
  ok = ok && s.store().commit() == kStoreOk;
  // Keys are built once, after the commit and only when every earlier step succeeded, rather than
  // once per appended record.
  for (StoreFile* f : open) ok = ok && f->buildKeys() == kStoreOk;
  OP_CLOSE(s, kOpClose, {kMail, kPerson, kMsgText});
  return ok;
}

int run(int argc, char** argv) {
  uint32_t mails = 100000;
  std::string dir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick")
      mails = 10000;
    else if (a == "--messages" && i + 1 < argc)
      mails = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--keep")
      keep = true;
    else
      die("usage: export_bench [--quick] [--messages N] [--dir DIR] [--keep]");
  }
  if (dir.empty())
    dir = (fs::temp_directory_path() / ("qv_export_bench_" + std::to_string(getpid()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir + "/out");
  HeadlessRuntime runtime;
  runtime.setThrowOnStop(true);
  Session s(dir, runtime);
  std::string error;
  if (initArchive(s, error)) die(error);
  AutoPath(s, 1);
  WSVars(s, 1);
  AddForumDatabase dirs(s);
  // UpDateBox saves a new mail database under the next free directory number and writes its id,
  // which SelectDatabase then makes current.
  uint32_t dirNumber = dirs.nextDirNumber(), id = 0;
  MailSetupFields fields{"Bench Mail", "owner@example.org", {}};
  if (UpDateBox(s, 1, dirNumber, fields, &id) != MailSetupResult::kSaved)
    die("cannot add the database");
  SelectDatabase(s, id);

  auto t0 = Clock::now();
  if (!generateMail(s, mails)) die("generating the database failed");
  std::printf("export_bench (%s): %u mails generated in %.1f s, peak memory %ld KB\n",
              QV_BUILD_TYPE, mails, std::chrono::duration<double>(Clock::now() - t0).count(),
              peakKb());

  // Takes every format code from kExportTapcis to kExportDbase inclusive, each with a fresh
  // CopyMsg and its own timer.
  for (uint8_t format = kExportTapcis; format <= kExportDbase; ++format) {
    ExportOptions o;
    o.format = format;
    o.dir = dir + "/out";
    auto t = Clock::now();
    CopyMsg copy(s);
    CopyMsg::Result r = copy.start(o);
    while (r == CopyMsg::kMore) r = copy.next();
    // Either a kFailed result or a false finish() stops the whole run with the exporter's own
    // error text.
    if (r == CopyMsg::kFailed || !copy.finish()) die(copy.errorText());
    // After the Eudora export, inbox and outbox TOC files are added beside the mailboxes, and
    // their time counts toward this format's figure.
    if (format == kExportEudora) {
      CreateTOC(s, kTocInbox, "InBox.MBX", o.dir);
      CreateTOC(s, kTocOutbox, "OutBox.MBX", o.dir);
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t).count();
    std::printf("  %-20s %7d mails in %6.2f s: %8.0f mails/s, peak memory %ld KB\n",
                exportFormatName(format, kDbMail), copy.written(), secs, copy.written() / secs,
                peakKb());
  }
  s.closeAllFiles();
  // Without --keep the archive and the exported files are removed; a --dir that was given is also
  // removed.
  if (!keep) fs::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  try {
    return qv::run(argc, argv);
  } catch (const qv::FatalStop& stop) {
    std::fprintf(stderr, "export_bench: %s\n", stop.text.c_str());
    return 1;
  }
}
