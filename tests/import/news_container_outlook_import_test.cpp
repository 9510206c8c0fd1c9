// VirtualAccess, Agent News, IE News, AOL and Outlook Mail imported end to end: the import run
// reads each source with its format's reader and posts into forum, mail and newsgroup
// databases; Outlook is played by the test automation client.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "databases/databases.h"
#include "import/definitions.h"
#include "import/formats.h"
#include "import/import_run.h"
#include "readers/outlook_test_client.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// Fixture directory for the readers; import() sets it as the run's directory, so each test names
// only bare file names.
const std::string kFixtures = std::string(QV_TEST_DATA) + "/readers/";

// Each test gets a fresh archive in its own temporary directory with one mail database, and can
// run several imports against it.
class CatalogueImportTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  uint32_t mailDb = 0;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
    // The session's temporary directory must exist before any import run starts.
    fs::create_directories(s.tempDir);
    // AddForumDatabase is used here only to get a free directory number for the mail database.
    AddForumDatabase add(s);
    uint32_t dirNumber = add.nextDirNumber();
    MailSetupFields f;
    f.name = "My Mail";
    f.address = "owner@home.example";
    // The owner address set here is also the recipient of the fake Outlook items, so those mails
    // reach this database.
    ASSERT_EQ(UpDateBox(s, 1, dirNumber, f, &mailDb), MailSetupResult::kSaved);
  }
  void TearDown() override { s.closeAllFiles(); }

  // What one import run reports: the counts of new and skipped messages, and whether it ended with
  // result 2.
  struct Outcome {
    uint32_t posted = 0;
    uint32_t skipped = 0;
    bool aborted = false;
  };

  // Forum posting happens only when the caller asks for it and the format supports it. The mail
  // database is given only to formats that carry mail.
  Outcome import(uint8_t format, std::vector<std::string> files, bool forum = false) {
    FormatInfo info = formatInfo(format);
    ImportSettings st;
    st.format = format;
    st.formatName = info.name;
    st.selMethod = kSelFiles;
    st.directory = kFixtures;
    st.files = std::move(files);
    st.mail = info.mail;
    st.forum = forum && info.forum;
    st.news = info.news;
    st.mailDatabase = info.mail ? mailDb : 0;
    ImportRun run(s, nullptr, st);
    // Ticks are capped at 10000, so a run that never stops fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 10000 && run.running(); ++i) run.tick();
    EXPECT_FALSE(run.running());
    return {run.newMessages(), run.skippedMessages(), run.result() == 2};
  }

  uint32_t databaseId(const std::string& name) {
    ForumLookup l = ForumLup(s, name);
    EXPECT_TRUE(l.found) << name;
    return l.id;
  }

  // Reads every record of file `number` in database `db` from the start: set(-1) comes before the
  // first next(). The file is closed again, so a later import can open it.
  template <class R>
  std::vector<R> records(uint32_t db, int number) {
    std::vector<R> out;
    EXPECT_TRUE(SelectDatabase(s, db));
    OP_CLOSE(s, kOpOpenShared, {number});
    StoreFile& f = *s.file(number);
    f.set(-1);
    while (f.next() == kStoreOk) out.push_back(f.rec<R>());
    OP_CLOSE(s, kOpClose, {number});
    return out;
  }

  // Texts of the messages the runtime has shown, in order. Tests call clearShown() before each run
  // whose message they check.
  std::vector<std::string> shownTexts() const {
    std::vector<std::string> out;
    for (const auto& m : runtime.shown()) out.push_back(m.text);
    return out;
  }
};

TEST_F(CatalogueImportTest, VirtualAccessFillsForumMailAndNewsgroupDatabases) {
  // Of the 4 posted messages, 2 land in the forum, 1 in the mail database and 1 in alt.test.
  Outcome o = import(16, {"virtual_access.txt"}, true);
  EXPECT_EQ(o.posted, 4u);
  EXPECT_EQ(o.skipped, 2u);
  std::vector<MsgNmbr> forum = records<MsgNmbr>(databaseId("CISFORUM"), kMsgNmbr);
  ASSERT_EQ(forum.size(), 2u);
  EXPECT_EQ(records<Mail>(mailDb, kMail).size(), 1u);
  EXPECT_EQ(records<MsgNmbr>(databaseId("alt.test"), kMsgNmbr).size(), 1u);
  // Imported again: the forum messages are in the imported-message log, the mail and the
  // article are known.
  EXPECT_EQ(import(16, {"virtual_access.txt"}, true).posted, 0u);
}

