// The file catalogue: paths of numbered files, new directory numbers, database removal.
#include "storage/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/dates.h"
#include "storage/dos_files.h"
#include "storage/records.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using test::TempDir;

// Each test gets a fresh temporary directory, a headless runtime and a session rooted there. The
// session is initialised from `dir` and `runtime`, so both must stay declared above `s`, because
// members are built in declaration order.
class CatalogueTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  std::string root = dir.path().string();
  // The control and forums files resolve into root/CFG, as the cases below show, so the directory
  // must exist before any test opens them.
  void SetUp() override { fs::create_directory(root + "/CFG"); }
};

TEST_F(CatalogueTest, PathsOfEveryPlace) {
  s.dbDirName = "F12";
  // The kNHR and kSearch cases expect "/var/tmp/qv/..." with no blanks, so the trailing blanks
  // must be trimmed before the file name is joined on.
  s.tempDir = "/var/tmp/qv   ";  // trailing blanks are not part of a directory
  s.outsideFileName = "/home/u/mail/In.mbx";
  struct Case {
    int number;
    std::string path;
  } cases[] = {
      {kControl, root + "/CFG/IDX008.TPS"},
      {kForums, root + "/CFG/IDX002.TPS"},
      {kNHR, "/var/tmp/qv/IDX010.TPS"},
      {kSearch, "/var/tmp/qv/IDX032.TPS"},
      {kMsgNmbr, root + "/F12/IDX003.TPS"},
      {kREF, root + "/F12/IDX022.DAT"},
      {kWordList, root + "/F12/IDX028.DAT"},
      {kPUR, root + "/F12/IDX033.DAT"},
      {kMasIdx, root + "/F12/IDX029.TPS"},
      {kWD, root + "/F12/IDX039.TPS"},
      {kDOS, "/home/u/mail/In.mbx"},
      {14, ""},
      {0, ""},
  };
  // Numbers with no place in the catalogue (14 and 0 here) give an empty path rather than a
  // failure. The number is streamed so that a failing row can be told apart.
  for (const Case& c : cases) EXPECT_EQ(filePath(s, c.number), c.path) << c.number;

  // The control file stays in the root's CFG whatever the database top directory is; word
  // index files follow their own top directory.
  s.dbTopDir = "/data/db";
  // The database top directory and the word index top directory are set apart here, so each case
  // shows which base a file follows.
  s.wordIndexTopDir = "/data/words";
  EXPECT_EQ(filePath(s, kControl), root + "/CFG/IDX008.TPS");
  EXPECT_EQ(filePath(s, kMsgText), "/data/db/F12/IDX004.TPS");
  EXPECT_EQ(filePath(s, kWordList), "/data/words/F12/IDX028.DAT");
  // A root directory is never given a second separator; an outside file without a name has
  // no path.
  s.dbTopDir = "/";
  s.outsideFileName = "   ";
  // With dbTopDir "/" the result is "/F12/IDX005.TPS" and not "//F12/IDX005.TPS".
  EXPECT_EQ(filePath(s, kPerson), "/F12/IDX005.TPS");
  // kHRE takes its path from the outside file name, and that name is only blanks here.
  EXPECT_EQ(filePath(s, kHRE), "");
}

// Only a word index file whose top directory differs from the database's gets a directory made.
// kWordList with no word top directory makes nothing, kMsgText is not a word index file, and
// kMasIdx creates WORDS/F3. The test makes WORDS itself first.
TEST_F(CatalogueTest, WordIndexDirectoryIsMadeOnlyWhenApart) {
  s.dbDirName = "F3";
  ensureWordIndexDirectory(s, kWordList);
  EXPECT_FALSE(fs::exists(root + "/F3"));  // beside the database's files: nothing to make
  s.wordIndexTopDir = root + "/WORDS";
  fs::create_directory(s.wordIndexTopDir);
  ensureWordIndexDirectory(s, kMsgText);
  EXPECT_FALSE(fs::exists(root + "/WORDS/F3"));
  ensureWordIndexDirectory(s, kMasIdx);
  EXPECT_TRUE(fs::is_directory(root + "/WORDS/F3"));
}

TEST_F(CatalogueTest, NextDirectoryNumberIsOneAboveTheHighest) {
  std::string error;
  ASSERT_EQ(openNumbered(s, kForums, true, error), kStoreOk) << error;
  StoreFile& forums = *s.file(kForums);
  // An empty forums file gives 1.
  EXPECT_EQ(nextDirectoryNumber(forums), 1u);
  // The numbers are added out of order (7 before 4) so the result 8 shows the highest DIRNUMBER is
  // searched for, not the last one added.
  for (uint32_t dirNumber : {1, 2, 7, 4}) {
    // Clearing before each record keeps the previous record's fields from carrying into the next
    // add. IDs 250001 and up keep the keys distinct.
    forums.clear();
    forums.rec<Forums>().ID = 250000 + dirNumber;
    forums.rec<Forums>().DIRNUMBER = dirNumber;
    setField(forums.rec<Forums>().DESCRIPTION, "db " + std::to_string(dirNumber));
    ASSERT_EQ(forums.add(), kStoreOk);
  }
  EXPECT_EQ(nextDirectoryNumber(forums), 8u);
}

