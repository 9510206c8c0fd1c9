// The file access layer: use counts, repairs and stops of opening, record write, hold and
// form save messages, list errors, directory checks, file functions and the stopwatch.
#include "storage/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "runtime/headless_runtime.h"
#include "storage/dates.h"
#include "storage/records.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Each test gets a fresh temporary directory with CFG and F1 subdirectories, a headless runtime
// that records the messages it shows and the beeps it gives, and a Session rooted in that
// directory that uses F1 as its database directory.
class FileAccessTest : public ::testing::Test {
 protected:
  FileAccessTest() {
    // With this set, a fatal stop arrives as a FatalStop exception that stopOf can catch and
    // inspect. Every test that expects the program to stop depends on it.
    runtime.setThrowOnStop(true);
    fs::create_directories(dir.path() / "CFG");
    fs::create_directories(dir.path() / "F1");
    // dbDirName is relative. The expected paths, such as path("F1/IDX005.TPS") for kPerson, show
    // that the session joins it onto its root directory.
    s.dbDirName = "F1";
  }

  // Runs `action`, which must stop the program, and returns the stop.
  FatalStop stopOf(const std::function<void()>& action) {
    // A caught FatalStop is returned by value so its text and title can be compared. If the action
    // returns normally, the test fails and an empty stop comes back, so any later comparison of
    // its text fails as well.
    try {
      action();
    } catch (const FatalStop& stop) {
      return stop;
    }
    ADD_FAILURE() << "the program did not stop";
    return {};
  }

  // Clearing the buffer first keeps fields of an earlier record out of the new one. PERSONSTRING
  // becomes the name followed by the id, for example "X250001". The ASSERT only leaves this
  // helper, so the caller goes on after a failed add.
  void addPerson(Session& session, uint32_t id, const char* name = "X") {
    StoreFile& f = *session.file(kPerson);
    f.clear();
    f.rec<Person>().PERSONID = id;
    setField(f.rec<Person>().PERSONSTRING, name + std::to_string(id));
    ASSERT_EQ(f.add(), kStoreOk);
  }

  // Gives the absolute form of a path under the temporary root, the form the messages quote.
  std::string path(const std::string& rel) const { return (dir.path() / rel).string(); }

  // The members are built in the order they are declared, and s takes both dir's path and runtime.
  // Declaring s above them would hand it objects that are not yet constructed.
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
};

// A missing file is created on a shared open without any message. useCount counts opens for each
// file number, and the file closes only when its count returns to 0.
TEST_F(FileAccessTest, MissingFileIsCreatedSilentlyAndUseCountsShareOneOpen) {
  StoreFile& f = *s.file(kPerson);
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  EXPECT_TRUE(fs::exists(path("F1/IDX005.TPS")));
  EXPECT_TRUE(f.isOpen());
  EXPECT_TRUE(s.fieldsRegistered[kPerson]);
  EXPECT_EQ(s.currentFileName, path("F1/IDX005.TPS"));
  EXPECT_TRUE(runtime.shown().empty());

  // The second open only raises the count to 2; the file stays open once.
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  EXPECT_EQ(s.useCount[kPerson], 2);
  // The first close brings the count to 1, so the file is still open. The second close brings it
  // to 0 and closes it.
  OP_CLOSE(s, kOpClose, {kPerson});
  EXPECT_TRUE(f.isOpen());
  OP_CLOSE(s, kOpClose, {kPerson});
  EXPECT_FALSE(f.isOpen());
  // Closing more often than opening leaves the count at 0.
  OP_CLOSE(s, kOpClose, {kPerson});
  EXPECT_EQ(s.useCount[kPerson], 0);
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  EXPECT_EQ(s.useCount[kPerson], 1);

  // 0 stands for an omitted file; requests from 8 on do nothing, even to unknown numbers.
  OP_CLOSE(s, kOpOpenShared, {0, kCodes, 0});
  EXPECT_EQ(s.useCount[kCodes], 1);
  // 14 is the number that stops the program when opened (see the failure cases). With request 8 it
  // does nothing, and no stop is thrown.
  OP_CLOSE(s, 8, {kPerson, 14});
  EXPECT_EQ(s.useCount[kPerson], 1);

  OP_CLOSE(s, kOpOpenShared, {kPerson});
  // The count is 2 here, one left over from before plus this open. Force close zeroes it and
  // closes the file in one step.
  OP_CLOSE(s, kOpForceClose, {kPerson});
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(s.useCount[kPerson], 0);
}

