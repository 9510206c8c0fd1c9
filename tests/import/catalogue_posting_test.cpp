// The database catalogue of an import run and the reading phase's run counter.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "databases/databases.h"
#include "import/db_catalogue.h"
#include "import/posting_pass.h"
#include "import/read_phase.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/file_access.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using test::TempDir;

// Each test gets a fresh archive in its own temporary directory; teardown closes every file the
// session still holds, so a failed assertion midway does not leave the archive open.
class RunCatalogueTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
  }
  void TearDown() override { s.closeAllFiles(); }

  // A failed save is only reported, and the test goes on with whatever lastId returns.
  uint32_t addDatabase(const std::string& name, uint8_t type) {
    AddForumDatabase add(s);
    EXPECT_TRUE(add.save(name, type));
    return add.lastId();
  }

  // The record is cleared before its ID is set, so get looks up by that ID alone; the file is
  // opened and closed around the change so the catalogue opens it itself later.
  void redirect(uint32_t from, uint32_t to) {
    OP_CLOSE(s, kOpOpenShared, {kForums});
    StoreFile& f = *s.file(kForums);
    f.clear();
    f.rec<Forums>().ID = from;
    ASSERT_EQ(f.get(Forums::ForumKey), kStoreOk);
    f.rec<Forums>().REDIRNOW = to;
    ASSERT_EQ(f.put(), kStoreOk);
    OP_CLOSE(s, kOpClose, {kForums});
  }

  // Both description fields are filled with blanks before the name is set, so the record carries
  // no stray bytes beside the fixed-width text the lookup compares.
  static NHR named(const std::string& name) {
    NHR nhr{};
    std::memset(nhr.FOR_DESCRIPTION, ' ', sizeof nhr.FOR_DESCRIPTION);
    std::memset(nhr.SEC_DESCRIPTION, ' ', sizeof nhr.SEC_DESCRIPTION);
    setField(nhr.FOR_DESCRIPTION, name);
    return nhr;
  }

  // This reads the stored counter, NEXTNUMBER of the control record with ID 1, which differs from
  // the reading phase's own runCounter while a run is open.
  uint32_t counter() {
    OP_CLOSE(s, kOpOpenShared, {kControl});
    StoreFile& ctl = *s.file(kControl);
    ctl.clear();
    ctl.rec<Control>().ID = 1;
    EXPECT_EQ(ctl.get(Control::IdKey), kStoreOk);
    uint32_t n = ctl.rec<Control>().NEXTNUMBER;
    OP_CLOSE(s, kOpClose, {kControl});
    return n;
  }
};

// Three redirections: source to an unredirected target, lost to an ID no database has, and chain
// to source, which is itself redirected; only the first is followed.
TEST_F(RunCatalogueTest, RedirectionsAreFollowedOnlyToUnredirectedTargets) {
  const uint32_t target = addDatabase("target.group", kDbNewsgroup);
  const uint32_t source = addDatabase("source.group", kDbNewsgroup);
  const uint32_t toMissing = addDatabase("lost.group", kDbNewsgroup);
  const uint32_t chained = addDatabase("chain.group", kDbNewsgroup);
  redirect(source, target);
  redirect(toMissing, 999999);
  redirect(chained, source);  // its target is itself redirected

  DatabaseCatalogue cat(s);
  ASSERT_TRUE(cat.request(DatabaseCatalogue::kLoad));
  // The name is looked up in capitals and still matches "source.group"; the kFind request with
  // "Target.Group" below matches across letter case in the same way.
  NHR nhr = named("SOURCE.GROUP");
  TargetResult r = cat.lookup(nhr, kDbNewsgroup);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.id, target);
  // The lookup writes the target's ID into the header's INTERNAL field, while the section number
  // and description keep the source's ID and its stored name.
  EXPECT_EQ(+nhr.INTERNAL, target);
  // The newsgroup stays a section of its own under the target.
  EXPECT_EQ(+nhr.SECTIONNUMBER, source);
  EXPECT_EQ(trimmed(nhr.SEC_DESCRIPTION), "source.group");

  for (auto [name, id] :
       {std::pair<const char*, uint32_t>{"lost.group", toMissing}, {"chain.group", chained}}) {
    NHR n = named(name);
    EXPECT_EQ(cat.lookup(n, kDbNewsgroup).id, id) << name;
  }
  EXPECT_TRUE(cat.request(DatabaseCatalogue::kFind, "Target.Group"));
  EXPECT_FALSE(cat.request(DatabaseCatalogue::kFind, "nowhere"));
}

