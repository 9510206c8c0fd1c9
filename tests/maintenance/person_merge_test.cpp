// Duplicate person merging: the choice of survivors, and whole runs on forum and mail
// databases.
#include "maintenance/person_merge.h"

#include <gtest/gtest.h>

#include <cstring>

#include "browse/browse_fixture.h"
#include "databases/persons.h"
#include "maintenance/maintenance_texts.h"
#include "maintenance/maintenance_windows.h"

namespace qv {
namespace {

// One address each; suspects in address order as the walk finds them.
TEST(ChooseSurvivors, FollowsTheRulesOfTheTable) {
  // Each case lists suspects as the walk would hand them over, an owner id, and the expected
  // merges as duplicate/survivor pairs in the order chooseSurvivors returns them. In the first
  // case suspect 2 carries 200 in its last field against 100 for suspect 1, so 2 survives. In the
  // second, 300 beats 200 and suspect 1 survives. In the third, "Smith" with 100 beats a blank
  // last name with 900.
  const struct {
    const char* what;
    std::vector<MergeSuspect> suspects;
    uint32_t owner;
    // The first id of each pair is removed in favour of the second, and the vector order is
    // compared too.
    std::vector<std::pair<uint32_t, uint32_t>> merged;  // duplicate, survivor
  } cases[] = {
      {"the later last sent message stays when both have last names",
       {{"A@X", 1, "Smith", 3, 100}, {"A@X", 2, "Smyth", 1, 200}},
       0,
       {{1, 2}}},
      {"an earlier one stays when it is later",
       {{"A@X", 1, "Smith", 3, 300}, {"A@X", 2, "Smyth", 1, 200}},
       0,
       {{2, 1}}},
      {"a blank last name is replaced by any suspect with one",
       {{"A@X", 1, "", 9, 900}, {"A@X", 2, "Smith", 1, 100}},
       0,
       {{1, 2}}},
      {"a suspect without a last name does not replace one with",
       {{"A@X", 1, "Smith", 1, 100}, {"A@X", 2, "", 9, 900}},
       0,
       {{2, 1}}},
      {"without sent messages, the last becomes the survivor",
       {{"A@X", 1, "Smith", 0, 0}, {"A@X", 2, "Smyth", 0, 0}},
       0,
       {{1, 2}}},
      {"a sender survives those without messages",
       {{"A@X", 1, "Smith", 0, 0}, {"A@X", 2, "Smyth", 1, 10}, {"A@X", 3, "Smote", 0, 0}},
       0,
       {{1, 2}, {3, 2}}},
      {"the owner always survives",
       {{"A@X", 1, "Smith", 5, 900}, {"A@X", 2, "Me", 0, 0}},
       2,
       {{1, 2}}},
      {"addresses are merged apart",
       {{"A@X", 1, "A", 1, 1}, {"A@X", 2, "A", 1, 2}, {"B@X", 3, "B", 1, 1}, {"B@X", 4, "B", 0, 0}},
       0,
       {{1, 2}, {4, 3}}},
  };
  // Every case other than the owner case passes 0, which matches no suspect id in those cases.
  for (const auto& c : cases) {
    std::vector<std::pair<uint32_t, uint32_t>> got;
    // Only the duplicate and survivor ids of each entry are kept, so the comparison checks which
    // pairs come out and in what order.
    for (const MergeEntry& e : chooseSurvivors(c.suspects, c.owner))
      got.emplace_back(e.duplicate, e.survivor);
    // The case description is streamed so a failure names the broken row of the table.
    EXPECT_EQ(got, c.merged) << c.what;
  }
}

// Each helper opens the files it touches and closes them again before returning, so the helpers
// can be called between runs and window ticks without leaving files open.
class PersonMergeTest : public test::BrowseFixture {
 protected:
  // A person as import makes it: the string, the address, the names.
  uint32_t importedPerson(const std::string& name, const std::string& address) {
    // AddPers is called with both the person file and the PLINK file open.
    OP_CLOSE(*s, kOpOpenShared, {kPerson, kPLINK});
    EXPECT_EQ(AddPers(*s, address, name), 0);
    // The id comes from the record AddPers leaves in the buffer. Later in this file, importing a
    // string that already exists returns the existing survivor's id.
    const uint32_t id = s->file(kPerson)->rec<Person>().PERSONID;
    OP_CLOSE(*s, kOpClose, {kPerson, kPLINK});
    return id;
  }
  // The caller must test found; the buffer contents are returned whether or not the get succeeded.
  Person personRec(uint32_t id, bool& found) {
    OP_CLOSE(*s, kOpOpenShared, {kPerson});
    StoreFile& f = *s->file(kPerson);
    // Clearing first leaves only PERSONID set before the keyed get.
    f.clear();
    f.rec<Person>().PERSONID = id;
    found = f.get(Person::PersonKey) == kStoreOk;
    Person p = f.rec<Person>();
    OP_CLOSE(*s, kOpClose, {kPerson});
    return p;
  }
  bool personExists(uint32_t id) {
    bool found = false;
    personRec(id, found);
    return found;
  }
  // A missing header fails the test non-fatally, and the cleared buffer is still returned.
  MsgNmbr msg(uint32_t id) {
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr});
    StoreFile& f = *s->file(kMsgNmbr);
    f.clear();
    f.rec<MsgNmbr>().MSGNUMBER = id;
    EXPECT_EQ(f.get(MsgNmbr::IdKey), kStoreOk);
    MsgNmbr r = f.rec<MsgNmbr>();
    OP_CLOSE(*s, kOpClose, {kMsgNmbr});
    return r;
  }
};