// Pack keeps the three records, empty drops them, and remove deletes the file from disk. Each of
// them leaves the file closed and shows nothing.
TEST_F(FileAccessTest, EmptyPackAndRemoveLeaveTheFileClosed) {
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  for (uint32_t id : {250001u, 250002u, 250003u}) addPerson(s, id);
  // The file is closed before pack, so its count is 0. "empty while open shared" among the failure
  // cases shows that a shared open blocks exclusive access.
  OP_CLOSE(s, kOpClose, {kPerson});

  OP_CLOSE(s, kOpPack, {kPerson});
  EXPECT_FALSE(s.file(kPerson)->isOpen());
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  EXPECT_EQ(s.file(kPerson)->records(), 3);
  OP_CLOSE(s, kOpClose, {kPerson});

  OP_CLOSE(s, kOpEmpty, {kPerson});
  EXPECT_FALSE(s.file(kPerson)->isOpen());
  EXPECT_EQ(s.useCount[kPerson], 0);
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  EXPECT_EQ(s.file(kPerson)->records(), 0);

  // Remove succeeds even though the open just above is still counted. It closes the file and
  // deletes it.
  OP_CLOSE(s, kOpRemove, {kPerson});
  EXPECT_FALSE(s.file(kPerson)->isOpen());
  EXPECT_FALSE(fs::exists(path("F1/IDX005.TPS")));
  EXPECT_TRUE(runtime.shown().empty());
}

// A file of nothing but 'Z' bytes stands where each table should be. Kept size limits sit between
// 1029 and 1030 bytes for kBAT and between 139 and 140 for kPUR: the smaller file is replaced by
// an empty table, the larger one stops the program. Search results are replaced even at 200000
// bytes, and the person file is never replaced, even at 100 bytes.
TEST_F(FileAccessTest, SmallFileOfAnotherLayoutIsReplacedLargerOneStops) {
  struct Case {
    int file;
    const char* rel;
    size_t size;
    bool replaced;
  } cases[] = {
      {kBAT, "CFG/IDX034.TPS", 1029, true},       {kBAT, "CFG/IDX034.TPS", 1030, false},
      {kSearch, "TEMP/IDX032.TPS", 200000, true},  // search results always go
      {kPUR, "F1/IDX033.DAT", 139, true},         {kPUR, "F1/IDX033.DAT", 140, false},
      {kPerson, "F1/IDX005.TPS", 100, false},  // no older layout: never thrown away
  };
  // The search file lives in TEMP, so that directory is made before a file is written there.
  fs::create_directories(dir.path() / "TEMP");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel + std::string(" of ") + std::to_string(c.size));
    test::writeFile(path(c.rel), std::string(c.size, 'Z'));
    if (c.replaced) {
      OP_CLOSE(s, kOpOpenShared, {c.file});
      EXPECT_TRUE(s.file(c.file)->isOpen());
      EXPECT_EQ(s.file(c.file)->records(), 0);
      OP_CLOSE(s, kOpClose, {c.file});
    } else {
      FatalStop stop = stopOf([&] { OP_CLOSE(s, kOpOpenShared, {c.file}); });
      EXPECT_EQ(stop.text, "The file " + path(c.rel) +
                               " cannot be opened\r\nas the file definition is incorrect.\r\n"
                               "Quorvane will terminate.");
      EXPECT_EQ(stop.title, " File Open Error - Invalid record declaration");
      // A stop leaves the file on disk at its original size and leaves its use count at 0.
      EXPECT_EQ(test::readFile(path(c.rel)).size(), c.size);
      EXPECT_EQ(s.useCount[static_cast<size_t>(c.file)], 0);
    }
  }
}

// On a file of the right layout, a test open leaves testFlag at 0 and the file closed with count
// 0. A copy of the person file under the codes file's name sets the flag to 1 and is left in
// place. A missing file is neither created nor flagged.
TEST_F(FileAccessTest, TestOpenSetsTheFlagOnlyForAnotherLayout) {
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  OP_CLOSE(s, kOpTestOpen, {kPerson});
  EXPECT_EQ(s.testFlag, 0);
  EXPECT_FALSE(s.file(kPerson)->isOpen());
  EXPECT_EQ(s.useCount[kPerson], 0);
  // Another file's layout at this number: the test open only looks and leaves it.
  fs::copy_file(path("F1/IDX005.TPS"), path("F1/IDX001.TPS"));
  OP_CLOSE(s, kOpTestOpen, {kCodes});
  EXPECT_EQ(s.testFlag, 1);
  EXPECT_TRUE(fs::exists(path("F1/IDX001.TPS")));
  // The flag keeps its value from the previous call, so it is reset by hand before the next check.
  s.testFlag = 0;
  OP_CLOSE(s, kOpTestOpen, {kThreads});  // missing: not created, no flag
  EXPECT_EQ(s.testFlag, 0);
  EXPECT_FALSE(fs::exists(path("F1/IDX007.TPS")));
}