TEST_F(RunCatalogueTest, NewEntriesReachTheListOnlyWhenPostingReachesThem) {
  addDatabase("Existing", kDbForum);
  const uint32_t closed = addDatabase("Closed", kDbForum);
  ASSERT_TRUE(SetImportAllowed(s, closed, false));

  ImportSettings settings;
  auto read = std::make_unique<ReadPhase>(s, settings);
  ASSERT_TRUE(read->begin());
  const uint32_t before = read->runCounter();
  NHR a = named("New Forum");
  TargetResult t = read->lookupTarget(a, kDbForum);
  ASSERT_TRUE(t.found);
  EXPECT_TRUE(t.allowImport);
  // Drawn from the run counter: the stored counter is behind it until reading ends.
  EXPECT_EQ(t.id, before);
  EXPECT_EQ(read->runCounter(), before + 1);
  NHR b = named("closed");
  // "closed" matches the database "Closed", whose import was turned off, so the result does not
  // take messages under these settings.
  EXPECT_FALSE(read->lookupTarget(b, kDbForum).takes(settings));
  NHR c = named("Brand New Group");
  EXPECT_EQ(read->lookupTarget(c, kDbNewsgroup).forumType, kDbNewsgroup);
  // Looked up again: the same entry, not a second one.
  NHR a2 = named("NEW FORUM");
  EXPECT_EQ(read->lookupTarget(a2, kDbForum).id, t.id);
  EXPECT_FALSE(ForumLup(s, "New Forum").found);

  // Taken before reading ends: "New Forum" is expected under the number two below the next free
  // one, as the second new entry took the number after it.
  const uint32_t dirNumber = read->catalogue().nextDirNumber() - 2;
  ASSERT_TRUE(read->finishReading());
  EXPECT_EQ(counter(), before + 2);
  ASSERT_TRUE(read->keepReceiving());
  // "Existing" and "Closed" received nothing and are dropped; the new two stay.
  EXPECT_EQ(read->catalogue().entries().size(), 2u);
  EXPECT_FALSE(ForumLup(s, "New Forum").found);

  {
    // Posting the first kept entry is what stores "New Forum", selects it in the session and makes
    // its directory; "Brand New Group" is still not stored after this step.
    PostingPass pass(s, *read, s.today(), s.clockTime());
    ASSERT_TRUE(pass.nextDatabase());
    ForumLookup l = ForumLup(s, "New Forum");
    ASSERT_TRUE(l.found);
    EXPECT_EQ(l.id, t.id);
    EXPECT_EQ(s.dbId, t.id);
    EXPECT_EQ(s.dbDirName, "F" + std::to_string(dirNumber));
    EXPECT_TRUE(fs::is_directory(dir.path() / s.dbDirName));
    EXPECT_FALSE(ForumLup(s, "Brand New Group").found);
    pass.cancel();
  }
  read.reset();
  // A run cancelled before posting leaves no new database behind.
  read = std::make_unique<ReadPhase>(s, settings);
  ASSERT_TRUE(read->begin());
  NHR d = named("Never Posted");
  read->lookupTarget(d, kDbForum);
  read->cancel();
  read.reset();
  EXPECT_FALSE(ForumLup(s, "Never Posted").found);
}

TEST_F(RunCatalogueTest, RunCounterIsHeldForTheReadingPhase) {
  ImportSettings settings;
  ReadPhase read(s, settings);
  ASSERT_TRUE(read.begin());
  const uint32_t first = read.runCounter();
  // runCounter returns a reference, so adding 10 here shows that finishReading stores the held
  // value itself, not a count of entries.
  read.runCounter() += 10;

  // Another program cannot draw identifiers meanwhile, nor start a second run.
  HeadlessRuntime otherRuntime;
  Session other(dir.path().string(), otherRuntime);
  // A second session on the same directory is refused while the first run holds the control file,
  // and it shows the warning instead of starting.
  ReadPhase second(other, settings);
  EXPECT_FALSE(second.begin());
  ASSERT_FALSE(otherRuntime.shown().empty());
  EXPECT_EQ(otherRuntime.shown().back().text,
            "No access to Control File!\r\nImport will not proceed!\r\n");
  EXPECT_EQ(otherRuntime.shown().back().title, "Warning!");
  other.closeAllFiles();

  ASSERT_TRUE(read.finishReading());
  EXPECT_EQ(counter(), first + 10);
}

}  // namespace
}  // namespace qv