// s1 and s2 share an address, the two no-address persons share a blank one, and other is distinct.
// s2 sends the later message (70010 against 70000), so s2 must survive.
TEST_F(PersonMergeTest, PersonsSharingAnAddressBecomeOneAndTheirStringLeadsToTheSurvivor) {
  makeDatabase(kDbForum, "Forum");
  const uint32_t s1 = importedPerson("John Smith", "12345,678");
  const uint32_t s2 = importedPerson("J. Smith", "12345,678");
  const uint32_t noAddr1 = importedPerson("Nobody", "");
  const uint32_t noAddr2 = importedPerson("Noone", "");
  const uint32_t other = importedPerson("Ann Other", "999,1");
  const uint32_t th = newThread("T");
  const uint32_t older = message(th, s1, other, 70000);
  const uint32_t newer = message(th, s2, other, 70010);
  const uint32_t toDup = message(th, other, s1, 70011);
  message(th, noAddr1, noAddr2, 70012);

  DuplicatesWindow w(*s);
  EXPECT_EQ(w.title(), " Duplicate Merging [Forum]");
  // Five persons exist before the run.
  EXPECT_EQ(w.countValues()[0], 5);
  ASSERT_EQ(w.start(), StartResult::kStarted);
  // Each tick advances the run by a step; false means the run has ended.
  while (w.tick()) {
  }
  ASSERT_EQ(w.run()->result(), MaintenanceRun::kDone);
  // Both sent; the one with the later message survives.
  EXPECT_FALSE(personExists(s1));
  bool found = false;
  const Person survivor = personRec(s2, found);
  ASSERT_TRUE(found);
  // The survivor takes over the duplicate's sent message and its received one: two sent (older,
  // newer) and one received (toDup).
  EXPECT_EQ(+survivor.FROMCOUNT, 2u);
  EXPECT_EQ(+survivor.TOCOUNT, 1u);
  EXPECT_EQ(+msg(older).FROMID, s2);
  // The older message's stored sender name is rewritten as well as its id.
  EXPECT_EQ(trimmed(msg(older).FROMALPHA), "Smith");
  EXPECT_EQ(+msg(toDup).TOID, s2);
  EXPECT_EQ(+msg(newer).FROMID, s2);
  // Persons without an address are never merged.
  EXPECT_TRUE(personExists(noAddr1));
  EXPECT_TRUE(personExists(noAddr2));
  // The first value still reads 5 after the run, one person was merged, and four persons remain.
  EXPECT_EQ(w.countValues(), (std::array<int64_t, 4>{5, 0, 1, 4}));
  EXPECT_EQ(w.run()->progress(), mtexts::kMergeFinished);
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_EQ(runtime.shown().back().title, " Duplicate Elimination ");

  // A later import of the merged string finds the survivor.
  EXPECT_EQ(importedPerson("John Smith", "12345,678"), s2);
  // A second run has nothing to merge.
  PersonMerge again(*s);
  // PersonMerge can be driven on its own, without the window.
  ASSERT_EQ(again.runToEnd(), MaintenanceRun::kDone);
  EXPECT_EQ(again.duplicatePersons(), 0);
}

