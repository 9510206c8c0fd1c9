// The reading phase: temporary files recreated per run, keys built after reading, and the
// address split of the CompuServe-style formats.
#include "import/read_phase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/file_access.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

// Each test gets its own temporary directory, headless runtime, session rooted in that directory
// and default import settings. Members are initialised in declaration order, so dir and runtime
// must stay above s, which is built from both.
class ReadPhaseTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  ImportSettings settings;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
  }
  void TearDown() override {
    // Any message the runtime showed during a test is reported as a failure, so a passing test
    // must leave runtime.shown() empty.
    for (const auto& m : runtime.shown()) ADD_FAILURE() << m.title << ": " << m.text;
    s.closeAllFiles();
  }

  // Builds a forum header with only a description and a message number set. The description is
  // blank-filled before the text is set, so no zero bytes from the value-initialised record remain
  // in it.
  static NHR forum(uint32_t number) {
    NHR nhr{};
    std::memset(nhr.FOR_DESCRIPTION, ' ', sizeof nhr.FOR_DESCRIPTION);
    setField(nhr.FOR_DESCRIPTION, "Aviation");
    nhr.MSGNUMBER = number;
    return nhr;
  }

  // Opens the temporary file shared only long enough to read its record count, so each check
  // leaves the file closed again.
  int64_t tempRecords(int number) {
    OP_CLOSE(s, kOpOpenShared, {number});
    int64_t n = s.file(number)->records();
    OP_CLOSE(s, kOpClose, {number});
    return n;
  }
};

// The first ReadPhase writes three messages, an id string and a receiver, then is cancelled. The
// second begin() must then find all three temporary files empty.
TEST_F(ReadPhaseTest, TemporaryFilesStartEmptyAndRepeatedMessagesDoNotStopTheKeyBuild) {
  {
    ReadPhase read(s, settings);
    ASSERT_TRUE(read.begin());
    for (uint32_t n : {1u, 2u, 3u}) {
      NHR nhr = forum(n);
      read.lookupTarget(nhr, kDbForum);
      ASSERT_TRUE(read.writeMessage(nhr, "text"));
    }
    read.addIdString("<a@b>", 7);
    read.addReceiver(7, "Bob", "bob@example.org", "CC");
    read.cancel();
  }
  ReadPhase read(s, settings);
  ASSERT_TRUE(read.begin());
  EXPECT_EQ(tempRecords(kNHR), 0);
  EXPECT_EQ(tempRecords(kTID), 0);
  EXPECT_EQ(tempRecords(kCCT), 0);
  // The same message read twice (two capture files holding it).
  for (uint32_t n : {5u, 5u, 6u}) {
    NHR nhr = forum(n);
    read.lookupTarget(nhr, kDbForum);
    ASSERT_TRUE(read.writeMessage(nhr, "text " + std::to_string(n)));
  }
  // converted() counts every write, so the repeated message 5 still counts: 5, 5, 6 gives 3.
  EXPECT_EQ(read.converted(), 3u);
  ASSERT_TRUE(read.finishReading());
  // Only two header records remain after the key build: the repeated number 5 holds one record,
  // and finishReading still succeeds.
  EXPECT_EQ(tempRecords(kNHR), 2);
}

TEST_F(ReadPhaseTest, CompuServeStyleAddresses) {
  ReadPhase read(s, settings);
  // Covers a name with an angle-bracket address, a quoted name, a bare number pair, and a
  // bracketed pair whose dot comes back as a comma.
  struct Case {
    const char* value;
    const char* address;
    const char* name;
  } cases[] = {
      {"Ann Lee <ann@example.org>", "ann@example.org", "Ann Lee"},
      {"\"Ann Lee\" <ann@example.org>", "ann@example.org", "Ann Lee"},
      {"Bob Ray 12345,678", "12345,678", "Bob Ray"},
      {"Bob Ray [12345.678]", "12345,678", "Bob Ray"},
  };
  for (const Case& c : cases) {
    std::string address, name;
    // The same ReadPhase splits every case without begin() being called, so splitting needs no
    // open temporary files.
    read.splitCompuServeAddress(c.value, address, name);
    EXPECT_EQ(address, c.address) << c.value;
    EXPECT_EQ(name, c.name) << c.value;
  }
}

}  // namespace
}  // namespace qv
