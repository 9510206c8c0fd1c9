// A generated forum database for the browse benchmark and the browse's bounded-read test:
// persons, sections, threads and message headers appended in one transaction, keys built once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv::bench {

// Fills the current (forum) database with `messages` message headers (numbers from `first`,
// one day for every 500 messages from day 70000) over `messages / 10` threads (at least 1),
// 20 sections and 1000 persons. Message texts are left out. Returns false when a write failed.
inline bool generateForum(Session& s, uint32_t messages, uint32_t first = 1000000) {
  const uint32_t threads = messages / 10 ? messages / 10 : 1;
  constexpr uint32_t kSectionCount = 20, kPersonCount = 1000;
  const int files[] = {kMsgNmbr, kPerson, kThreads, kSections};
  OP_CLOSE(s, kOpOpenShared, {kMsgNmbr, kPerson, kThreads, kSections});
  StoreFile* open[] = {s.file(kMsgNmbr), s.file(kPerson), s.file(kThreads), s.file(kSections)};
  bool ok = s.store().begin(open) == kStoreOk;
  char name[32];
  auto alphaOf = [](const std::string& text) { return text.substr(0, 10); };
  for (uint32_t i = 0; ok && i < kSectionCount; ++i) {
    StoreFile& f = *s.file(kSections);
    f.clear();
    f.rec<Sections>().SECTIONNUMBER = i + 1;
    f.rec<Sections>().SECSYSID = i + 1;
    std::snprintf(name, sizeof name, "Section %02u", i + 1);
    setField(f.rec<Sections>().DESCRIPTION, name);
    f.rec<Sections>().MSGCOUNT = messages / kSectionCount;
    ok = f.append() == kStoreOk;
  }
  for (uint32_t i = 0; ok && i < kPersonCount; ++i) {
    StoreFile& f = *s.file(kPerson);
    f.clear();
    Person& p = f.rec<Person>();
    p.PERSONID = 100 + i;
    std::snprintf(name, sizeof name, "Person%04u", i);
    setField(p.LASTNAME, name);
    setField(p.FIRSTNAME, "Pat");
    setField(p.PERSONSTRING, std::string(name) + ",Pat");
    std::snprintf(name, sizeof name, "p%04u@example.org", i);
    setField(p.ADDRESS, name);
    p.FROMCOUNT = messages / kPersonCount;
    p.TOCOUNT = messages / kPersonCount;
    ok = f.append() == kStoreOk;
  }
  for (uint32_t i = 0; ok && i < threads; ++i) {
    StoreFile& f = *s.file(kThreads);
    f.clear();
    Threads& t = f.rec<Threads>();
    t.THREADNUMBER = 10000 + i;
    t.SECSYSID = i % kSectionCount + 1;
    std::snprintf(name, sizeof name, "Subject %07u", i);
    setField(t.HEADING, name);
    t.MSGCOUNT = 10;
    ok = f.append() == kStoreOk;
  }
  for (uint32_t i = 0; ok && i < messages; ++i) {
    StoreFile& f = *s.file(kMsgNmbr);
    f.clear();
    MsgNmbr& m = f.rec<MsgNmbr>();
    const uint32_t thread = i % threads;
    m.MSGNUMBER = first + i;
    m.THREADNUMBER = 10000 + thread;
    m.SECSYSID = thread % kSectionCount + 1;
    std::snprintf(name, sizeof name, "Subject %07u", thread);
    setField(m.THREADALPHA, alphaOf(name));
    m.REFNUMBER = i >= threads ? first + i - threads : first + i;
    const uint32_t from = i % kPersonCount, to = (i * 7 + 3) % kPersonCount;
    m.FROMID = 100 + from;
    std::snprintf(name, sizeof name, "Person%04u", from);
    setField(m.FROMALPHA, alphaOf(name));
    m.TOID = 100 + to;
    std::snprintf(name, sizeof name, "Person%04u", to);
    setField(m.TOALPHA, alphaOf(name));
    m.DATE = static_cast<int32_t>(70000 + i / 500);
    ok = f.append() == kStoreOk;
  }
  ok = (ok ? s.store().commit() : s.store().rollback()) == kStoreOk && ok;
  for (int n : files) ok = ok && s.file(n)->buildKeys() == kStoreOk;
  OP_CLOSE(s, kOpClose, {kMsgNmbr, kPerson, kThreads, kSections});
  return ok;
}

}  // namespace qv::bench