// In each round, append writes a record without its keys. The next open finds the damaged keys and
// rebuilds them, and then a lookup by key finds 250007. In mode 0 a message is shown first; in
// mode 2 nothing is shown.
TEST_F(FileAccessTest, DamagedKeysAreRebuiltAfterAMessage) {
  for (uint8_t mode : {0, 2}) {
    SCOPED_TRACE(int(mode));
    s.taskMode = mode;
    runtime.clearShown();
    // Removing the file at the start of each round gives both modes the same file with one
    // unindexed record.
    OP_CLOSE(s, kOpRemove, {kPerson});
    OP_CLOSE(s, kOpOpenShared, {kPerson});
    StoreFile& f = *s.file(kPerson);
    f.clear();
    f.rec<Person>().PERSONID = 250007;
    ASSERT_EQ(f.append(), kStoreOk);  // leaves the keys to a rebuild
    OP_CLOSE(s, kOpClose, {kPerson});

    OP_CLOSE(s, kOpOpenShared, {kPerson});
    ASSERT_TRUE(f.isOpen());
    f.clear();
    f.rec<Person>().PERSONID = 250007;
    EXPECT_EQ(f.get(Person::PersonKey), kStoreOk);
    if (mode == 0) {
      ASSERT_EQ(runtime.shown().size(), 1u);
      EXPECT_EQ(runtime.shown()[0].text,
                "The file " + path("F1/IDX005.TPS") +
                    " cannot be opened\r\ndue to corrupted indices.\r\nAutomatic rebuild will "
                    "take place.");
      EXPECT_EQ(runtime.shown()[0].title, "File Open Error - Bad keys");
    } else {
      EXPECT_TRUE(runtime.shown().empty());
    }
    OP_CLOSE(s, kOpClose, {kPerson});
  }
}

