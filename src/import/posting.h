// Posting of temporary import records into the current database: sections, threads, forum
// and newsgroup messages, and the message counts per person, thread and section.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "databases/persons.h"
#include "storage/records.h"
#include "storage/session.h"

namespace qv {

class ImportedLog;

// Message kinds of PostMessage.
enum PostKind : uint8_t { kPostForum = 1, kPostMail = 2, kPostNewsgroup = 3 };
// Results of PostMessage.
enum PostResult : int { kPosted = 0, kPostSkipped = 1, kPostFailed = 2 };

// The temporary import record being posted, copied out of the temporary file's buffer.
struct PostRecord {
  NHR nhr{};
  std::string text;
};

// The sections of the database being posted, looked up by (section number, description).
class SectionList {
 public:
  // Reads every Sections record of the current database (the file is open).
  void load(Session& s);
  // SEC:SECSYSID of the pair, or 0.
  uint32_t find(uint32_t sectionNumber, std::string_view description) const;
  void add(uint32_t sectionNumber, std::string_view description, uint32_t secSysId);
  size_t size() const { return byPair_.size(); }

 private:
  std::map<std::pair<uint32_t, std::string>, uint32_t> byPair_;
};

// The counts gathered while a database is posted, applied after its last message.
class CountLists {
 public:
  // Raises the sender's from-count and the receiver's to-count; with `thread` and `section`
  // (nonzero) their message counts too. When a list cannot grow the in-memory error is
  // reported and every list dropped for the rest of the pass.
  void count(Session& s, uint32_t sender, uint32_t receiver, uint32_t thread, uint32_t section);
  void clear();
  bool dropped() const { return dropped_; }

  struct PersonCount {
    uint32_t from = 0, to = 0;
  };
  std::map<uint32_t, PersonCount> persons;
  std::map<uint32_t, uint32_t> threads;
  std::map<uint32_t, uint32_t> sections;

 private:
  bool dropped_ = false;
};

// What the posting of one database shares between its messages.
struct PostContext {
  PostContext(Session& session, ImportedLog& importedLog) : s(session), log(importedLog) {}

  Session& s;
  ImportedLog& log;
  bool reimport = false;
  uint32_t mailTopic = 0;  // topic linked to every posted mail; 0 none
  int32_t runDate = 0;     // stored with every posted text
  int32_t runTime = 0;
  SectionList sections;
  CountLists counts;
  OwnerAddresses owner;  // mail databases: loaded when the database's posting starts
};

// Decodes the encoded words of the sender's and receiver's names and of the subject.
void DecodeHeaderWords(NHR& nhr);

// The section of a forum or newsgroup record: found in the list, or added (a renamed newsgroup
// renames its section instead). 0 after the store's message when a write failed.
uint32_t SectionFor(PostContext& c, const NHR& nhr, uint8_t kind);

// The thread of `heading` in `section`: an existing thread with exactly that heading, or a new
// one. False when no identifier could be drawn or the thread could not be added (the running
// transaction is then rolled back).
bool ThreadFor(Session& s, uint32_t section, std::string_view heading, uint32_t& thread,
               std::string& alpha);

// Posts `rec` into the current database: kind 1 forum, 2 mail, 3 newsgroup. Forum and
// newsgroup records need their `section` (SectionFor). Returns 0 posted, 1 skipped (a
// duplicate, or already present without re-import), 2 failed (the running transaction is
// rolled back and the user told). `isNew` says whether a new message was stored; `sender`,
// `receiver` and `thread` are its persons and thread, for the counts.
int PostMessage(PostContext& c, uint8_t kind, uint32_t section, PostRecord& rec, bool& isNew,
                uint32_t& sender, uint32_t& receiver, uint32_t& thread);

}  // namespace qv
