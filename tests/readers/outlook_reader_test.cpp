// The Outlook Mail reader driven through a test automation client: folder discovery, the
// chosen folders, items ten per call, senders, recipients, dates and the in/out decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "readers/outlook_test_client.h"
#include "storage/dates.h"

namespace qv {
namespace {

using testing::FakeFolder;
using testing::FakeItem;
using testing::FakeSink;
using testing::ScopedAutomationClient;
using testing::TestAutomationClient;

// Builds a received mail item with a fixed sender, the body "Body of " plus the subject, a
// creation time that dayFirst reads as 5 January 1998, 10:30:15, and a reply address that is the
// sender's; the Sent Items item passes a server-internal reply address instead.
FakeItem item(const std::string& subject, std::vector<testing::FakeRecipient> to,
              const std::string& replyAddress = "ann@example.org") {
  FakeItem i;
  i.subject = subject;
  i.senderName = "Ann Example";
  i.body = "Body of " + subject;
  i.created = "05/01/1998 10:30:15";
  i.replyAddress = replyAddress;
  i.replyName = "Ann";
  i.recipients = std::move(to);
  return i;
}

// Builds Personal Folders holding Inbox (`items` mails, each with one To recipient, plus an empty
// subfolder), Calendar (item type 1, one item) and Sent Items (one item).
std::shared_ptr<TestAutomationClient> outlookWithInbox(size_t items) {
  auto client = std::make_shared<TestAutomationClient>();
  FakeFolder personal{"Personal Folders"};
  FakeFolder inbox{"Inbox"};
  for (size_t n = 1; n <= items; ++n)
    inbox.items.push_back(item("Mail " + std::to_string(n), {{1, "owner@home.example", "Me"}}));
  inbox.folders.push_back(FakeFolder{"Empty"});
  FakeFolder calendar{"Calendar", 1};
  calendar.items.push_back(item("Meeting", {}));
  FakeFolder sent{"Sent Items"};
  sent.items.push_back(
      item("Sent one", {{1, "bob@example.org", "Bob"}}, "/o=Org/cn=Recipients/cn=me"));
  personal.folders = {inbox, calendar, sent};
  client->folders = {personal};
  return client;
}

// ISO formats with the short date switched to day/month/year and a 24-hour time with seconds,
// matching the creation times that item() writes.
LocaleFormats dayFirst() {
  LocaleFormats f = LocaleFormats::iso();
  f.shortDate = "%d/%m/%Y";
  f.shortTime = "%H:%M:%S";
  return f;
}

TEST(OutlookSession, FindsMailFoldersThatHoldItemsAndReleasesEverything) {
  auto client = outlookWithInbox(2);
  std::vector<std::string> keys;
  {
    // The session owns a copy of the client; that copy's log is read back through session.client()
    // below.
    OutlookSession session(std::make_unique<TestAutomationClient>(*client));
    ASSERT_EQ(session.open(), OutlookStatus::kOk);
    for (const auto& f : session.folders()) keys.push_back(f.info.key());
    auto& c = static_cast<TestAutomationClient&>(session.client());
    // The order of the first calls and the paths they take.
    std::vector<std::string> first(c.calls.begin(), c.calls.begin() + 10);
    EXPECT_EQ(first, (std::vector<std::string>{
                         "registry Outlook.Application\\CurVer", "create Outlook.Application.9",
                         "%1.GetNameSpace(\"MAPI\")", "%2.FOLDERS", "%3.COUNT", "%3.ITEM(1)",
                         "%4.PARENT", "%4.DefaultItemType", "%4.ITEMS", "%6.COUNT"}));
    // Closing must release every reference it was handed and make the application quit exactly
    // once.
    session.close();
    EXPECT_EQ(c.liveReferences(), 0u);
    EXPECT_TRUE(c.usedAfterRelease.empty());
    EXPECT_EQ(c.quits, 1);
  }
  // Not the empty mail folders, not the calendar.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Personal Folders::Inbox", "Personal Folders::Sent Items"}));
}

TEST(OutlookSession, StatusesOfTheStart) {
  auto notInstalled = outlookWithInbox(1);
  // An empty prog id from the registry gives kNotInstalled. A failing create gives kCannotRun with
  // nothing to quit. A failing GetNameSpace gives kCannotRun after the application exists, so Quit
  // is called once.
  notInstalled->progId.clear();
  auto cannotCreate = outlookWithInbox(1);
  cannotCreate->createFails = true;
  auto noNamespace = outlookWithInbox(1);
  noNamespace->failing.insert("GETNAMESPACE");
  struct Case {
    std::shared_ptr<TestAutomationClient> client;
    OutlookStatus status;
    int quits;
  } cases[] = {
      {notInstalled, OutlookStatus::kNotInstalled, 0},
      {cannotCreate, OutlookStatus::kCannotRun, 0},
      // The application is told to quit and released.
      {noNamespace, OutlookStatus::kCannotRun, 1},
  };
  for (const Case& c : cases) {
    // Each case installs its own client for outlookAccess and restores the previous factory at the
    // end of the iteration.
    ScopedAutomationClient scoped(c.client);
    std::shared_ptr<void> hold;
    EXPECT_EQ(outlookAccess().open({"Personal Folders::Inbox"}, hold), c.status);
    EXPECT_FALSE(hold);
    EXPECT_EQ(c.client->quits, c.quits);
    EXPECT_EQ(c.client->liveReferences(), 0u);
  }
  // The installed client: there is no Outlook on this system.
  std::shared_ptr<void> hold;
  EXPECT_EQ(outlookAccess().open({"Inbox"}, hold), OutlookStatus::kNotInstalled);
  std::vector<OutlookFolder> folders;
  EXPECT_EQ(outlookAccess().list(folders), OutlookStatus::kNotInstalled);
}

TEST(OutlookSession, ChosenFoldersAreMatchedByParentAndName) {
  auto client = outlookWithInbox(1);
  ScopedAutomationClient scoped(client);
  std::shared_ptr<void> hold;
  // Neither key matches: the first names the wrong parent and the second names no folder at all.
  // Every reference is still released.
  EXPECT_EQ(outlookAccess().open({"Other::Inbox", "Gone"}, hold), OutlookStatus::kFoldersGone);
  EXPECT_EQ(client->liveReferences(), 0u);
  // One missing key among matching ones still gives kOk, and a bare name such as "Sent Items"
  // matches by folder name alone.
  EXPECT_EQ(outlookAccess().open({"Gone", "Sent Items", "Personal Folders::Inbox"}, hold),
            OutlookStatus::kOk);
  auto session = std::static_pointer_cast<OutlookSession>(hold);
  ASSERT_EQ(session->folders().size(), 2u);
  // The kept folders come in the order of the request, not of the tree, where Inbox precedes Sent
  // Items.
  EXPECT_EQ(session->folders()[0].info.key(), "Personal Folders::Sent Items");
  hold.reset();
  session.reset();
  EXPECT_EQ(client->liveReferences(), 0u);
  EXPECT_TRUE(client->usedAfterRelease.empty());
}

struct FolderRead {
  FakeSink sink;
  // Records written by each step call after the start, one entry per call.
  std::vector<size_t> perCall;
};

// Reads one folder the way a run does. A session on a copy of the client keeps only `key`, and the
// reader gets a callback whose first value appears as IMPDATE. The first step, with kReaderStart,
// starts the folder.
void readFolder(TestAutomationClient& client, const std::string& key, FolderRead& out) {
  auto session = std::make_shared<OutlookSession>(std::make_unique<TestAutomationClient>(client));
  ASSERT_EQ(session->open(), OutlookStatus::kOk);
  ASSERT_EQ(session->keep({key}), OutlookStatus::kOk);
  auto reader = makeOutlookReader(
      out.sink, "base\\" + key, session,
      [] {
        return std::pair<int32_t, int32_t>{77000, 4242};
      },
      dayFirst());
  uint8_t status = kReaderStart;
  double position = 0;
  // A nonzero start ends the folder before any item and leaves perCall empty; the refused-database
  // case relies on that.
  if (reader->step(status, position) != 0) return;
  // At most 100 calls, so a reader that never reports its end cannot hang the test.
  for (int calls = 0; calls < 100; ++calls) {
    size_t before = out.sink.written.size();
    uint8_t ended = reader->step(status, position);
    out.perCall.push_back(out.sink.written.size() - before);
    if (ended) break;
  }
}

TEST(OutlookReader, ItemsTenPerCallOneRecordPerToRecipient) {
  TestAutomationClient client = *outlookWithInbox(23);
  FakeItem& two = client.folders[0].folders[0].items[1];
  two.recipients = {
      {1, "owner@home.example", "Me"}, {2, "cc@example.org", "Cc"}, {1, "bob@example.org", "Bob"}};
  FolderRead r;
  readFolder(client, "Personal Folders::Inbox", r);
  // The second item has two To recipients.
  EXPECT_EQ(r.perCall, (std::vector<size_t>{11, 10, 3}));
  ASSERT_EQ(r.sink.written.size(), 24u);
  EXPECT_EQ(r.sink.skipped, 0);

  const auto& w = r.sink.written[0];
  EXPECT_EQ(w.subject(), "Mail 1");
  EXPECT_EQ(w.text, "Body of Mail 1");
  EXPECT_EQ(w.group(), "Home Mail");
  EXPECT_EQ(w.sender(), "ann@example.org");
  EXPECT_EQ(trimmed(w.nhr.S_NAME), "Ann");
  EXPECT_EQ(w.nhr.MAILTYPE, 1);
  EXPECT_EQ(trimmed(w.nhr.R_NAME), "Home Mail");
  EXPECT_EQ(+w.nhr.DATE, dateFromYmd(1998, 1, 5));
  EXPECT_EQ(+w.nhr.TIME, timeFromHms(10, 30, 15));
  EXPECT_EQ(+w.nhr.IMPDATE, 77000);
  EXPECT_EQ(w.nhr.MSGNUMBER, w.nhr.REFNUMBER);
  EXPECT_EQ(trimmed(w.nhr.RECIPTYPE), "TO");
  // The second item's two To recipients, not its CC.
  EXPECT_EQ(r.sink.written[1].subject(), "Mail 2");
  EXPECT_EQ(r.sink.written[2].subject(), "Mail 2");
  EXPECT_EQ(trimmed(r.sink.written[2].nhr.R_CISADRESS), "owner@home.example");
  EXPECT_NE(r.sink.written[1].nhr.MSGNUMBER, r.sink.written[2].nhr.MSGNUMBER);
}

TEST(OutlookReader, SendersFromTheReply) {
  TestAutomationClient client = *outlookWithInbox(0);
  FolderRead sent;
  readFolder(client, "Personal Folders::Sent Items", sent);
  ASSERT_EQ(sent.sink.written.size(), 1u);
  // A server-internal address is the owner's: the mail was sent.
  EXPECT_EQ(sent.sink.written[0].sender(), "owner@home.example");
  EXPECT_EQ(sent.sink.written[0].nhr.MAILTYPE, 2);
  EXPECT_EQ(trimmed(sent.sink.written[0].nhr.S_NAME), "Home Mail");
  EXPECT_EQ(trimmed(sent.sink.written[0].nhr.R_NAME), "Bob");

  // Fallbacks when the reply has no address. With a reply name, that name serves as the address
  // and the name becomes "Unknown". Without one, the sender name serves as the name and the
  // address becomes "Unknown". With nothing at all, both are "Unknown".
  struct Case {
    std::string replyAddress, replyName, senderName;
    std::string address, name;
  } cases[] = {
      {"", "Carol", "Carol C", "Carol", "Unknown"},
      {"", "", "Carol C", "Unknown", "Carol C"},
      {"", "", "", "Unknown", "Unknown"},
  };
  for (const Case& c : cases) {
    TestAutomationClient one = *outlookWithInbox(1);
    FakeItem& i = one.folders[0].folders[0].items[0];
    i.replyAddress = c.replyAddress;
    i.replyName = c.replyName;
    i.senderName = c.senderName;
    FolderRead r;
    readFolder(one, "Personal Folders::Inbox", r);
    ASSERT_EQ(r.sink.written.size(), 1u);
    EXPECT_EQ(r.sink.written[0].sender(), lowerText(c.address));
    EXPECT_EQ(trimmed(r.sink.written[0].nhr.S_NAME), c.name);
  }
}

TEST(OutlookReader, FailingCallsGiveEmptyFieldsOrSkippedItems) {
  // Failed properties: the record is still written, with empty fields and no date.
  TestAutomationClient props = *outlookWithInbox(2);
  // Calls for these members fail. The reader then fills empty text, a zero date and the address
  // "unknown", and takes the sender name from SenderName.
  props.failing = {"SUBJECT", "BODY", "CREATIONTIME", "REPLY"};
  FolderRead a;
  readFolder(props, "Personal Folders::Inbox", a);
  ASSERT_EQ(a.sink.written.size(), 2u);
  EXPECT_EQ(a.sink.written[0].subject(), "");
  EXPECT_EQ(a.sink.written[0].text, "");
  EXPECT_EQ(+a.sink.written[0].nhr.DATE, 0);
  EXPECT_EQ(a.sink.written[0].sender(), "unknown");
  EXPECT_EQ(trimmed(a.sink.written[0].nhr.S_NAME), "Ann Example");

  // Items that cannot be had, or have no To recipient, are skipped and counted.
  TestAutomationClient items = *outlookWithInbox(3);
  // The second item has only a CC recipient, so it gives no record and is counted as skipped.
  items.folders[0].folders[0].items[1].recipients = {{2, "cc@example.org", "Cc"}};
  FolderRead b;
  readFolder(items, "Personal Folders::Inbox", b);
  EXPECT_EQ(b.sink.written.size(), 2u);
  EXPECT_EQ(b.sink.skipped, 1);
  // A client that fails every call once the folder was started: each item is skipped.
  auto session = std::make_shared<OutlookSession>(
      std::make_unique<TestAutomationClient>(*outlookWithInbox(3)));
  ASSERT_EQ(session->open(), OutlookStatus::kOk);
  ASSERT_EQ(session->keep({"Personal Folders::Inbox"}), OutlookStatus::kOk);
  FakeSink failing;
  auto reader =
      makeOutlookReader(failing, "\\Personal Folders::Inbox", session, nullptr, dayFirst());
  uint8_t status = kReaderStart;
  double position = 0;
  ASSERT_EQ(reader->step(status, position), 0);
  // Every call fails only from here on, after the folder was started, so each of the three items
  // fails on its own and is skipped.
  static_cast<TestAutomationClient&>(session->client()).failEverything = true;
  while (reader->step(status, position) == 0) {
  }
  EXPECT_TRUE(failing.written.empty());
  EXPECT_EQ(failing.skipped, 3);

  // A refused mail database ends the folder at its start.
  TestAutomationClient refused = *outlookWithInbox(3);
  FolderRead c;
  // The sink refuses the database by its upper-case name, so readFolder's first step already ends
  // the folder.
  c.sink.refused.insert("HOME MAIL");
  readFolder(refused, "Personal Folders::Inbox", c);
  EXPECT_TRUE(c.sink.written.empty());
  EXPECT_TRUE(c.perCall.empty());
}

// Day-first with seconds; month-first with a two-digit year and PM, giving 22:30; ISO with 12:05
// AM, giving 00:05. A date without a time and an impossible date both give zero date and time.
TEST(OutlookReader, CreationTimesInTheShortForms) {
  LocaleFormats monthFirst = LocaleFormats::iso();
  monthFirst.shortDate = "%m/%d/%y";
  struct Case {
    const char* text;
    LocaleFormats locale;
    int32_t date, time;
  } cases[] = {
      {"05/01/1998 10:30:15", dayFirst(), dateFromYmd(1998, 1, 5), timeFromHms(10, 30, 15)},
      {"05/01/98 10:30 PM", monthFirst, dateFromYmd(1998, 5, 1), timeFromHms(22, 30, 0)},
      {"1998-01-05 12:05:00 AM", LocaleFormats::iso(), dateFromYmd(1998, 1, 5),
       timeFromHms(0, 5, 0)},
      {"05/01/1998", dayFirst(), 0, 0},
      {"13/13/1998 10:00", dayFirst(), 0, 0},
  };
  for (const Case& c : cases) {
    auto [date, time] = OutlookCreationTime(c.text, c.locale);
    EXPECT_EQ(date, c.date) << c.text;
    EXPECT_EQ(time, c.time) << c.text;
  }
}

}  // namespace
}  // namespace qv
