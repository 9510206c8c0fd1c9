// A fresh archive with helpers that write persons, mails, sections and threads the way posting
// leaves them, and read records back through a second session.
#pragma once

#include <memory>
#include <string>

#include "wordindex/archive_fixture.h"

namespace qv::test {

class MailArchive : public ArchiveFixture {
 protected:
  uint32_t nextPerson = 900000;

  // Adds a person to the current database; returns its identifier.
  uint32_t addPerson(const std::string& last, const std::string& first = "",
                     const std::string& address = "", uint32_t fromCount = 0,
                     uint32_t toCount = 0) {
    OP_CLOSE(*s, kOpOpenShared, {kPerson});
    StoreFile& f = *s->file(kPerson);
    f.clear();
    Person& p = f.rec<Person>();
    p.PERSONID = nextPerson++;
    setField(p.PERSONSTRING, upper1252(last + first) + " " + address + std::to_string(p.PERSONID));
    setField(p.LASTNAME, last);
    setField(p.FIRSTNAME, first);
    setField(p.ADDRESS, address);
    p.FROMCOUNT = fromCount;
    p.TOCOUNT = toCount;
    const uint32_t id = p.PERSONID;
    EXPECT_EQ(f.add(), kStoreOk) << f.errorText();
    OP_CLOSE(*s, kOpClose, {kPerson});
    return id;
  }

  struct MailSpec {
    int32_t date = 80000;
    int32_t time = 1;
    std::string subject = "subject";
    uint32_t from = 0, to = 0, pair = 0;
    std::string fromAlpha, toAlpha, pairAlpha;
    std::string text = "text";
    uint8_t status = 0;
  };
  // Adds a mail with its text; returns its identifier.
  uint32_t addMail(const MailSpec& m) {
    const uint32_t id = nextNumber++;
    OP_CLOSE(*s, kOpOpenShared, {kMail, kMsgText});
    StoreFile& f = *s->file(kMail);
    f.clear();
    Mail& r = f.rec<Mail>();
    r.MAILID = id;
    r.DATE = m.date;
    r.TIME = m.time;
    setField(r.SUBJECT, m.subject);
    r.FROMID = m.from;
    setField(r.FROMALPHA, m.fromAlpha);
    r.TOID = m.to;
    setField(r.TOALPHA, m.toAlpha);
    r.PAIRID = m.pair;
    setField(r.PAIRALPHA, m.pairAlpha);
    setField(r.RECIPTYPE, "TO");
    r.DUMMY = m.status;
    EXPECT_EQ(f.add(), kStoreOk) << f.errorText();
    StoreFile& t = *s->file(kMsgText);
    t.clear();
    t.rec<MsgText>().MSGNUMBER = id;
    t.text() = m.text;
    EXPECT_EQ(t.add(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kMail, kMsgText});
    return id;
  }

  // A record of the current database read through a session of its own, so that what is
  // checked is what the archive files hold. `setKey` fills the key fields of the buffer.
  template <class R, class SetKey>
  R readBack(int file, int key, SetKey setKey) {
    HeadlessRuntime rt;
    Session other(root, rt);
    EXPECT_TRUE(SelectDatabase(other, s->dbId));
    OP_CLOSE(other, kOpOpenShared, {file});
    StoreFile& f = *other.file(file);
    f.clear();
    setKey(f.rec<R>());
    EXPECT_EQ(f.get(key), kStoreOk);
    R r = f.rec<R>();
    OP_CLOSE(other, kOpClose, {file});
    return r;
  }
};

}  // namespace qv::test