// A second Session on the same directory, with its own runtime, plays another user. Each case sets
// up a condition, sends one request for one file, undoes the condition and force-closes the person
// file.
TEST_F(FileAccessTest, FailuresThatStopTheProgram) {
  HeadlessRuntime otherRuntime;
  Session other(dir.path().string(), otherRuntime);
  other.dbDirName = "F1";
  struct Case {
    const char* name;
    std::function<void()> setup, cleanup;
    int request;
    int file;
    std::string message;  // shown before the stop, empty when none
    std::string messageTitle;
    std::string stopText;
    std::string stopTitle;
  };
  auto none = [] {};
  const std::string person = path("F1/IDX005.TPS");
  Case cases[] = {
      {"number outside the catalogue", none, none, kOpOpenShared, 14, "", "",
       "        File no 14 not defined!         \r\n        Quorvane will terminate!        ",
       "Program Failure!"},
      {"outside file without a name", none, none, kOpOpenShared, kDBM, "", "",
       "The file DBM cannot be opened.\r\nThe filename is not a valid DOS file name or the path "
       "does not exist \r\nQuorvane will terminate.",
       "Invalid File Name Error"},
      {"database directory missing", [&] { s.dbDirName = "F9"; }, [&] { s.dbDirName = "F1"; },
       kOpOpenShared, kPerson,
       "The path " + path("F9") + " does not exist.\r\nQuorvane will terminate.", "Path Not Found",
       "Check your directory setup in Preferences and run File/Rebuild.", "Path Not Found"},
      {"open exclusively elsewhere", [&] { OP_CLOSE(other, kOpOpenExclusive, {kPerson}); },
       [&] { OP_CLOSE(other, kOpForceClose, {kPerson}); }, kOpOpenShared, kPerson,
       "The file " + person + " cannot be opened!\r\nQuorvane will terminate.",
       " File Open Error - Access denied",
       "Check your network access rights or the possible need for SHARE or VSHARE",
       " File Open Error - Access denied"},
      {"cannot be created",
       [&] {
         // With the person file gone and a non-empty directory at IDX005.K$$, creating the file
         // fails, which produces the "cannot be created" stop below.
         fs::remove(person);
         fs::create_directories(path("F1/IDX005.K$$/x"));
       },
       [&] { fs::remove_all(path("F1/IDX005.K$$")); }, kOpOpenShared, kPerson, "", "",
       "The file " + person +
           " is missing!\r\nThis file cannot be created by the program\r\nand Quorvane will "
           "terminate.",
       "File Open Error"},
      {"empty while open shared", [&] { OP_CLOSE(s, kOpOpenShared, {kPerson}); }, none, kOpEmpty,
       kPerson, "", "",
       "The file " + person +
           " cannot be emptied.\r\nExclusive access not granted - error no 5\r\nQuorvane will "
           "terminate.",
       "File Empty Error"},
      {"any other code",
       [&] {
         // A directory at the lock file's path makes it unopenable. The stop then reports error 90
         // and names the lock file.
         fs::remove(path("CFG/QVLOCK.LCK"));
         fs::create_directories(path("CFG/QVLOCK.LCK"));
       },
       [&] { fs::remove_all(path("CFG/QVLOCK.LCK")); }, kOpOpenShared, kPerson, "", "",
       "The file " + person + " cannot be opened.\r\nError no 90\r\nThe lock file " +
           path("CFG/QVLOCK.LCK") + " cannot be opened\r\nQuorvane will terminate.",
       "File Open Error"},
  };
  // Mode 0 has someone watching. In mode 6 the first message goes to the task log instead of the
  // screen, so two things are shown rather than three and the log gains one line.
  for (uint8_t mode : {0, 6}) {
    for (Case& c : cases) {
      SCOPED_TRACE(c.name + std::string(mode ? " unattended" : ""));
      s.taskMode = mode;
      runtime.clearShown();
      // The log is cleared on each pass because the check below counts lines per case.
      s.taskLogLines().clear();
      c.setup();
      FatalStop stop = stopOf([&] { OP_CLOSE(s, c.request, {c.file}); });
      c.cleanup();
      // This undoes any open a case left behind, such as the one in "empty while open shared", so
      // every case starts with count 0.
      OP_CLOSE(s, kOpForceClose, {kPerson});
      EXPECT_EQ(stop.text, c.stopText);
      EXPECT_EQ(stop.title, c.stopTitle);
      // The message only when someone watches, then the stop and its final message.
      const bool watched = mode == 0 && !c.message.empty();
      ASSERT_EQ(runtime.shown().size(), watched ? 3u : 2u);
      if (watched) {
        EXPECT_EQ(runtime.shown()[0].text, c.message);
        EXPECT_EQ(runtime.shown()[0].title, c.messageTitle);
      }
      EXPECT_EQ(s.taskLogLines().size(), mode != 0 && !c.message.empty() ? 1u : 0u);
    }
  }
  // The files listed before the one that stops were done.
  stopOf([&] { OP_CLOSE(s, kOpOpenShared, {kCodes, 36, kPerson}); });
  // kCodes, listed first, was opened and keeps count 1. The stop comes before kPerson is opened,
  // so its count stays 0.
  EXPECT_EQ(s.useCount[kCodes], 1);
  EXPECT_EQ(s.useCount[kPerson], 0);
}