// The blank person's message (70000) is earlier than full's (70001), so after the address is
// recovered full is the one that survives.
TEST_F(PersonMergeTest, AddressesAreTakenFromThePersonStringWhenBlank) {
  makeDatabase(kDbForum);
  // A person whose address field was left blank though its string names the address.
  const uint32_t blank = person("SMITH", "JOHN", "");
  // The record is edited directly so that only PERSONSTRING carries the address and the address
  // field stays blank.
  OP_CLOSE(*s, kOpOpenShared, {kPerson});
  StoreFile& f = *s->file(kPerson);
  f.clear();
  f.rec<Person>().PERSONID = blank;
  ASSERT_EQ(f.get(Person::PersonKey), kStoreOk);
  setField(f.rec<Person>().PERSONSTRING, "J SMITH 12345,678");
  ASSERT_EQ(f.put(), kStoreOk);
  OP_CLOSE(*s, kOpClose, {kPerson});
  const uint32_t full = importedPerson("John Smith", "12345,678");
  const uint32_t th = newThread("T");
  const uint32_t m1 = message(th, blank, 0, 70000);
  message(th, full, 0, 70001);
  PersonMerge run(*s);
  ASSERT_EQ(run.runToEnd(), MaintenanceRun::kDone);
  // Address correction is the first logged step, ahead of any merging.
  EXPECT_EQ(run.progressLog()[0], mtexts::kCorrectingAddresses);
  EXPECT_EQ(run.duplicatePersons(), 1);
  EXPECT_EQ(+msg(m1).FROMID, full);
}

// Two persons on one address with one message each give the run a merge to do when the close is
// requested.
TEST_F(PersonMergeTest, ClosingWhileCountsAreAtRiskAsksFirst) {
  makeDatabase(kDbForum);
  const uint32_t a = importedPerson("A One", "1,1");
  const uint32_t b = importedPerson("A Two", "1,1");
  const uint32_t th = newThread("T");
  message(th, a, 0, 70000);
  message(th, b, 0, 70001);
  DuplicatesWindow w(*s);
  ASSERT_EQ(w.start(), StartResult::kStarted);
  // currentStep is tested before tick, so the loop stops as soon as the survivor step is reached,
  // without advancing further.
  while (w.run()->currentStep() < PersonMerge::Step::kSurvivors && w.tick()) {
  }
  ASSERT_TRUE(w.run()->countsAtRisk());
  runtime.clearShown();
  // The answer is queued before requestClose so that the question it raises gets No.
  runtime.answer(kButtonNo);
  // A declined close returns false and leaves the run going.
  EXPECT_FALSE(w.requestClose());
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].title, "Duplicate Person elimination interrupted");
  EXPECT_TRUE(w.running());
  runtime.answer(kButtonYes);
  // After Yes the close is recorded, but the run only ends through further ticks, and its result
  // is then kStopped.
  w.requestClose();
  EXPECT_TRUE(w.closeRequested());
  while (w.tick()) {
  }
  EXPECT_EQ(w.run()->result(), MaintenanceRun::kStopped);
}

}  // namespace
}  // namespace qv