TEST_F(CatalogueImportTest, NewsCachesThreadAnswersUnderTheirParents) {
  EXPECT_EQ(import(24, {"ie_news.nch"}).posted, 4u);
  std::vector<MsgNmbr> ie = records<MsgNmbr>(databaseId("alt.ie"), kMsgNmbr);
  ASSERT_EQ(ie.size(), 3u);
  // The answer carries its parent's MSGNUMBER as REFNUMBER and shares its thread.
  EXPECT_EQ(+ie[1].REFNUMBER, +ie[0].MSGNUMBER);
  EXPECT_EQ(+ie[1].THREADNUMBER, +ie[0].THREADNUMBER);
  // The fourth message of the cache belongs to another group, which gets its own database.
  EXPECT_EQ(records<MsgNmbr>(databaseId("alt.text"), kMsgNmbr).size(), 1u);

  // A second format is imported into the same archive after the first.
  EXPECT_EQ(import(18, {"agent_news.txt"}).posted, 2u);
  std::vector<MsgNmbr> agent = records<MsgNmbr>(databaseId("alt.agent"), kMsgNmbr);
  ASSERT_EQ(agent.size(), 2u);
  EXPECT_EQ(+agent[1].REFNUMBER, +agent[0].MSGNUMBER);
}

TEST_F(CatalogueImportTest, AolContainerMailsArePosted) {
  Outcome o = import(38, {"aol.pfc"});
  EXPECT_EQ(o.posted, 2u);
  EXPECT_EQ(o.skipped, 2u);
  std::vector<Mail> mails = records<Mail>(mailDb, kMail);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(trimmed(mails[0].SUBJECT), "First message");
}

TEST_F(CatalogueImportTest, OutlookFoldersThroughTheAutomationClient) {
  // A fake folder tree "Personal Folders" > "Inbox" with 12 items, each addressed to the owner of
  // the mail database.
  auto client = std::make_shared<testing::TestAutomationClient>();
  testing::FakeFolder personal{"Personal Folders"};
  testing::FakeFolder inbox{"Inbox"};
  for (int n = 1; n <= 12; ++n) {
    testing::FakeItem item;
    item.subject = "Mail " + std::to_string(n);
    item.body = "Text " + std::to_string(n);
    item.created = "1998-01-05 10:00:00";
    item.replyAddress = "ann@example.org";
    item.replyName = "Ann";
    item.recipients = {{1, "owner@home.example", "Me"}};
    inbox.items.push_back(item);
  }
  personal.folders = {inbox};
  client->folders = {personal};
  // The client is installed only while `scoped` lives. The next test runs without one.
  testing::ScopedAutomationClient scoped(client);

  // A folder is named by its parent and child names, joined by "::".
  Outcome o = import(33, {"Personal Folders::Inbox"});
  EXPECT_FALSE(o.aborted);
  EXPECT_EQ(o.posted, 12u);
  EXPECT_EQ(records<Mail>(mailDb, kMail).size(), 12u);
  // Outlook was told to quit and every reference was released when the run ended.
  EXPECT_EQ(client->quits, 1);
  EXPECT_EQ(client->liveReferences(), 0u);
  EXPECT_TRUE(client->usedAfterRelease.empty());

  // Cleared so that each check sees only the message of its own run.
  runtime.clearShown();
  // A folder that is not in the fake tree aborts the run.
  Outcome gone = import(33, {"Personal Folders::Archive"});
  EXPECT_TRUE(gone.aborted);
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Selected Outlook folders no longer exist."});

  runtime.clearShown();
  // From here on the client refuses to start Outlook.
  client->createFails = true;
  EXPECT_TRUE(import(33, {"Personal Folders::Inbox"}).aborted);
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Outlook cannot be run"});
}

// No automation client is installed, so Outlook cannot be reached at all.
TEST_F(CatalogueImportTest, WithoutOutlookTheRunEndsWithItsMessage) {
  Outcome o = import(33, {"Personal Folders::Inbox"});
  EXPECT_TRUE(o.aborted);
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Fatal error. Outlook cannot be initialized."});
}

TEST_F(CatalogueImportTest, TheWizardListsOutlookFoldersOrSaysWhyItCannot) {
  ImportWizard wizard(s);
  wizard.setFormat(33);
  std::vector<OutlookFolder> folders;
  // Without a client, the wizard reports a different message than the import run does.
  EXPECT_FALSE(wizard.outlookFolders(folders));
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Outlook Is Not Installed"});

  auto client = std::make_shared<testing::TestAutomationClient>();
  testing::FakeFolder personal{"Personal Folders"};
  testing::FakeFolder inbox{"Inbox"};
  // Three default items, so the folder's count is 3.
  inbox.items.resize(3);
  personal.folders = {inbox};
  client->folders = {personal};
  testing::ScopedAutomationClient scoped(client);
  runtime.clearShown();
  ASSERT_TRUE(wizard.outlookFolders(folders));
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].key(), "Personal Folders::Inbox");
  EXPECT_EQ(folders[0].count, 3u);
  // Listing the folders also makes Outlook quit once.
  EXPECT_EQ(client->quits, 1);
  wizard.setOutlookFolders({folders[0].key()});
  EXPECT_EQ(wizard.settings().files, std::vector<std::string>{"Personal Folders::Inbox"});

  runtime.clearShown();
  client->createFails = true;
  EXPECT_FALSE(wizard.outlookFolders(folders));
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Outlook cannot be run"});
  // The selection made above is empty after the failed listing.
  EXPECT_TRUE(wizard.settings().files.empty());
}

}  // namespace
}  // namespace qv