// For each failing case, kReportSilent returns false and shows nothing. kReport returns false and
// shows the text, titled with the file's full path.
TEST_F(FileAccessTest, UppDatMessagesByCode) {
  HeadlessRuntime otherRuntime;
  Session other(dir.path().string(), otherRuntime);
  other.dbDirName = "F1";
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  OP_CLOSE(other, kOpOpenShared, {kPerson});
  StoreFile& f = *s.file(kPerson);
  StoreFile& g = *other.file(kPerson);
  // Reading the record by key gives the other session a current record to erase or hold.
  auto otherTakes = [&](uint32_t id) {
    g.clear();
    g.rec<Person>().PERSONID = id;
    ASSERT_EQ(g.get(Person::PersonKey), kStoreOk);
  };

  struct Case {
    const char* name;
    std::function<void()> setup;
    int operation;
    std::string text;
  } cases[] = {
      {"duplicate key", [&] { addPerson(s, 250001); }, kUppAdd,
       "Record add error!\r\nA record with identical key already exists!"},
      {"no current record", [&] { f.clear(); }, kUppUpdate,
       "Record update error!\r\nRecord not available!"},
      {"deleted by another user",
       [&] {
         addPerson(s, 250003);
         otherTakes(250003);
         ASSERT_EQ(g.erase(), kStoreOk);
       },
       kUppDelete, "Record delete error!\r\nRecord not available!"},
      {"held by another user",
       [&] {
         addPerson(s, 250004);
         otherTakes(250004);
         ASSERT_EQ(g.hold(0), kStoreOk);
       },
       kUppUpdate, "Record update error!\r\nThe record or file is held by another user"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Force close and a fresh open keep a case from inheriting the previous case's current record
    // or holds.
    OP_CLOSE(s, kOpForceClose, {kPerson});
    OP_CLOSE(s, kOpOpenShared, {kPerson});
    runtime.clearShown();
    c.setup();
    EXPECT_FALSE(UppDat(s, kPerson, c.operation, kReportSilent));
    EXPECT_TRUE(runtime.shown().empty());
    EXPECT_FALSE(UppDat(s, kPerson, c.operation, kReport));
    ASSERT_EQ(runtime.shown().size(), 1u);
    EXPECT_EQ(runtime.shown()[0].text, c.text);
    EXPECT_EQ(runtime.shown()[0].title, path("F1/IDX005.TPS"));
    // Gives back any hold the other session took, so later cases can write the record.
    g.release();
  }

  // Mode 8: the whole running transaction goes, and the message says so.
  runtime.clearShown();
  StoreFile* files[] = {&f};
  ASSERT_EQ(s.store().begin(files), kStoreOk);
  addPerson(s, 250010);
  // 250001 was stored by the first case, so updating the new record to this key hits a duplicate
  // key.
  f.rec<Person>().PERSONID = 250001;  // taken
  // The rollback undoes the whole transaction, including the add of 250010, which is why the
  // lookup below returns kRecordNotFound.
  EXPECT_FALSE(UppDat(s, kPerson, kUppUpdate, kRollBackAndReport));
  EXPECT_FALSE(s.store().inTransaction());
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "Record update error!\r\nA record with identical key already exists!\r\n"
            "The last transaction is rolled back.");
  f.clear();
  f.rec<Person>().PERSONID = 250010;
  EXPECT_EQ(f.get(Person::PersonKey), kRecordNotFound);

  // Unattended: the same result, nothing shown. A successful write is silent and true.
  s.taskMode = 2;
  runtime.clearShown();
  f.rec<Person>().PERSONID = 250001;
  EXPECT_FALSE(UppDat(s, kPerson, kUppAdd, kReport));
  EXPECT_TRUE(runtime.shown().empty());
  EXPECT_EQ(s.taskLogLines().size(), 1u);
  f.rec<Person>().PERSONID = 250011;
  EXPECT_TRUE(UppDat(s, kPerson, kUppAdd, kReport));
  EXPECT_EQ(s.taskLogLines().size(), 1u);
}

TEST_F(FileAccessTest, HoldRecMessages) {
  HeadlessRuntime otherRuntime;
  Session other(dir.path().string(), otherRuntime);
  other.dbDirName = "F1";
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  OP_CLOSE(other, kOpOpenShared, {kPerson});
  StoreFile& f = *s.file(kPerson);
  addPerson(s, 250001);
  // The position of record 250001, taken just after it is added, is used for the holds by
  // position.
  const std::string pos = f.position();
  addPerson(s, 250002);
  const std::string title = path("F1/IDX005.TPS");

  // Held by another user, by key and by position.
  StoreFile& g = *other.file(kPerson);
  // The other session loads the record by position and holds it, so every hold from this session
  // fails.
  ASSERT_EQ(g.reget(pos), kStoreOk);
  ASSERT_EQ(g.hold(0), kStoreOk);
  f.clear();
  f.rec<Person>().PERSONID = 250001;
  // One hold goes by key (true and an empty position), the other by position (false and key 0).
  // Both show the locked message.
  EXPECT_FALSE(HoldRec(s, kPerson, Person::PersonKey, true, {}));
  EXPECT_FALSE(HoldRec(s, kPerson, 0, false, pos));
  // Deleted by another user.
  g.release();
  ASSERT_EQ(g.erase(), kStoreOk);
  // Once the other user has erased the record, a hold by position reports the deletion, titled
  // with the file path.
  EXPECT_FALSE(HoldRec(s, kPerson, 0, false, pos));
  // The file is not open: the record cannot be read.
  OP_CLOSE(s, kOpClose, {kPerson});
  // With the file closed, the record cannot be read, which gives the fourth message.
  EXPECT_FALSE(HoldRec(s, kPerson, 0, false, pos));

  const std::string locked =
      "The record is locked by another user!\r\nUpdate is cancelled, try again later!";
  std::vector<std::pair<std::string, std::string>> expected = {
      {locked, "The record is not accessible!"},
      {locked, "The record is not accessible!"},
      {"The record has been deleted by another user!\r\n                   Update is "
       "cancelled!",
       title},
      {"               The record cannot be read!\r\nUpdate is cancelled, try again later!",
       "The record is not accessible!"},
  };
  ASSERT_EQ(runtime.shown().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(runtime.shown()[i].text, expected[i].first) << i;
    EXPECT_EQ(runtime.shown()[i].title, expected[i].second) << i;
  }

  OP_CLOSE(s, kOpOpenShared, {kPerson});
  f.clear();
  f.rec<Person>().PERSONID = 250002;
  // A hold by key on an existing record that nobody holds succeeds and loads the record into the
  // buffer.
  EXPECT_TRUE(HoldRec(s, kPerson, Person::PersonKey, true, {}));
  EXPECT_EQ(+f.rec<Person>().PERSONID, 250002u);
}