TEST_F(CatalogueTest, RemovingADatabaseDirectory) {
  std::string error;
  s.dbDirName = "F5";
  s.dbId = 250010;
  s.dbType = kDbMail;
  fs::create_directory(root + "/F5");
  ASSERT_EQ(openNumbered(s, kMail, true, error), kStoreOk) << error;
  ASSERT_EQ(openNumbered(s, kMsgText, true, error), kStoreOk) << error;
  ASSERT_EQ(openNumbered(s, kREF, true, error), kStoreOk) << error;
  // Leftovers with other extensions (.K$$, .I01) are also gone once the directory is removed
  // below, so removal is not limited to the open .TPS/.DAT files.
  test::writeFile(root + "/F5/IDX013.K$$", "left by a killed program");
  test::writeFile(root + "/F5/IDX004.I01", "an old index");

  // While a task window is open nothing happens.
  runtime.registerWindow("FindText", "FindGroup");
  EXPECT_FALSE(removeDatabaseDirectory(s));
  EXPECT_TRUE(fs::exists(root + "/F5/IDX013.TPS"));
  runtime.unregisterWindow("FindText");

  // Open files are closed first; the directory goes with them.
  EXPECT_TRUE(removeDatabaseDirectory(s));
  EXPECT_FALSE(fs::exists(root + "/F5"));
  // A successful removal also resets the session's database identifier to 0.
  EXPECT_EQ(s.dbId, 0u);
  EXPECT_TRUE(runtime.shown().empty());

  // A file of another kind keeps the directory, without a message.
  s.dbDirName = "F6";
  fs::create_directory(root + "/F6");
  // Only a person file is opened in F6. The unrelated notes.txt is what keeps the directory in
  // place, yet the call still reports success.
  ASSERT_EQ(openNumbered(s, kPerson, true, error), kStoreOk) << error;
  test::writeFile(root + "/F6/notes.txt", "mine");
  EXPECT_TRUE(removeDatabaseDirectory(s));
  EXPECT_TRUE(fs::exists(root + "/F6/notes.txt"));
  EXPECT_FALSE(fs::exists(root + "/F6/IDX005.TPS"));
  EXPECT_TRUE(runtime.shown().empty());
}

TEST_F(CatalogueTest, FilesThatCannotBeRemovedAreReported) {
  std::string error;
  s.dbDirName = "F9";
  fs::create_directory(root + "/F9");
  ASSERT_EQ(openNumbered(s, kPerson, true, error), kStoreOk) << error;
  // Another program has the file open: it stays, with both messages.
  HeadlessRuntime otherRuntime;
  // A second session with its own runtime opens the same person file and holds it open. Its
  // messages therefore never reach `runtime`.
  Session other(root, otherRuntime);
  other.dbDirName = "F9";
  ASSERT_EQ(openNumbered(other, kPerson, false, error), kStoreOk) << error;
  // Closing s's own files leaves only the other session holding IDX005.TPS, so the failure below
  // comes from that outside hold.
  s.closeAllFiles();
  // One failed file gives two messages: one naming the file, and one summary naming the directory,
  // with a CR-LF inside its text.
  EXPECT_FALSE(removeMatching(s, root + "/F9", "*.TPS"));
  ASSERT_EQ(runtime.shown().size(), 2u);
  EXPECT_EQ(runtime.shown()[0].text,
            "The file " + root + "/F9/IDX005.TPS is open and cannot be removed");
  EXPECT_EQ(runtime.shown()[0].title, "File Deletion Error!");
  EXPECT_EQ(runtime.shown()[1].text,
            "One or more files have not been \r\nremoved in subdirectory " + root + "/F9");
  EXPECT_EQ(runtime.shown()[1].title, "File Deletion Error!");

  // Unattended, the same result without a message.
  runtime.clearShown();
  // taskMode 2 is the unattended mode the comment above names. The failure goes to the task log
  // instead of a shown message.
  s.taskMode = 2;
  EXPECT_FALSE(removeDatabaseDirectory(s));
  EXPECT_TRUE(runtime.shown().empty());
  EXPECT_TRUE(fs::exists(root + "/F9/IDX005.TPS"));
  EXPECT_FALSE(s.taskLogLines().empty());
}

// Matching ignores case. "*." matches only names without a dot, and "?" stands for exactly one
// character. "*.*" also matches a name with no dot, while "*.MBX" rejects "IN.MBX.OLD" because the
// mask must cover the whole name.
TEST(DosFiles, MasksMatchWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"IDX003.TPS", "*.TPS", true}, {"idx003.tps", "*.TPS", true},  {"IDX003.TPS", "*.K*", false},
      {"IDX013.K$$", "*.K*", true},  {"README", "*.", true},         {"README.TXT", "*.", false},
      {"IN.MBX", "*.MBX", true},     {"IN.MBX.OLD", "*.MBX", false}, {"A1.MSG", "A?.MSG", true},
      {"A12.MSG", "A?.MSG", false},  {"INBOX", "*.*", true},         {"INBOX", "IN*.*", true},
      {"INBOX", "OUT*.*", false},    {"IN.MBX", "*.*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

// Each date must convert to its day number and back again. Day 4 is 1801-01-01 and day 3 is
// 1800-12-31, so numbering runs straight across the year boundary. 2000-02-29 checks a leap day.
TEST(Dates, DayNumbers) {
  struct Case {
    int y, m, d;
    int32_t day;
  } cases[] = {{1801, 1, 1, 4}, {1995, 5, 19, 70999}, {2000, 2, 29, 72746}, {1800, 12, 31, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(dateFromYmd(c.y, c.m, c.d), c.day);
    int y, m, d;
    ymdFromDate(c.day, y, m, d);
    // Both dates are packed as yyyymmdd so that one comparison covers all three parts and a
    // failure shows the whole date.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
}

}  // namespace
}  // namespace qv
