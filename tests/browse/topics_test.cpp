// Topics: the count kept equal to the attachments through attach, detach, delete and failed
// writes; names checked on add and rename; the lookup by typed name; the topic command.
#include "browse/topics.h"

#include "support/cli_run.h"
#include "wordindex/archive_fixture.h"

namespace qv {
namespace {

class TopicsTest : public test::ArchiveFixture {
 protected:
  // addCode writes the new entry's identifier back into e, so the id is read only after the call.
  uint32_t topic(const std::string& name) {
    CodeEntry e;
    e.name = name;
    EXPECT_EQ(addCode(*s, e), CodeResult::kDone) << name;
    return e.id;
  }
  uint32_t count(uint32_t id) {
    CodeEntry e;
    EXPECT_TRUE(findCode(*s, id, e));
    return e.count;
  }
  // Each attachment is one record in the kSIndex file, so its record count is the total of
  // attachments over all topics, not per topic.
  int64_t links() {
    OP_CLOSE(*s, kOpOpenShared, {kSIndex});
    const int64_t n = s->file(kSIndex)->records();
    OP_CLOSE(*s, kOpClose, {kSIndex});
    return n;
  }
};

TEST_F(TopicsTest, CountFollowsAttachAndDetach) {
  makeDatabase();
  const uint32_t a = topic("Recipes"), b = topic("Travel");
  const uint32_t m1 = addMessage("one"), m2 = addMessage("two");
  EXPECT_EQ(attachTopic(*s, a, m1), CodeResult::kDone);
  EXPECT_EQ(attachTopic(*s, a, m2), CodeResult::kDone);
  EXPECT_EQ(attachTopic(*s, a, m2), CodeResult::kDone);  // once per topic and message
  EXPECT_EQ(attachTopic(*s, b, m2), CodeResult::kDone);
  EXPECT_EQ(count(a), 2u);
  EXPECT_EQ(count(b), 1u);
  // Three links: a with m1, a with m2, b with m2; the repeated attach of a to m2 added none.
  EXPECT_EQ(links(), 3);
  EXPECT_EQ(attachedTopics(*s, m2), (std::set<uint32_t>{a, b}));
  EXPECT_EQ(topicMessages(*s, a), (std::vector<uint32_t>{m1, m2}));

  bool attached = true;
  // toggleTopic detaches a link that exists and attaches one that does not, and reports the new
  // state through attached.
  EXPECT_EQ(toggleTopic(*s, b, m2, attached), CodeResult::kDone);
  EXPECT_FALSE(attached);
  EXPECT_EQ(count(b), 0u);
  // Detaching a link that is not there is refused as kNotFound, and the count stays at 0 instead
  // of dropping below it.
  EXPECT_EQ(detachTopic(*s, b, m2), CodeResult::kNotFound);
  EXPECT_EQ(count(b), 0u);
  EXPECT_EQ(toggleTopic(*s, b, m1, attached), CodeResult::kDone);
  EXPECT_TRUE(attached);
  EXPECT_EQ(count(b), 1u);
  // An unknown topic identifier is refused before anything is attached.
  EXPECT_EQ(attachTopic(*s, 999999, m1), CodeResult::kNotFound);
}

TEST_F(TopicsTest, AFailedCountWriteLeavesNoAttachment) {
  makeDatabase();
  const uint32_t a = topic("Recipes");
  const uint32_t m = addMessage("one");
  // The hook fails every write to the kCodes file and lets other files pass, so the attachment's
  // count update fails while its index write would succeed.
  s->store().writeFault = [](const StoreFile& f) {
    return f.def().number == kCodes ? int{kStoreFailure} : 0;
  };
  EXPECT_EQ(attachTopic(*s, a, m), CodeResult::kFailed);
  // The hook is removed first so that links() and count() can read normally.
  s->store().writeFault = nullptr;
  // The failed attach leaves neither a link nor a raised count behind.
  EXPECT_EQ(links(), 0);
  EXPECT_EQ(count(a), 0u);
}

TEST_F(TopicsTest, DeleteRemovesEveryAttachmentOfTheTopicOnly) {
  makeDatabase(kDbMail);
  const uint32_t a = topic("Recipes"), b = topic("Travel");
  // In a mail database the topic index holds mail identifiers.
  const uint32_t m1 = addMessage("one"), m2 = addMessage("two"), m3 = addMessage("three");
  for (uint32_t m : {m1, m2, m3}) ASSERT_EQ(attachTopic(*s, a, m), CodeResult::kDone);
  ASSERT_EQ(attachTopic(*s, b, m2), CodeResult::kDone);
  // Only a's three links go; b's link to m2 stays, leaving one record.
  EXPECT_EQ(deleteCode(*s, a), CodeResult::kDone);
  CodeEntry e;
  EXPECT_FALSE(findCode(*s, a, e));
  EXPECT_TRUE(topicMessages(*s, a).empty());
  EXPECT_EQ(topicMessages(*s, b), (std::vector<uint32_t>{m2}));
  EXPECT_EQ(links(), 1);
  EXPECT_EQ(deleteCode(*s, a), CodeResult::kNotFound);
}

TEST_F(TopicsTest, RecountCorrectsCountsThatDoNotMatch) {
  makeDatabase();
  const uint32_t a = topic("Recipes"), b = topic("Travel");
  const uint32_t m = addMessage("one");
  ASSERT_EQ(attachTopic(*s, a, m), CodeResult::kDone);
  // Another program left a wrong count behind.
  OP_CLOSE(*s, kOpOpenShared, {kCodes});
  StoreFile& f = *s->file(kCodes);
  f.clear();
  f.rec<Codes>().TYPE = kCodeTopic;
  setField(f.rec<Codes>().INDEX, "Travel");
  ASSERT_EQ(f.get(Codes::ClassKey), kStoreOk);
  f.rec<Codes>().COUNT = 7;
  ASSERT_EQ(f.put(), kStoreOk);
  OP_CLOSE(*s, kOpClose, {kCodes});
  // recountTopics returns how many entries it corrected: only Travel (7 back to 0), since Recipes
  // already matched its one link; a second run finds nothing.
  EXPECT_EQ(recountTopics(*s), 1);
  EXPECT_EQ(count(a), 1u);
  EXPECT_EQ(count(b), 0u);
  EXPECT_EQ(recountTopics(*s), 0);
}

TEST_F(TopicsTest, NamesAreCheckedOnAddAndRename) {
  makeDatabase();
  const uint32_t a = topic("Recipes");
  topic("Travel");
  CodeEntry e;
  e.name = "  ";
  EXPECT_EQ(addCode(*s, e), CodeResult::kEmptyName);
  // A name of blanks only counts as empty and is refused with one beep.
  EXPECT_EQ(runtime.beeps(), 1);
  e.name = "RECIPES";
  // The duplicate check ignores case: "RECIPES" clashes with "Recipes" and a message is shown.
  EXPECT_EQ(addCode(*s, e), CodeResult::kDuplicate);
  EXPECT_FALSE(runtime.shown().empty());
  // A key word string of the same text is another kind of entry.
  e.type = kCodeKeyWord;
  e.matchCase = true;
  EXPECT_EQ(addCode(*s, e), CodeResult::kDone);
  EXPECT_TRUE(e.matchCase);
  // The key word entry with the same text is not listed among the topics, which stay at 2.
  EXPECT_EQ(listCodes(*s, kCodeTopic).size(), 2u);

  CodeEntry original;
  ASSERT_TRUE(findCode(*s, a, original));
  CodeEntry changed = original;
  changed.name = "travel";
  // Renaming to another topic's name in other case is refused like an add.
  EXPECT_EQ(updateCode(*s, original, changed), CodeResult::kDuplicate);
  changed.name = "Cooking";
  EXPECT_EQ(updateCode(*s, original, changed), CodeResult::kDone);
  ASSERT_TRUE(findCode(*s, a, e));
  EXPECT_EQ(e.name, "Cooking");
  // The copy read before is stale now: another window's edit is not overwritten.
  runtime.clearShown();
  changed.name = "Baking";
  // original still holds "Recipes" while the stored name is now "Cooking", so the update sees the
  // record changed since it was read and refuses it.
  EXPECT_EQ(updateCode(*s, original, changed), CodeResult::kChanged);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "The record has just been changed by another user!\r\nTry again!");
  ASSERT_TRUE(findCode(*s, a, e));
  EXPECT_EQ(e.name, "Cooking");
}

TEST_F(TopicsTest, LookupByTypedName) {
  makeDatabase();
  topic("Recipes");
  topic("Travel");
  topic("Trains");
  const struct {
    const char* typed;
    LookupResult result;
    const char* positioned;
  } cases[] = {
      {"rec", LookupResult::kUnique, "Recipes"}, {"tr", LookupResult::kSeveral, "Trains"},
      {"TRAV", LookupResult::kUnique, "Travel"}, {"b", LookupResult::kNone, "Recipes"},
      {"zz", LookupResult::kNone, "Travel"},     {"Travels", LookupResult::kNone, "Travel"},
  };
  // When a typed text matches no name, e holds the entry it would sort before, or the last one
  // when it sorts after all: "b" gives Recipes, "zz" and "Travels" give Travel; "tr" begins two
  // names and positions on the first, Trains.
  for (const auto& c : cases) {
    CodeEntry e;
    EXPECT_EQ(lookupCode(*s, kCodeTopic, c.typed, e), c.result) << c.typed;
    EXPECT_EQ(e.name, c.positioned) << c.typed;
  }
}

TEST_F(TopicsTest, TopicCommand) {
  makeDatabase(kDbForum, "Forum");
  const uint32_t m1 = addMessage("one"), m2 = addMessage("two");
  // The fixture's session closes its files before the command-line runs work on the same archive.
  s->closeAllFiles();
  auto run = [&](std::vector<std::string> args) { return test::runCli(root, std::move(args)); };
  EXPECT_EQ(run({"topic", "add", "Recipes", "--db", "Forum"}).status, 0);
  test::CliRun r = run({"topic", "add", "recipes", "--db", "Forum"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a topic of that name exists"), std::string::npos) << r.err;
  // An empty name is a usage error (status 2), unlike the duplicate above (status 1).
  EXPECT_EQ(run({"topic", "add", "", "--db", "Forum"}).status, 2);
  // --set database attaches every message of the database, here both.
  r = run({"topic", "attach", "Recipes", "--db", "Forum", "--set", "database"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Messages attached: 2\n");
  // The typed name is matched without regard to case, so "recipes" names Recipes.
  r = run({"topic", "detach", "recipes", "--db", "Forum", "--message", std::to_string(m1)});
  EXPECT_EQ(r.out, "Messages detached: 1\n");
  r = run({"topic", "list", "--db", "Forum"});
  EXPECT_EQ(r.status, 0);
  // The list shows the count (1 after the detach) before the name.
  EXPECT_NE(r.out.find("\t1\tRecipes\n"), std::string::npos) << r.out;
  // The topic's messages: only the one still attached.
  r = run({"list", "--db", "Forum", "--topic", "recipes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(std::to_string(m2) + "\t", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find(std::to_string(m1)), std::string::npos) << r.out;
  EXPECT_EQ(run({"list", "--db", "Forum", "--topic", "Nothing"}).status, 1);
  r = run({"topic", "attach", "Nothing", "--db", "Forum", "--message", std::to_string(m2)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no topic \"Nothing\""), std::string::npos);
  // attach with neither --message nor --set is a usage error.
  EXPECT_EQ(run({"topic", "attach", "Recipes", "--db", "Forum"}).status, 2);
}

}  // namespace
}  // namespace qv
