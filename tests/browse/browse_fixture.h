// A forum or newsgroup database whose persons, sections, threads and messages the tests write
// directly, with the keys and counts posting would give them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "databases/persons.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"
#include "wordindex/archive_fixture.h"

namespace qv::test {

// Each helper opens the five files shared, writes through them and closes them again, so no file
// stays open between helpers.
class BrowseFixture : public ArchiveFixture {
 protected:
  // One counter gives the ids of persons, sections and threads, so no two of them share an id
  // within a test.
  uint32_t nextId = 500;

  void openAll() {
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr, kMsgText, kPerson, kThreads, kSections});
  }
  void closeAll() { OP_CLOSE(*s, kOpClose, {kMsgNmbr, kMsgText, kPerson, kThreads, kSections}); }

  uint32_t person(const std::string& last, const std::string& first, const std::string& address) {
    openAll();
    StoreFile& f = *s->file(kPerson);
    f.clear();
    Person& p = f.rec<Person>();
    p.PERSONID = nextId++;
    setField(p.PERSONSTRING, last + "," + first + address);
    setField(p.LASTNAME, last);
    setField(p.FIRSTNAME, first);
    setField(p.ADDRESS, address);
    EXPECT_EQ(f.add(), kStoreOk);
    closeAll();
    return p.PERSONID;
  }

  uint32_t section(uint32_t number, const std::string& description, uint8_t status = 0) {
    openAll();
    StoreFile& f = *s->file(kSections);
    f.clear();
    Sections& r = f.rec<Sections>();
    r.SECTIONNUMBER = number;
    r.SECSYSID = nextId++;
    setField(r.DESCRIPTION, description);
    // The status byte goes into DUMMY; newThread and message store their status the same way.
    r.DUMMY = status;
    EXPECT_EQ(f.add(), kStoreOk);
    closeAll();
    return r.SECSYSID;
  }

  uint32_t newThread(const std::string& heading, uint32_t sec = 0, uint8_t status = 0) {
    openAll();
    StoreFile& f = *s->file(kThreads);
    f.clear();
    Threads& t = f.rec<Threads>();
    t.THREADNUMBER = nextId++;
    t.SECSYSID = sec;
    setField(t.HEADING, heading);
    t.DUMMY = status;
    EXPECT_EQ(f.add(), kStoreOk);
    closeAll();
    return t.THREADNUMBER;
  }

  // A message of `thr` from `from` to `to`; the counts of its thread, section and persons
  // go up by one.
  uint32_t message(uint32_t thr, uint32_t from, uint32_t to, int32_t date, uint32_t ref = 0,
                   uint8_t status = 0, const std::string& text = "text") {
    openAll();
    StoreFile& th = *s->file(kThreads);
    th.clear();
    th.rec<Threads>().THREADNUMBER = thr;
    // The thread is read first to take its section and its ALPHA for the message; its message
    // count goes up and the record is put back.
    EXPECT_EQ(th.get(Threads::ThreadKey), kStoreOk);
    const uint32_t sec = th.rec<Threads>().SECSYSID;
    char alpha[10];
    // ALPHA is copied as 10 raw bytes and later written unchanged into THREADALPHA.
    std::memcpy(alpha, th.rec<Threads>().ALPHA, 10);
    th.rec<Threads>().MSGCOUNT++;
    EXPECT_EQ(th.put(), kStoreOk);
    auto bump = [&](uint32_t id, bool sender, std::string& alphaOut) {
      // An id of 0 means no person, so no count changes and the alpha text stays empty.
      if (!id) return;
      StoreFile& p = *s->file(kPerson);
      p.clear();
      p.rec<Person>().PERSONID = id;
      EXPECT_EQ(p.get(Person::PersonKey), kStoreOk);
      // The alpha text is taken from the 25-character last name field.
      alphaOut = nameAlpha(std::string_view(p.rec<Person>().LASTNAME, 25));
      if (sender)
        p.rec<Person>().FROMCOUNT++;
      else
        p.rec<Person>().TOCOUNT++;
      EXPECT_EQ(p.put(), kStoreOk);
    };
    std::string fromAlpha, toAlpha;
    bump(from, true, fromAlpha);
    bump(to, false, toAlpha);
    // A thread with section 0 has no section record, so no section count changes.
    if (sec) {
      StoreFile& sf = *s->file(kSections);
      sf.clear();
      sf.rec<Sections>().SECSYSID = sec;
      EXPECT_EQ(sf.get(Sections::SysIdKey), kStoreOk);
      sf.rec<Sections>().MSGCOUNT++;
      EXPECT_EQ(sf.put(), kStoreOk);
    }
    StoreFile& m = *s->file(kMsgNmbr);
    m.clear();
    MsgNmbr& r = m.rec<MsgNmbr>();
    r.MSGNUMBER = nextNumber++;
    r.SECSYSID = sec;
    // A reference of 0 makes the message refer to its own number.
    r.REFNUMBER = ref ? ref : r.MSGNUMBER;
    r.THREADNUMBER = thr;
    std::memcpy(r.THREADALPHA, alpha, 10);
    r.FROMID = from;
    setField(r.FROMALPHA, fromAlpha);
    r.TOID = to;
    setField(r.TOALPHA, toAlpha);
    r.DATE = date;
    r.DUMMY = status;
    EXPECT_EQ(m.add(), kStoreOk);
    const uint32_t number = r.MSGNUMBER;
    // The text goes into a separate MsgText record with the same number and date.
    StoreFile& t = *s->file(kMsgText);
    t.clear();
    t.rec<MsgText>().MSGNUMBER = number;
    t.rec<MsgText>().DATE = date;
    t.text() = text;
    EXPECT_EQ(t.add(), kStoreOk);
    closeAll();
    return number;
  }
};

}  // namespace qv::test