TEST_F(FileAccessTest, SaveRecRefusesToOverwriteAnotherUsersChange) {
  HeadlessRuntime otherRuntime;
  Session other(dir.path().string(), otherRuntime);
  other.dbDirName = "F1";
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  OP_CLOSE(other, kOpOpenShared, {kPerson});
  StoreFile& f = *s.file(kPerson);
  addPerson(s, 250001);
  const std::string pos = f.position();

  // With code 2 the form edits the stored record. formOpens returns the position it opened, and
  // snapshot keeps the record as it was read then.
  SaveRec form(s, kPerson, 2, pos);
  EXPECT_EQ(form.formOpens(), pos);
  setField(f.rec<Person>().LASTNAME, "Mine");

  // Another user changes the record while the form is open.
  StoreFile& g = *other.file(kPerson);
  ASSERT_EQ(g.reget(pos), kStoreOk);
  setField(g.rec<Person>().LASTNAME, "Theirs");
  ASSERT_EQ(g.put(), kStoreOk);

  // The stored record no longer matches the snapshot, so nothing is saved. A warning is shown, and
  // both the buffer and the snapshot are reloaded with the other user's "Theirs".
  EXPECT_EQ(form.userConfirms(), "");
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "The record has just been changed by another user!\r\nTry again!");
  EXPECT_EQ(runtime.shown()[0].title, "Warning!");
  EXPECT_EQ(trimmed(f.rec<Person>().LASTNAME), "Theirs");
  EXPECT_EQ(trimmed(reinterpret_cast<const Person*>(form.snapshot.data())->LASTNAME), "Theirs");

  // The user edits the record shown again; now it saves, and the hold was given back.
  setField(f.rec<Person>().LASTNAME, "Mine");
  // Now the snapshot matches what is stored, so the save goes through. The other session's
  // successful hold shows that the form gave its hold back.
  EXPECT_EQ(form.userConfirms(), "OK");
  ASSERT_EQ(g.reget(pos), kStoreOk);
  EXPECT_EQ(trimmed(g.rec<Person>().LASTNAME), "Mine");
  EXPECT_EQ(g.hold(0), kStoreOk);
  g.release();

  // Delete goes through the same check; insert has nothing stored to compare.
  SaveRec del(s, kPerson, 3, pos);
  // The record is loaded into the buffer before the delete form opens on it.
  ASSERT_EQ(f.reget(pos), kStoreOk);
  del.formOpens();
  EXPECT_EQ(del.userConfirms(), "OK");
  EXPECT_EQ(f.reget(pos), kRecordNotFound);
  // An insert with an empty position has nothing stored to compare, so formOpens returns "" and
  // the save simply goes through.
  SaveRec ins(s, kPerson, 1, {});
  EXPECT_EQ(ins.formOpens(), "");
  EXPECT_EQ(ins.userConfirms(), "OK");
  // A record deleted under the form: the hold fails and nothing is saved.
  SaveRec gone(s, kPerson, 2, pos);
  // The record at pos was deleted above, so this form's hold fails, nothing is saved, and a second
  // message is shown.
  gone.formOpens();
  EXPECT_EQ(gone.userConfirms(), "");
  EXPECT_EQ(runtime.shown().size(), 2u);
}

