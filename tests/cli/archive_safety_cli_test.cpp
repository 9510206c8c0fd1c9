// Archives that were damaged, copied, cut short or locked down, as the command-line tool meets
// them: damage is reported and never read over, nothing private is left readable by others.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "runtime/headless_runtime.h"
#include "import/fake_readers.h"
#include "storage/config.h"
#include "storage/control.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::runCli;
using test::TempDir;

constexpr uint8_t kFormat = 28;  // read by the test's scripted reader
constexpr int kMessages = 300;

// An archive with one forum database "CIS:AVSIG" of 300 messages.
class ArchiveSafetyTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string root;

  void SetUp() override {
    root = dir / "A";
    ASSERT_EQ(runCli(root, {"init"}).status, 0);
    fs::create_directories(dir.path() / "in");
    test::writeFile(dir / "in/a.txt", "x");
    test::ScriptedFormat reader(kFormat, std::vector<std::string>(kMessages, "CIS:AVSIG"));
    CliRun r = runCli(root, {"import", "--format", "28", dir / "in/a.txt"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }

  std::string file(const std::string& rel) const { return root + "/" + rel; }

  // A copy of the archive to damage.
  std::string copy(const std::string& name) const {
    const std::string to = dir / name;
    fs::copy(root, to, fs::copy_options::recursive);
    return to;
  }
};

// Flips bits all through a file past its first page, as a failing disk does.
void flipBits(const std::string& path) {
  std::string bytes = test::readFile(path);
  for (size_t i = 4096 + 13; i < bytes.size(); i += 211) bytes[i] ^= 0x24;
  test::writeFile(path, bytes);
}

void truncateHalf(const std::string& path) {
  fs::resize_file(path, fs::file_size(path) / 2);
}

TEST_F(ArchiveSafetyTest, CheckFindsEveryDamage) {
  CliRun clean = runCli(root, {"check"});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find(", 0 fault(s) found"), std::string::npos) << clean.out;

  const struct {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> damage;
    const char* says;
  } cases[] = {
      {"flipped headers", "F1/IDX003.TPS", flipBits, "F1/IDX003.TPS: "},
      {"flipped texts", "F1/IDX004.TPS", flipBits, "F1/IDX004.TPS: "},
      {"flipped list (encrypted)", "CFG/IDX002.TPS", flipBits, "CFG/IDX002.TPS: "},
      {"cut texts", "F1/IDX004.TPS", truncateHalf, "F1/IDX004.TPS: "},
      {"cut persons", "F1/IDX005.TPS", truncateHalf, "F1/IDX005.TPS: "},
      {"deleted texts", "F1/IDX004.TPS", [](const std::string& p) { fs::remove(p); },
       "F1/IDX004.TPS: is missing"},
      {"deleted headers", "F1/IDX003.TPS", [](const std::string& p) { fs::remove(p); },
       "F1/IDX003.TPS: is missing"},
      {"deleted control file", "CFG/IDX008.TPS", [](const std::string& p) { fs::remove(p); },
       "CFG/IDX008.TPS: is missing"},
      {"deleted list", "CFG/IDX002.TPS", [](const std::string& p) { fs::remove(p); },
       "CFG/IDX002.TPS: is missing"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string archive = copy("damaged" + std::to_string(n++));
    c.damage(archive + "/" + c.file);
    CliRun r = runCli(archive, {"check"});
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out << r.err;
    // The rebuild utility reads every file as well and does not say all is well.
    if (std::string(c.file).starts_with("F1/")) {
      CliRun rebuild = runCli(archive, {"rebuild"});
      EXPECT_NE(rebuild.status, 0) << c.name << "\n" << rebuild.out << rebuild.err;
      EXPECT_NE(rebuild.out.find(c.file), std::string::npos) << c.name << "\n" << rebuild.out;
    }
  }
}

// A texts file whose headers were lost (and the other way round) is reported too.
TEST_F(ArchiveSafetyTest, CheckFindsTextsWithoutHeaders) {
  HeadlessRuntime rt;
  {
    Session s(root, rt);
    StoreFile f(s.store(), *fileDef(kMsgNmbr));
    f.setPath(file("F1/IDX003.TPS"));
    ASSERT_EQ(f.open(), kStoreOk);
    f.set(-1);
    ASSERT_EQ(f.next(), kStoreOk);
    ASSERT_EQ(f.erase(), kStoreOk);
  }
  CliRun r = runCli(root, {"check", "--db", "CIS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("F1/IDX004.TPS: 1 text(s) without a header in IDX003.TPS"),
            std::string::npos)
      << r.out;
}

// A command that meets a damaged file stops with a message that names the file and its
// database, never with a partial answer and exit status 0.
TEST_F(ArchiveSafetyTest, ReadingADamagedFileStopsWithItsName) {
  const std::string archive = copy("flipped");
  flipBits(archive + "/F1/IDX003.TPS");
  CliRun r = runCli(archive, {"list", "--db", "CIS:AVSIG", "--mode", "date"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.err.find("Damaged File"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(archive + "/F1/IDX003.TPS is damaged"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("database CIS:AVSIG"), std::string::npos) << r.err;
}

// A deleted data file of a database that holds messages is damage, not a new empty file.
TEST_F(ArchiveSafetyTest, ADeletedFileOfADatabaseWithMessagesIsNotMadeAnew) {
  for (const char* name : {"IDX004.TPS", "IDX003.TPS", "IDX005.TPS"}) {
    const std::string archive = copy(std::string("deleted") + name);
    fs::remove(archive + "/F1/" + name);
    CliRun r = runCli(archive, {"list", "--db", "CIS:AVSIG", "--mode", "date"});
    EXPECT_EQ(r.status, 3) << name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("holds messages, so the file is not created empty"), std::string::npos)
        << name << "\n"
        << r.err;
    EXPECT_FALSE(fs::exists(archive + "/F1/" + name)) << name;
  }
}

// A control file made anew in an archive that has databases does not start the counter again
// below their identifiers.
TEST_F(ArchiveSafetyTest, ANewControlFileDoesNotReuseIdentifiers) {
  HeadlessRuntime rt;
  rt.setThrowOnStop(true);
  uint32_t highest = 0;
  {
    Session s(root, rt);
    for (auto [number, path, field] : {std::tuple{kForums, "CFG/IDX002.TPS", "FOR:ID"},
                                       std::tuple{kPerson, "F1/IDX005.TPS", "PER:PERSONID"},
                                       std::tuple{kThreads, "F1/IDX007.TPS", "THR:THREADNUMBER"},
                                       std::tuple{kSections, "F1/IDX006.TPS", "SEC:SECSYSID"}}) {
      StoreFile f(s.store(), *fileDef(number));
      f.setPath(file(path));
      if (number == kForums) f.setPassword(kPasswordA);
      ASSERT_EQ(f.open(Access::kReadOnly), kStoreOk) << path;
      const FieldDef& fd = f.def().fields[size_t(f.def().fieldIndex(field))];
      f.set(-1);
      while (f.next() == kStoreOk) {
        uint32_t v;
        std::memcpy(&v, f.buffer() + fd.offset, 4);
        highest = std::max(highest, v);
      }
    }
  }
  ASSERT_GT(highest, 250000u);
  fs::remove(file("CFG/IDX008.TPS"));
  for (const char* step : {"settings", "init"}) {
    if (std::string(step) == "init") {
      fs::remove(file("CFG/IDX008.TPS"));
      ASSERT_EQ(runCli(root, {"init"}).status, 0);
    }
    Session s(root, rt);
    ASSERT_TRUE(Konfig(s, kKonfigLoad));
    EXPECT_GT(NextNr(s), highest) << step;
  }
}

TEST_F(ArchiveSafetyTest, AnArchiveIsPrivateWhateverTheUmask) {
  const mode_t old = ::umask(022);
  TempDir other;
  const std::string archive = other / "B";
  ASSERT_EQ(runCli(archive, {"init"}).status, 0);
  ASSERT_EQ(runCli(archive, {"db", "create", "--type", "mail", "--name", "Mail", "--address",
                             "me@example.org"})
                .status,
            0);
  test::ScriptedFormat reader(kFormat, std::vector<std::string>(5, "CIS:AVSIG"));
  ASSERT_EQ(runCli(archive, {"import", "--format", "28", dir / "in/a.txt"}).status, 0);
  ASSERT_EQ(runCli(archive, {"rebuild"}).status, 0);
  ::umask(old);
  int files = 0;
  for (auto it = fs::recursive_directory_iterator(archive); it != fs::end(it); ++it) {
    struct stat st {};
    ASSERT_EQ(::stat(it->path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode))
      EXPECT_EQ(st.st_mode & 0777, 0700u) << it->path();
    else
      EXPECT_EQ(st.st_mode & 0077, 0u) << it->path() << " " << std::oct << (st.st_mode & 0777);
    ++files;
  }
  EXPECT_GT(files, 20);
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Runs the tool in a child process as a user who may read the archive but not write it.
CliRun runAsReader(const std::string& archive, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return {99, "", "pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (::geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(98);
    CliRun r = runCli(archive, std::move(args));
    std::string all = std::to_string(r.status) + "\n" + r.out + "\x01" + r.err;
    if (write(out[1], all.data(), all.size()) < 0) _exit(97);
    _exit(0);
  }
  close(out[1]);
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(child, nullptr, 0);
  CliRun r;
  const size_t nl = all.find('\n'), sep = all.find('\x01');
  if (nl == std::string::npos || sep == std::string::npos) return {96, "", all};
  r.status = std::stoi(all.substr(0, nl));
  r.out = all.substr(nl + 1, sep - nl - 1);
  r.err = all.substr(sep + 1);
  return r;
}

// A killed writer leaves a hot journal; a reading command rolls it back (or reads a rolled
// back copy) instead of failing with "attempt to write a readonly database".
TEST_F(ArchiveSafetyTest, AReadingCommandGetsPastAHotJournal) {
  const std::string path = file("F1/IDX003.TPS");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    HeadlessRuntime rt;
    Session s(root, rt);
    StoreFile f(s.store(), *fileDef(kMsgNmbr));
    f.setPath(path);
    if (f.open() != kStoreOk) _exit(2);
    StoreFile* list[] = {&f};
    if (s.store().begin(list) != kStoreOk) _exit(3);
    f.set(-1);
    while (f.next() == kStoreOk) {
      f.rec<MsgNmbr>().DUMMY = 2;
      setField(f.rec<MsgNmbr>().FROMALPHA, "ZZZZZZZZZZ");
      if (f.put() != kStoreOk) _exit(4);
    }
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(5);
    for (;;) pause();
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the writer failed before it was ready";
  close(ready[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(fs::exists(path + "-journal"));
  // A user who may not write the archive reads a rolled back copy; the archive stays as it is.
  const std::string readOnly = copy("hot");
  for (auto it = fs::recursive_directory_iterator(readOnly); it != fs::end(it); ++it)
    fs::permissions(it->path(), it->is_directory() ? fs::perms(0555) : fs::perms(0444));
  fs::permissions(readOnly, fs::perms(0555));
  fs::permissions(dir.path(), fs::perms(0755));
  CliRun reader = runAsReader(readOnly, {"dump", "3", "--db", "CIS:AVSIG"});
  EXPECT_EQ(reader.status, 0) << reader.err;
  EXPECT_EQ(std::count(reader.out.begin(), reader.out.end(), '\n'), kMessages) << reader.err;
  EXPECT_EQ(reader.out.find("ZZZZZ"), std::string::npos);
  EXPECT_TRUE(fs::exists(readOnly + "/F1/IDX003.TPS-journal"));
  for (auto it = fs::recursive_directory_iterator(readOnly); it != fs::end(it); ++it)
    fs::permissions(it->path(), it->is_directory() ? fs::perms(0700) : fs::perms(0600));
  // A user who may write it rolls it back in place.
  CliRun r = runCli(root, {"dump", "3", "--db", "CIS:AVSIG"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), kMessages) << r.err;
  EXPECT_EQ(r.out.find("ZZZZZ"), std::string::npos);
}

// A backup, a CD, another user's archive: the reading commands work on it, the writing ones
// say why they cannot.
TEST_F(ArchiveSafetyTest, ReadingCommandsWorkOnAnArchiveTheUserCannotWrite) {
  const std::string archive = copy("readonly");
  // Readable by everyone, writable by no one but root; the reader runs as another user.
  for (auto it = fs::recursive_directory_iterator(archive); it != fs::end(it); ++it)
    fs::permissions(it->path(), it->is_directory() ? fs::perms(0555) : fs::perms(0444));
  fs::permissions(archive, fs::perms(0555));
  fs::permissions(dir.path(), fs::perms(0755));
  const struct {
    std::vector<std::string> args;
    const char* shows;
  } reads[] = {
      {{"db", "list"}, "CIS:AVSIG"},
      {{"list", "--db", "CIS:AVSIG", "--mode", "date", "--limit", "3"}, "Subject"},
      {{"dump", "3", "--db", "CIS:AVSIG", "--limit", "1"}, "MSGNUMBER"},
      {{"check"}, "0 fault(s) found"},
  };
  for (const auto& c : reads) {
    CliRun r = runAsReader(archive, c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.args[0] << "\n" << r.out << r.err;
  }
  CliRun w = runAsReader(archive, {"db", "create", "--type", "forum", "--name", "X"});
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.err.find("cannot be written by this user"), std::string::npos) << w.err;
  // Writable again, so that the temporary directory can be cleared.
  for (auto it = fs::recursive_directory_iterator(archive); it != fs::end(it); ++it)
    fs::permissions(it->path(), it->is_directory() ? fs::perms(0700) : fs::perms(0600));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A name picks a database only when it is clear which: the whole name, or the beginning of
// one name alone; a beginning shared by several is refused, for every command.
TEST_F(ArchiveSafetyTest, DatabaseNamesAreNeverGuessed) {
  for (const char* name : {"Rates", "Rome trip", "Rates 2"})
    ASSERT_EQ(runCli(root, {"db", "create", "--type", "forum", "--name", name}).status, 0);
  CliRun r = runCli(root, {"db", "remove", "R", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'R' begins the names of 3 databases: Rates ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Rome trip ("), std::string::npos) << r.err;
  r = runCli(root, {"list", "--db", "Ra", "--mode", "date"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'Ra' begins the names of 2 databases"), std::string::npos) << r.err;
  // The whole name wins over the longer names it begins; a beginning of one name is enough.
  EXPECT_EQ(runCli(root, {"db", "remove", "rates", "--yes"}).status, 0);
  EXPECT_EQ(runCli(root, {"db", "remove", "Rom", "--yes"}).status, 0);
  r = runCli(root, {"db", "list"});
  EXPECT_NE(r.out.find("Rates 2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Rome trip"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CIS:AVSIG"), std::string::npos) << r.out;
}

// Without --db a command works on the current database, or on the only one, and says which.
TEST_F(ArchiveSafetyTest, WithoutDbTheCurrentOrOnlyDatabaseIsUsed) {
  CliRun r = runCli(root, {"list", "--mode", "date", "--limit", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Database: CIS:AVSIG (", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(", the only database)\n"), std::string::npos) << r.out;
  ASSERT_EQ(runCli(root, {"db", "create", "--type", "forum", "--name", "Second"}).status, 0);
  r = runCli(root, {"list", "--mode", "date"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("name the database with --db: none is current, and the archive has 2"),
            std::string::npos)
      << r.err;
  // The current database is the one the program last made current (setting 6).
  HeadlessRuntime rt;
  uint32_t second = 0;
  {
    Session s(root, rt);
    StoreFile f(s.store(), *fileDef(kForums));
    f.setPath(file("CFG/IDX002.TPS"));
    f.setPassword(kPasswordA);
    ASSERT_EQ(f.open(Access::kReadOnly), kStoreOk);
    f.set(-1);
    while (f.next() == kStoreOk)
      if (trimmed(f.rec<Forums>().DESCRIPTION) == "Second") second = f.rec<Forums>().ID;
  }
  ASSERT_NE(second, 0u);
  ASSERT_EQ(runCli(root, {"config", "set", "6", std::to_string(second)}).status, 0);
  r = runCli(root, {"list", "--mode", "date"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out.rfind("Database: Second (" + std::to_string(second) + ", the current database)\n", 0),
      0u)
      << r.out;
}

}  // namespace
}  // namespace qv
