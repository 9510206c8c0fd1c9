// Address export: each format's entries, the CompuServe address's Internet form, the filters
// and their messages, and the command.
#include "export/address_export.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "browse/browse_fixture.h"
#include "browse/topics.h"
#include "storage/dates.h"
#include "support/cli_run.h"
#include "support/dbfread_dump.h"

namespace qv {
namespace {

TEST(AddressEntry, EachFormat) {
  const AddressPerson john{1, "John", "Smith", "12345,678"};
  const AddressPerson net{2, "Ann", "", "ann@example.org"};
  const AddressPerson last{3, "", "Brown", "brown@example.org"};
  const AddressPerson blank{4, "Al", "Gore", ""};
  // The two zero bytes are appended as a std::string, because a literal would end at its first
  // '\0'. The size is 1 + 10 + 1 + 9 + 2 = 23 bytes, which the check after the loop confirms.
  const std::string ozJohn =
      std::string("\x0A") + "John Smith" + "\x09" + "12345,678" + std::string(2, '\0');
  const struct {
    AddressPerson p;
    uint8_t format;
    std::string entry;
  } cases[] = {
      {john, kAddrGeneric, "\"John Smith\" 12345.678@compuserve.com\r\n"},
      {john, kAddrTapcis, "John Smith 12345,678|\r\n"},
      {john, kAddrOzWin, ozJohn},
      {net, kAddrEudora, "alias ann@example.org\r\n"},
      {net, kAddrTapcis, "Ann INTERNET:ann@example.org|\r\n"},
      {last, kAddrGeneric, "Brown brown@example.org\r\n"},
      {blank, kAddrTapcis, ""},
      {blank, kAddrOzWin, ""},
      {blank, kAddrGeneric, "\"Al Gore\" @compuserve.com\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(addressEntry(c.p, c.format), c.entry) << c.p.id << " " << int{c.format};
  EXPECT_EQ(ozJohn.size(), 23u);
  // The Tapcis entry does not copy the name's bytes: the input byte "\xF6" comes out as "\x94".
  EXPECT_EQ(addressEntry({5, "J\xF6rg", "M\xFCller", "1,2"}, kAddrTapcis).substr(0, 2), "J\x94");
}

// Four persons in one forum database, shared by the export tests below.
class AddressExportTest : public test::BrowseFixture {
 protected:
  uint32_t john = 0, ann = 0, bob = 0, nobody = 0, thr = 0;
  std::string out;

  // Bob has an empty address and Zed has no first name, which covers the entries that are skipped
  // and those with a last name only.
  void SetUp() override {
    BrowseFixture::SetUp();
    makeDatabase(kDbForum, "Forum");
    john = person("Smith", "John", "12345,678");
    ann = person("Adams", "Ann", "ann@example.org");
    bob = person("Brown", "Bob", "");
    nobody = person("Zed", "", "99,1");
    thr = newThread("Hello");
    out = root + "/out";
    std::filesystem::create_directories(out);
  }
  // The file is read in binary mode, so the "\r\n" line ends are compared exactly as they were
  // written.
  std::string file(const std::string& name) {
    std::ifstream in(out + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(AddressExportTest, AllPersonsInNameOrderAndTheCount) {
  AddressExportOptions o;
  o.format = kAddrTapcis;
  o.dir = out;
  // The result is 4 even though only three lines are written.
  EXPECT_EQ(runCopyAddress(*s, o), 4);
  // Bob, without an address, is skipped but counted.
  EXPECT_EQ(file("Address.Txt"),
            "Ann Adams INTERNET:ann@example.org|\r\nJohn Smith 12345,678|\r\nZed 99,1|\r\n");
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_EQ(runtime.shown().back().text, "4 addresses written to file.");
  EXPECT_EQ(runtime.shown().back().title, " Address export");
}

TEST_F(AddressExportTest, TopicAndDateFilters) {
  // Only m1, John to Ann in March, gets the topic. The May message from Bob to John stays without
  // one.
  const uint32_t m1 = message(thr, john, ann, dateFromYmd(2001, 3, 1));
  message(thr, bob, john, dateFromYmd(2001, 5, 1));
  CodeEntry t;
  t.name = "Friends";
  ASSERT_EQ(addCode(*s, t), CodeResult::kDone);
  ASSERT_EQ(attachTopic(*s, t.id, m1), CodeResult::kDone);
  AddressExportOptions o;
  o.format = kAddrGeneric;
  o.dir = out;
  o.topicFilter = true;
  o.topicId = t.id;
  // The topic filter alone passes the two parties of m1.
  EXPECT_EQ(runCopyAddress(*s, o), 2);
  // Person identifier order: John was made first.
  EXPECT_EQ(file("Address.Txt"),
            "\"John Smith\" 12345.678@compuserve.com\r\n\"Ann Adams\" ann@example.org\r\n");
  // April to June takes in only the May message, so its parties are Bob and John. Together with
  // the topic, only John remains.
  o.dateFilter = true;
  o.fromDate = dateFromYmd(2001, 4, 1);
  o.toDate = dateFromYmd(2001, 6, 1);
  EXPECT_EQ(runCopyAddress(*s, o), 1);  // John is in both sets
  o.topicFilter = false;
  // The date filter alone counts both Bob and John, although Bob's empty address writes no line.
  EXPECT_EQ(runCopyAddress(*s, o), 2);
  // The file is removed so that the final check can show that a run passing nobody writes no file.
  std::filesystem::remove(out + "/Address.Txt");
  o.topicFilter = true;
  o.fromDate = dateFromYmd(2002, 1, 1);
  o.toDate = dateFromYmd(2002, 2, 1);
  runtime.clearShown();
  // A 2002 range matches no message: the run returns -1 and shows a single warning.
  EXPECT_EQ(runCopyAddress(*s, o), -1);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text, "No addresses passed filter.");
  EXPECT_EQ(runtime.shown()[0].title, " Warning!");
  EXPECT_FALSE(std::filesystem::exists(out + "/Address.Txt"));
}

TEST_F(AddressExportTest, AbortKeepsWholeEntries) {
  AddressExportOptions o;
  o.format = kAddrEudora;
  o.dir = out;
  CopyAddress job(*s);
  // The export runs in steps. After start and one next, abort leaves Ann's entry alone in the
  // file, whole and ending in "\r\n".
  ASSERT_EQ(job.start(o), CopyAddress::kMore);
  ASSERT_EQ(job.next(), CopyAddress::kMore);
  job.abort();
  EXPECT_EQ(file("Address.Txt"), "alias \"Ann Adams\" ann@example.org\r\n");
  EXPECT_EQ(runtime.shown().back().text, "Address export aborted.");
}

TEST_F(AddressExportTest, CommandWritesTheDbaseTableAndChecksDates) {
  makeDatabase(kDbMail, "Mail");
  person("Smith", "John", "12345,678");
  // All files are closed first, so the separately run command reads the persons stored here.
  s->closeAllFiles();
  test::CliRun r =
      test::runCli(root, {"export-addresses", "--db", "Mail", "--format", "dbase", "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Address.Dbf"), std::string::npos);
  // The dBase table holds four fields with ID first. Field 1 is the last name, 2 the first name
  // and 3 the address in its Internet form.
  const test::DbfreadTable table = test::dbfread(out + "/Address.Dbf", root);
  ASSERT_TRUE(table.error.empty()) << table.error;
  ASSERT_EQ(table.fields.size(), 4u);
  EXPECT_EQ(table.fields[0].name, "ID");
  // The owner of the mail database is a person too.
  bool found = false;
  for (const auto& rec : table.records)
    if (rec[1] == "Smith") {
      found = true;
      EXPECT_EQ(rec[2], "John");
      EXPECT_EQ(rec[3], "12345.678@compuserve.com");
    }
  EXPECT_TRUE(found);
  // A from-date after the to-date fails with status 1 and a message.
  r = test::runCli(root, {"export-addresses", "--db", "Mail", "--format", "tapcis", "--from-date",
                          "2001-03-01", "--to-date", "2001-02-28"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("A negative date range cannot be allowed."), std::string::npos) << r.err;
  // The Forum database with the dbase format gives status 2, which is distinct from the date
  // failure.
  r = test::runCli(root, {"export-addresses", "--db", "Forum", "--format", "dbase"});
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace qv