// Codes 0 and 30 return false and show nothing. Mode 7 shows the message for the code, and for 33
// the caller's own text is used, titled "Warning!". Mode 8 adds the rollback line. Mode 0 returns
// true but shows nothing.
TEST_F(FileAccessTest, QErrorAndTransCheck) {
  struct Case {
    int mode, code;
    bool result;
    std::string text, title;  // empty text: nothing shown
  } cases[] = {
      {7, 0, false, "", ""},
      {7, 30, false, "", ""},
      {7, 8, true, "Queue access error\r\nInsufficient memory!", "Fatal error!"},
      {7, 75, true, "Queue access error\r\nInvalid field type descriptor!", "Fatal error!"},
      {7, 33, true, "Queue access error\r\nNo room in the list", "Warning!"},
      {8, 8, true,
       "Queue access error\r\nInsufficient memory!\r\nThe last transaction is rolled back.",
       "Fatal error"},
      {0, 75, true, "", ""},
  };
  for (const Case& c : cases) {
    runtime.clearShown();
    EXPECT_EQ(QError(s, c.mode, c.code, "No room in the list"), c.result) << c.code;
    if (c.text.empty()) {
      EXPECT_TRUE(runtime.shown().empty()) << c.code;
    } else {
      ASSERT_EQ(runtime.shown().size(), 1u) << c.code;
      EXPECT_EQ(runtime.shown()[0].text, c.text);
      EXPECT_EQ(runtime.shown()[0].title, c.title);
    }
  }

  runtime.clearShown();
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  StoreFile* files[] = {s.file(kPerson)};
  // Without a transaction running, an OK code returns false and shows nothing.
  EXPECT_FALSE(TransCheck(s, kStoreOk));
  ASSERT_EQ(s.store().begin(files), kStoreOk);
  addPerson(s, 250001);
  // A second begin fails while one runs: the check reports it and rolls the first back.
  EXPECT_EQ(s.store().begin(files), kStoreFailure);
  // The check rolls back the first transaction too, so the person added inside it is gone and the
  // file has 0 records.
  EXPECT_TRUE(TransCheck(s, kStoreFailure));
  EXPECT_FALSE(s.store().inTransaction());
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "Transaction Frame Error!\r\nA transaction is already running");
  EXPECT_EQ(runtime.shown()[0].title, "Warning!");
  EXPECT_EQ(s.file(kPerson)->records(), 0);
}

// Mode 1 only checks an absolute path. Mode 3 creates a missing directory one level deep and still
// returns true. Modes 2 and 4 check the directory of a file number, and mode 4 creates a missing
// one. A missing path brings one message and one beep unless quiet is set.
TEST_F(FileAccessTest, ExistPathModes) {
  struct Case {
    int mode;
    int file;
    bool quiet;
    std::string path;
    bool result;
    bool message;
    bool created;  // the directory exists afterwards
  } cases[] = {
      {1, 0, false, path("F1"), true, false, true},
      {1, 0, false, "F1", false, false, false},  // not absolute
      {1, 0, false, path("NEW1"), false, true, false},
      {1, 0, true, path("NEW1"), false, false, false},
      {3, 0, false, path("NEW2"), true, true, true},
      {3, 0, true, path("NEW3"), true, false, true},
      {2, kPerson, false, "", true, false, true},
      {2, kSearch, false, "", false, true, false},  // the temporary directory is missing
      {4, kSearch, true, "", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.path + " " + std::to_string(c.file));
    runtime.clearShown();
    int beeps = runtime.beeps();
    EXPECT_EQ(ExistPath(s, c.mode, c.file, c.quiet, "Choose another one.", c.path), c.result);
    // File cases check the directory the file number resolves to: F1 for the person file, TEMP for
    // search results.
    std::string tested = c.file ? (c.file == kPerson ? path("F1") : path("TEMP")) : c.path;
    // Relative paths are skipped, since is_directory would resolve them against the working
    // directory.
    if (tested.front() == '/') {
      EXPECT_EQ(fs::is_directory(tested), c.created);
    }
    ASSERT_EQ(runtime.shown().size(), c.message ? 1u : 0u);
    EXPECT_EQ(runtime.beeps() - beeps, c.message ? 1 : 0);
    if (c.message) {
      EXPECT_EQ(runtime.shown()[0].text,
                "The specified path " + tested + " does not exist.\r\nChoose another one.");
      EXPECT_EQ(runtime.shown()[0].title, " Path Not Found");
    }
  }

  // One level only: a directory whose parent is missing cannot be created.
  runtime.clearShown();
  // The parent NO is missing, so creation fails and the program stops. Three things are shown: the
  // directory message first, then the stop and its final message.
  FatalStop stop = stopOf([&] { ExistPath(s, 3, 0, true, "", path("NO/SUCH")); });
  EXPECT_EQ(stop.text, "Probable access rights violation");
  EXPECT_EQ(stop.title, " Directory Creation Error");
  ASSERT_EQ(runtime.shown().size(), 3u);
  EXPECT_EQ(runtime.shown()[0].text, "The specified directory " + path("NO/SUCH") +
                                         " could not be created.\r\nQuorvane will be halted.");
}

