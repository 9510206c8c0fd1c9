// A fresh archive with one database whose messages the tests write directly, as posting does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "databases/databases.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv::test {

// Each test gets a new temporary root holding an initialised archive. Tests call makeDatabase
// before addMessage, since addMessage writes to the files of the current database and picks which
// ones by its type.
class ArchiveFixture : public ::testing::Test {
 protected:
  TempDir dir;
  std::string root = dir.path().string();
  HeadlessRuntime runtime;
  std::unique_ptr<Session> s;
  // Message numbers start at 300000 and rise by one with each addMessage, so nextNumber minus
  // 300000 is the number of messages added so far.
  uint32_t nextNumber = 300000;
  uint32_t thread = 0;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    s = std::make_unique<Session>(root, runtime);
    std::string error;
    // A fatal assertion here ends SetUp, and gtest then skips the test body.
    ASSERT_EQ(initArchive(*s, error), kStoreOk) << error;
    ASSERT_TRUE(AutoPath(*s, 1));
    ASSERT_TRUE(WSVars(*s, 1));
  }
  // Runs before the members are destroyed, so the files are closed while the temporary directory
  // still exists.
  void TearDown() override { s->closeAllFiles(); }

  // Adds a database of `type` and makes it current.
  void makeDatabase(uint8_t type = kDbForum, const std::string& name = "Test DB") {
    // Mail databases go through the mail setup, using the next directory number from
    // AddForumDatabase; every other type is saved by AddForumDatabase directly.
    if (type == kDbMail) {
      AddForumDatabase dirs(*s);
      uint32_t dirNumber = dirs.nextDirNumber();
      MailSetupFields f{name, "me@example.org", {}};
      uint32_t id = 0;
      ASSERT_EQ(UpDateBox(*s, 1, dirNumber, f, &id), MailSetupResult::kSaved);
      ASSERT_TRUE(SelectDatabase(*s, id));
    } else {
      AddForumDatabase add(*s);
      ASSERT_TRUE(add.save(name, type));
      ASSERT_TRUE(SelectDatabase(*s, add.lastId()));
    }
  }

  void setWordSetting(int number, int32_t value) {
    SettingValue v{value, ""};
    ASSERT_TRUE(WSVars(*s, 2, number, v));
  }

  // Many messages go in one transaction.
  void beginBatch() {
    // Opens the three message files shared and starts one store transaction over them; it must be
    // paired with endBatch, which commits and then closes them.
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr, kThreads, kMsgText});
    StoreFile* files[] = {s->file(kMsgNmbr), s->file(kThreads), s->file(kMsgText)};
    ASSERT_EQ(s->store().begin(files), kStoreOk);
  }
  void endBatch() {
    ASSERT_EQ(s->store().commit(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kMsgNmbr, kThreads, kMsgText});
  }

  // Adds a forum or newsgroup message with its thread, or a mail; returns its number.
  uint32_t addMessage(const std::string& text, const std::string& subject = "subject line",
                      int32_t date = 80000) {
    uint32_t number = nextNumber++;
    if (s->dbType == kDbMail) {
      OP_CLOSE(*s, kOpOpenShared, {kMail});
      StoreFile& m = *s->file(kMail);
      m.clear();
      Mail& r = m.rec<Mail>();
      r.MAILID = number;
      r.DATE = date;
      setField(r.SUBJECT, subject);
      setField(r.FROMALPHA, "Sender");
      EXPECT_EQ(m.add(), kStoreOk);
      OP_CLOSE(*s, kOpClose, {kMail});
    } else {
      OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr, kThreads});
      StoreFile& th = *s->file(kThreads);
      th.clear();
      // Every forum message opens a thread of its own that carries the subject; the header below
      // links to it through THREADNUMBER.
      th.rec<Threads>().THREADNUMBER = ++thread;
      setField(th.rec<Threads>().HEADING, subject);
      EXPECT_EQ(th.add(), kStoreOk);
      StoreFile& m = *s->file(kMsgNmbr);
      m.clear();
      MsgNmbr& r = m.rec<MsgNmbr>();
      r.MSGNUMBER = number;
      r.THREADNUMBER = thread;
      r.DATE = date;
      setField(r.FROMALPHA, "Sender");
      EXPECT_EQ(m.add(), kStoreOk);
      OP_CLOSE(*s, kOpClose, {kMsgNmbr, kThreads});
    }
    // For both kinds of database, the text record carries the same number and date as the header.
    OP_CLOSE(*s, kOpOpenShared, {kMsgText});
    StoreFile& t = *s->file(kMsgText);
    t.clear();
    t.rec<MsgText>().MSGNUMBER = number;
    t.rec<MsgText>().DATE = date;
    t.text() = text;
    EXPECT_EQ(t.add(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kMsgText});
    return number;
  }
};

}  // namespace qv::test
