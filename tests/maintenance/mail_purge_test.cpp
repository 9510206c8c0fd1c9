// Purging and counting of mail databases, with the duplicate mail marking that starts every
// mail purge.
#include <gtest/gtest.h>

#include "browse/mail_archive.h"
#include "maintenance/duplicate_mail.h"
#include "maintenance/purge_run.h"

namespace qv {
namespace {

// Hundredths of a second since midnight plus one.
constexpr int32_t at(int h, int m, int sec) {
  // Worked example: at(10, 15, 3) = (36000 + 900 + 3) * 100 + 1 = 3690301. The added one keeps 0
  // free to mean no time.
  return (h * 3600 + m * 60 + sec) * 100 + 1;
}

// Rounding drops seconds and hundredths. at(10, 15, 59) + 99 = 3696000 still rounds to at(10, 15,
// 0) = 3690001, since the next minute starts at 3696001.
TEST(DuplicateMailRules, TimesRoundToTheStartOfTheirMinute) {
  const struct {
    int32_t in, out;
  } cases[] = {
      {at(10, 15, 3), at(10, 15, 0)},
      {at(10, 15, 41), at(10, 15, 0)},
      {at(10, 15, 0), at(10, 15, 0)},        // already rounded: unchanged
      {at(10, 15, 59) + 99, at(10, 15, 0)},  // the last hundredth of a minute
      {0, 0},                                // no time
  };
  for (const auto& c : cases) EXPECT_EQ(roundToMinute(c.in), c.out) << c.in;
}

// Both argument orders are checked, so the rule is symmetric. After trailing blanks and line ends
// are ignored, the shorter text must be the start of the longer and at most 19 characters shorter.
// The signature case adds 10 characters, so it counts as a copy.
TEST(DuplicateMailRules, TextsAreCopiesWhenOneBeginsTheOtherWithinTwentyCharacters) {
  const std::string base(500, 'x');
  const struct {
    std::string a, b;
    bool dup;
  } cases[] = {
      {base, base, true},
      {base, base + "   ", true},                              // trailing blanks do not count
      {base + "\r\n\r\n", base + "\r\n-- \r\nAnn\r\n", true},  // nor trailing line ends
      {base, base + std::string(19, 'y'), true},
      {base, base + std::string(20, 'y'), false},
      {base, base + std::string(25, 'y'), false},
      {base, "y" + base, false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(duplicateTexts(c.a, c.b), c.dup) << c.a.size() << " " << c.b.size();
    EXPECT_EQ(duplicateTexts(c.b, c.a), c.dup);
  }
}

// Each test gets a mail database whose owner id comes from s->dbPersonId, plus two other persons,
// Ann and Bob, with distinct addresses.
class MailPurgeTest : public test::MailArchive {
 protected:
  uint32_t me = 0, ann = 0, bob = 0;

  void SetUp() override {
    MailArchive::SetUp();
    makeDatabase(kDbMail);
    me = s->dbPersonId;
    ann = addPerson("Ann", "", "ann@x");
    bob = addPerson("Bob", "", "bob@x");
  }

  // Adds a mail from a person to the owner, with the pair set to the sender. The status value is
  // read back later as the DUMMY field, where 1 is Keep and 2 is Delete in these tests.
  uint32_t mailFrom(uint32_t from, const std::string& fromName, const std::string& subject,
                    int32_t time, const std::string& text, uint8_t status = 0) {
    MailSpec m;
    m.subject = subject;
    m.time = time;
    m.from = from;
    m.fromAlpha = fromName;
    m.to = me;
    m.toAlpha = "";
    m.pair = from;
    m.pairAlpha = fromName;
    m.text = text;
    m.status = status;
    return addMail(m);
  }

  Mail mail(uint32_t id) {
    return readBack<Mail>(kMail, Mail::IdKey, [&](Mail& r) { r.MAILID = id; });
  }
  // Looks the mail up by its id key on a cleared record. Any result other than kStoreOk counts as
  // absent.
  bool mailExists(uint32_t id) {
    OP_CLOSE(*s, kOpOpenShared, {kMail});
    StoreFile& f = *s->file(kMail);
    f.clear();
    f.rec<Mail>().MAILID = id;
    bool found = f.get(Mail::IdKey) == kStoreOk;
    OP_CLOSE(*s, kOpClose, {kMail});
    return found;
  }
  bool personExists(uint32_t id) {
    OP_CLOSE(*s, kOpOpenShared, {kPerson});
    StoreFile& f = *s->file(kPerson);
    f.clear();
    f.rec<Person>().PERSONID = id;
    bool found = f.get(Person::PersonKey) == kStoreOk;
    OP_CLOSE(*s, kOpClose, {kPerson});
    return found;
  }
  // Runs only the duplicate marking. The run is kept in run_ so the pointer handed out stays valid
  // after return. The next call replaces it, which is why callers must take the pointer again each
  // time.
  PurgeRun::Result dedup(PurgeRun** out = nullptr) {
    PurgeOptions o;
    o.duplicatesOnly = true;
    run_ = std::make_unique<PurgeRun>(*s, o);
    run_->freeSpace = nullptr;
    if (out) *out = run_.get();
    return run_->runToEnd();
  }
  std::unique_ptr<PurgeRun> run_;
};

TEST_F(MailPurgeTest, DuplicatesAreMarkedByTheRulesOfTheTable) {
  const std::string text(500, 'a');
  // Subjects that differ in letter case, sent in the same minute: one copy goes.
  const uint32_t a1 = mailFrom(ann, "Ann", "Hello", at(10, 15, 3), text);
  const uint32_t a2 = mailFrom(ann, "Ann", "HELLO", at(10, 15, 41), text);
  // The shorter is the beginning of the longer but 25 characters apart: both stay.
  const uint32_t n1 = mailFrom(ann, "Ann", "Near", at(11, 0, 0), text);
  const uint32_t n2 = mailFrom(ann, "Ann", "Near", at(11, 0, 0), text + std::string(25, 'b'));
  // Three copies: one stays.
  const uint32_t t1 = mailFrom(bob, "Bob", "Three", at(12, 0, 0), text);
  const uint32_t t2 = mailFrom(bob, "Bob", "Three", at(12, 0, 0), text);
  const uint32_t t3 = mailFrom(bob, "Bob", "Three", at(12, 0, 0), text);
  // A Keep copy is never marked; a copy already Delete is never the one kept.
  const uint32_t k1 = mailFrom(bob, "Bob", "Kept", at(13, 0, 0), text, 1);
  const uint32_t k2 = mailFrom(bob, "Bob", "Kept", at(13, 0, 0), text, 1);
  const uint32_t d1 = mailFrom(bob, "Bob", "Dropped", at(14, 0, 0), text, 2);
  const uint32_t d2 = mailFrom(bob, "Bob", "Dropped", at(14, 0, 0), text);
  // Another sender: not a copy.
  const uint32_t other = mailFrom(ann, "Ann", "Three", at(12, 0, 0), text);

  PurgeRun* run = nullptr;
  ASSERT_EQ(dedup(&run), MaintenanceRun::kDone);
  // The unary plus promotes the stored status byte to int, so the sums and comparisons below are
  // numeric.
  auto status = [&](uint32_t id) { return +mail(id).DUMMY; };
  // A sum of 2 means one copy became 2 (Delete) and the other stayed 0. Likewise, 4 for three
  // copies means two were marked.
  EXPECT_EQ(status(a1) + status(a2), 2);
  EXPECT_EQ(status(n1), 0);
  EXPECT_EQ(status(n2), 0);
  EXPECT_EQ(status(t1) + status(t2) + status(t3), 4);
  EXPECT_EQ(status(k1), 1);
  EXPECT_EQ(status(k2), 1);
  EXPECT_EQ(status(d1), 2);
  EXPECT_EQ(status(d2), 0);
  EXPECT_EQ(status(other), 0);
  // 3 = one from the Hello pair + two from the Three triple. The Keep pair, the Dropped pair whose
  // Delete copy already covers it, and the other sender add nothing.
  EXPECT_EQ(run->duplicatesMarked(), 3);
  // Marking stores the rounded time back into the record, so a2 now reads 10:15:00.
  EXPECT_EQ(+mail(a2).TIME, at(10, 15, 0));

  // A second run rounds no time again and marks nothing new.
  ASSERT_EQ(dedup(&run), MaintenanceRun::kDone);
  EXPECT_EQ(run->duplicatesMarked(), 0);
  EXPECT_EQ(+mail(a2).TIME, at(10, 15, 0));
}

// Sets up Cid with two mails, Dan with a Keep mail and a plain mail, a same-minute duplicate pair
// from Ann, and a receiver record for c1. Both Cid and Dan are then given Delete status.
TEST_F(MailPurgeTest, PurgeDeletesDuplicatesAndDeletePartnersButKeepWins) {
  const uint32_t cid = addPerson("Cid", "", "cid@x");
  const uint32_t dan = addPerson("Dan", "", "dan@x");
  const uint32_t c1 = mailFrom(cid, "Cid", "one", at(9, 0, 0), "c1");
  const uint32_t c2 = mailFrom(cid, "Cid", "two", at(9, 1, 0), "c2");
  const uint32_t dKeep = mailFrom(dan, "Dan", "kept", at(9, 2, 0), "d1", 1);
  const uint32_t dGone = mailFrom(dan, "Dan", "gone", at(9, 3, 0), "d2");
  const uint32_t dup1 = mailFrom(ann, "Ann", "same", at(9, 4, 0), "x");
  const uint32_t dup2 = mailFrom(ann, "Ann", "same", at(9, 4, 0), "x");
  // A receiver record of a mail that is gone.
  OP_CLOSE(*s, kOpOpenShared, {kCCR, kPerson});
  StoreFile& ccr = *s->file(kCCR);
  ccr.clear();
  ccr.rec<CCR>().MAILID = c1;
  setField(ccr.rec<CCR>().R_CISADRESS, "x@y");
  ASSERT_EQ(ccr.add(), kStoreOk);
  // Person status 2 takes a person's mails with it, except a mail with Keep status, which also
  // keeps the person.
  for (uint32_t id : {cid, dan}) {
    StoreFile& p = *s->file(kPerson);
    p.clear();
    p.rec<Person>().PERSONID = id;
    ASSERT_EQ(p.get(Person::PersonKey), kStoreOk);
    p.rec<Person>().DUMMY = 2;
    ASSERT_EQ(p.put(), kStoreOk);
  }
  OP_CLOSE(*s, kOpClose, {kCCR, kPerson});

  PurgeRun run(*s, {});
  run.freeSpace = nullptr;
  ASSERT_EQ(run.runToEnd(), MaintenanceRun::kDone);
  EXPECT_FALSE(mailExists(c1));
  EXPECT_FALSE(mailExists(c2));
  EXPECT_FALSE(personExists(cid));
  EXPECT_TRUE(mailExists(dKeep));
  EXPECT_FALSE(mailExists(dGone));
  EXPECT_TRUE(personExists(dan));
  EXPECT_NE(mailExists(dup1), mailExists(dup2));
  // 4 = c1 + c2 + dGone + one copy of the Ann pair.
  EXPECT_EQ(run.deletedThisSession(), 4);
  OP_CLOSE(*s, kOpOpenShared, {kCCR});
  // The receiver record tied to deleted mail c1 is removed too, leaving the receiver file empty.
  EXPECT_EQ(s->file(kCCR)->records(), 0);
  OP_CLOSE(*s, kOpClose, {kCCR});
  // Bob had no mail and goes; the owner has none as sender or receiver... but stays.
  EXPECT_FALSE(personExists(bob));
  EXPECT_TRUE(personExists(me));
  const auto log = run.progressLog();
  // The log starts with the duplicate steps, so a full purge marks duplicates before deleting.
  EXPECT_EQ(log[0], "Identifying duplicate mail messages");
  EXPECT_EQ(log[1], "Set delete status on duplicates");
}

// Runs with purge off. The owner's stale FROMCOUNT of 5 is recounted to 0, and the owner is kept,
// while Ann and Bob, who have no mail, are still removed and counted: personsWithout() == 2.
TEST_F(MailPurgeTest, CountKeepsTheOwnerWithZeroCounts) {
  OP_CLOSE(*s, kOpOpenShared, {kPerson});
  StoreFile& p = *s->file(kPerson);
  p.clear();
  p.rec<Person>().PERSONID = me;
  ASSERT_EQ(p.get(Person::PersonKey), kStoreOk);
  p.rec<Person>().FROMCOUNT = 5;
  ASSERT_EQ(p.put(), kStoreOk);
  OP_CLOSE(*s, kOpClose, {kPerson});
  PurgeOptions o;
  o.purge = false;
  PurgeRun run(*s, o);
  ASSERT_EQ(run.runToEnd(), MaintenanceRun::kDone);
  const Person owner =
      readBack<Person>(kPerson, Person::PersonKey, [&](Person& r) { r.PERSONID = me; });
  EXPECT_EQ(+owner.FROMCOUNT, 0u);
  EXPECT_EQ(+owner.TOCOUNT, 0u);
  EXPECT_FALSE(personExists(ann));
  EXPECT_EQ(run.personsWithout(), 2);
}

}  // namespace
}  // namespace qv