TEST_F(FileAccessTest, FileFunctionsByName) {
  const fs::path box = dir.path() / "BOX";
  fs::create_directories(box / "SUB.MBX");
  test::writeFile((box / "In.MBX").string(), std::string(10, 'x'));
  test::writeFile((box / "out.mbx").string(), std::string(20, 'x'));
  test::writeFile((box / "notes.txt").string(), std::string(5, 'x'));
  // Only regular files are summed and matched without regard to case: In.MBX 10 + out.mbx 20 = 30,
  // while the directory SUB.MBX adds nothing. A pattern that matches nothing gives 0.
  EXPECT_EQ(GetFSize(box.string() + "/*.MBX"), 30);
  EXPECT_EQ(GetFSize(box.string() + "/notes.txt"), 5);
  EXPECT_EQ(GetFSize(box.string() + "/*.XYZ"), 0);

  // Code 5 reports whether a match exists, 3 removes one named file, and 4 removes every matching
  // file but leaves the SUB.MBX directory.
  EXPECT_TRUE(DOSFunc(s, 5, box.string(), "*.mbx"));
  EXPECT_FALSE(DOSFunc(s, 5, box.string(), "*.TOC"));
  EXPECT_TRUE(DOSFunc(s, 3, box.string(), "notes.txt"));
  EXPECT_FALSE(fs::exists(box / "notes.txt"));
  EXPECT_TRUE(DOSFunc(s, 3, box.string(), "notes.txt"));  // already gone counts as removed
  EXPECT_TRUE(DOSFunc(s, 4, box.string(), "*.MBX"));
  EXPECT_FALSE(DOSFunc(s, 5, box.string(), "*.MBX"));
  EXPECT_TRUE(fs::is_directory(box / "SUB.MBX"));
  EXPECT_TRUE(runtime.shown().empty());

  // A file in use stays, with the message.
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  // With an empty directory argument, the name is taken as a full path. The open person file
  // stays, and the message is shown.
  EXPECT_FALSE(DOSFunc(s, 3, "", path("F1/IDX005.TPS")));
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "The file " + path("F1/IDX005.TPS") + " is open and cannot be removed");
  EXPECT_EQ(runtime.shown()[0].title, "File Deletion Error!");
}

TEST_F(FileAccessTest, StopwatchCountsMidnights) {
  int32_t date = dateFromYmd(2024, 2, 28), time = timeFromHms(23, 59, 0);
  // The date and clock read these locals, so each case sets its own start and stop moments. For
  // example, 23:59 to 00:01 on the next day gives 120 seconds, and two days gives 172800.
  s.today = [&] { return date; };
  s.clockTime = [&] { return time; };
  struct Case {
    int32_t startDate, startTime, stopDate, stopTime, seconds;
  } cases[] = {
      {date, timeFromHms(23, 59, 0), date + 1, timeFromHms(0, 1, 0), 120},
      {date, timeFromHms(10, 0, 0, 5), date, timeFromHms(10, 0, 10, 4), 9},  // whole seconds
      {date, timeFromHms(12, 0, 0), date + 2, timeFromHms(12, 0, 0), 172800},
  };
  for (const Case& c : cases) {
    date = c.startDate;
    time = c.startTime;
    // Code 1 starts watch 20 and code 2 stops it and returns the elapsed seconds. In the second
    // case the span is just under 10 seconds and is reported as 9.
    StartStop(s, 1, 20);
    date = c.stopDate;
    time = c.stopTime;
    EXPECT_EQ(StartStop(s, 2, 20), c.seconds);
  }
  // Watch 20 is stored at stopwatch[19], so watches are numbered from 1.
  EXPECT_EQ(s.stopwatch[19].stopDate, date);
  // Watch numbers 21 and 0 give 0.
  EXPECT_EQ(StartStop(s, 1, 21), 0);
  EXPECT_EQ(StartStop(s, 1, 0), 0);
  // Code 0 clears the watches: slot 19's start time and stop date both read 0 afterwards.
  StartStop(s, 0, 0);
  EXPECT_EQ(s.stopwatch[19].startTime, 0);
  EXPECT_EQ(s.stopwatch[19].stopDate, 0);
}

}  // namespace
}  // namespace qv
