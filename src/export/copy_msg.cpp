// The export writers: message sets, loading a message, the text formats, dBase III and the
// clipboard quote.
#include "export/copy_msg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>

#include "export/export_texts.h"
#include "storage/dates.h"
#include "storage/dbase_table.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/index_files.h"

namespace qv {

namespace t = export_text;
namespace fs = std::filesystem;

namespace {

// Walks key `key` of `f` forwards from the buffer's value (or backwards to it) while `same`
// holds for the record, adding `number` of each to `out`.
template <class R, class Same, class Number>
void walkRange(StoreFile& f, int key, bool backwards, Same same, Number number,
               std::vector<uint32_t>& out) {
  // Positions the key at the values already in the record buffer and reads a record only after
  // each step, so the walk collects the records the step reaches and stops at the first one for
  // which `same` fails. A failed positioning leaves `out` as it was.
  if (f.setFromBuffer(key) != kStoreOk) return;
  while ((backwards ? f.previous() : f.next()) == kStoreOk) {
    const R& r = f.rec<R>();
    if (!same(r)) break;
    out.push_back(number(r));
  }
}

// Walks the whole of key `key`.
template <class R, class Number>
void walkAll(StoreFile& f, int key, bool backwards, Number number, std::vector<uint32_t>& out) {
  // Unlike walkRange, this starts from `set(key)` rather than from the buffer's values, and
  // nothing ends the walk before the key runs out.
  if (f.set(key) != kStoreOk) return;
  while ((backwards ? f.previous() : f.next()) == kStoreOk) out.push_back(number(f.rec<R>()));
}

// The 10-byte and 25-byte alpha fields each get an overload. Both compare after trimming and
// without case, so padding or case differences do not end a range.
bool sameAlpha(const char (&a)[10], const char (&b)[10]) {
  return equalsNoCase(trimmed(a), trimmed(b));
}
bool sameAlpha(const char (&a)[25], const char (&b)[25]) {
  return equalsNoCase(trimmed(a), trimmed(b));
}

// Handles kinds 1 to 6 for forum and newsgroup databases. Each range starts from a buffer holding
// the current message's group fields, and the walk goes forwards while those fields match.
bool forumSet(Session& s, const MessageSetChoice& c, std::vector<uint32_t>& out,
              std::string& error) {
  // Every return after this line closes kMsgNmbr again, both on the missing-message path and at
  // the end.
  OP_CLOSE(s, kOpOpenShared, {kMsgNmbr});
  StoreFile& f = *s.file(kMsgNmbr);
  MsgNmbr cur{};
  // Kinds 1 to 5 need the current message's fields to build their range. Kind 6 reaches the
  // default branch and never reads it.
  if (c.kind <= kSetSection) {
    f.clear();
    f.rec<MsgNmbr>().MSGNUMBER = c.message;
    if (f.get(MsgNmbr::IdKey) != kStoreOk) {
      OP_CLOSE(s, kOpClose, {kMsgNmbr});
      error = t::kMessageGone;
      return false;
    }
    cur = f.rec<MsgNmbr>();
  }
  auto number = [](const MsgNmbr& r) { return r.MSGNUMBER; };
  MsgNmbr& b = f.rec<MsgNmbr>();
  switch (c.kind) {
    case kSetMessage:
      // The unary plus pushes a temporary copy of the field rather than binding push_back's
      // reference to the record.
      out.push_back(+cur.MSGNUMBER);
      break;
    case kSetSender:
      f.clear();
      std::memcpy(b.FROMALPHA, cur.FROMALPHA, sizeof b.FROMALPHA);
      b.FROMID = cur.FROMID;
      // The last key component is set to an extreme, so the start position lies at an edge of the
      // sender's group rather than at the current message. The thread and section cases use 0
      // instead.
      b.MSGNUMBER = UINT32_MAX;
      walkRange<MsgNmbr>(
          f, MsgNmbr::FromKey, false,
          [&](const MsgNmbr& r) {
            // Both the identifier and the alpha name must match. The walk ends as soon as either
            // one changes along the key.
            return r.FROMID == cur.FROMID && sameAlpha(r.FROMALPHA, cur.FROMALPHA);
          },
          number, out);
      break;
    case kSetReceiver:
      f.clear();
      std::memcpy(b.TOALPHA, cur.TOALPHA, sizeof b.TOALPHA);
      b.TOID = cur.TOID;
      b.MSGNUMBER = UINT32_MAX;
      walkRange<MsgNmbr>(
          f, MsgNmbr::ToKey, false,
          [&](const MsgNmbr& r) { return r.TOID == cur.TOID && sameAlpha(r.TOALPHA, cur.TOALPHA); },
          number, out);
      break;
    case kSetThread:
      f.clear();
      std::memcpy(b.THREADALPHA, cur.THREADALPHA, sizeof b.THREADALPHA);
      b.THREADNUMBER = cur.THREADNUMBER;
      b.MSGNUMBER = 0;
      walkRange<MsgNmbr>(
          f, MsgNmbr::Threadkey, false,
          [&](const MsgNmbr& r) {
            return r.THREADNUMBER == cur.THREADNUMBER && sameAlpha(r.THREADALPHA, cur.THREADALPHA);
          },
          number, out);
      break;
    case kSetSection:
      f.clear();
      // The later key components (thread alpha, thread number, message number) are zeroed, so the
      // start position lies at the section's edge whatever thread the current message is in.
      std::memset(b.THREADALPHA, 0, sizeof b.THREADALPHA);
      b.SECSYSID = cur.SECSYSID;
      b.THREADNUMBER = 0;
      b.MSGNUMBER = 0;
      // Only SECSYSID is compared, so the set spans every thread of the section.
      walkRange<MsgNmbr>(
          f, MsgNmbr::SECkey, false, [&](const MsgNmbr& r) { return r.SECSYSID == cur.SECSYSID; },
          number, out);
      break;
    default:
      // Only kind 6 gets here. collectMessageSet handles kinds 7 to 9 itself and rejects anything
      // outside 1 to 9. The whole date key is read backwards.
      walkAll<MsgNmbr>(f, MsgNmbr::DateKey, true, number, out);
      break;
  }
  OP_CLOSE(s, kOpClose, {kMsgNmbr});
  return true;
}

// The mail counterpart of forumSet. Kind 4 means the mail partner here and walks the pair key.
// Every range is read backwards.
bool mailSet(Session& s, const MessageSetChoice& c, std::vector<uint32_t>& out,
             std::string& error) {
  // Mail databases have no sections, so kind 5 fails before any file is opened.
  if (c.kind == kSetSection) {
    error = t::kNoSections;
    return false;
  }
  OP_CLOSE(s, kOpOpenShared, {kMail});
  StoreFile& f = *s.file(kMail);
  Mail cur{};
  // Kind 5 is rejected above, so only kinds 1 to 4 read the current mail here.
  if (c.kind <= kSetThread) {
    f.clear();
    f.rec<Mail>().MAILID = c.message;
    if (f.get(Mail::IdKey) != kStoreOk) {
      OP_CLOSE(s, kOpClose, {kMail});
      error = t::kMessageGone;
      return false;
    }
    cur = f.rec<Mail>();
  }
  auto number = [](const Mail& r) { return r.MAILID; };
  Mail& b = f.rec<Mail>();
  // The ranges are read backwards from their end, so that they come oldest first; the date,
  // time and identifier components are descending, so their smallest values end the range.
  auto rangeEnd = [&b] {
    b.DATE = INT32_MIN;
    b.TIME = INT32_MIN;
    b.MAILID = 0;
  };
  switch (c.kind) {
    case kSetMessage:
      out.push_back(+cur.MAILID);
      break;
    case kSetSender:
      f.clear();
      std::memcpy(b.FROMALPHA, cur.FROMALPHA, sizeof b.FROMALPHA);
      b.FROMID = cur.FROMID;
      rangeEnd();
      walkRange<Mail>(
          f, Mail::FromKey, true,
          [&](const Mail& r) {
            return r.FROMID == cur.FROMID && sameAlpha(r.FROMALPHA, cur.FROMALPHA);
          },
          number, out);
      break;
    case kSetReceiver:
      f.clear();
      std::memcpy(b.TOALPHA, cur.TOALPHA, sizeof b.TOALPHA);
      b.TOID = cur.TOID;
      rangeEnd();
      walkRange<Mail>(
          f, Mail::ToKey, true,
          [&](const Mail& r) { return r.TOID == cur.TOID && sameAlpha(r.TOALPHA, cur.TOALPHA); },
          number, out);
      break;
    case kSetThread:
      f.clear();
      // The thread kind in a mail database is the correspondence with one partner, grouped by
      // PAIRID and PAIRALPHA.
      std::memcpy(b.PAIRALPHA, cur.PAIRALPHA, sizeof b.PAIRALPHA);
      b.PAIRID = cur.PAIRID;
      rangeEnd();
      walkRange<Mail>(
          f, Mail::PairKey, true,
          [&](const Mail& r) {
            return r.PAIRID == cur.PAIRID && sameAlpha(r.PAIRALPHA, cur.PAIRALPHA);
          },
          number, out);
      break;
    default:
      walkAll<Mail>(f, Mail::DateKey, true, number, out);
      break;
  }
  OP_CLOSE(s, kOpClose, {kMail});
  return true;
}

// Fills `out` from the cache when it can. Otherwise it looks the person up in kPerson, which the
// caller must have open. Both a zero id and a failed lookup yield an empty ExportPerson, and that
// empty result is cached too.
void personOf(Session& s, uint32_t id, PersonCache& cache, ExportPerson& out) {
  auto it = cache.find(id);
  if (it != cache.end()) {
    out = it->second;
    return;
  }
  StoreFile& p = *s.file(kPerson);
  p.clear();
  p.rec<Person>().PERSONID = id;
  out = ExportPerson{};
  // Id 0 is never looked up.
  if (id && p.get(Person::PersonKey) == kStoreOk) {
    const Person& r = p.rec<Person>();
    out.first = trimmed(r.FIRSTNAME);
    out.last = trimmed(r.LASTNAME);
    out.address = trimmed(r.ADDRESS);
  }
  // The cache is cleared whole rather than trimmed. With 4097 entries, the next new id empties it
  // first and leaves 1 entry.
  if (cache.size() > 4096) cache.clear();
  cache[id] = out;
}

// Needs kMsgText open. A message with no text record yields an empty string.
std::string textOf(Session& s, uint32_t number) {
  StoreFile& t = *s.file(kMsgText);
  t.clear();
  t.rec<MsgText>().MSGNUMBER = number;
  if (t.get(MsgText::IdKey) != kStoreOk) return {};
  return t.text();
}

// Needs kMsgString open. The callers open it only for newsgroup databases.
std::string idStringOf(Session& s, uint32_t number) {
  StoreFile& m = *s.file(kMsgString);
  m.clear();
  m.rec<MsgString>().MSGNUMBER = number;
  if (m.get(MsgString::IDKey) != kStoreOk) return {};
  return trimmed(m.rec<MsgString>().IDSTRING);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

}  // namespace

// `out` is cleared first, and every false return happens before anything is added. A failure
// therefore always leaves `out` empty.
bool collectMessageSet(Session& s, const MessageSetChoice& c, std::vector<uint32_t>& out,
                       std::string& error) {
  out.clear();
  if (s.dbType == kDbNone) {
    error = t::kNoDatabase;
    return false;
  }
  switch (c.kind) {
    case kSetKeyWord: {
      IndexFiles idx;
      if (idx.open(s, false) != IndexFiles::kOk) {
        error = t::kNoIndex;
        return false;
      }
      // The key-word set comes straight from the word index's postings, in whatever order the
      // index returns them.
      out = idx.postings(c.keyWordId);
      return true;
    }
    case kSetTopic: {
      OP_CLOSE(s, kOpOpenShared, {kSIndex});
      StoreFile& f = *s.file(kSIndex);
      f.clear();
      f.rec<SIndex>().ID = c.topicId;
      // The topic range starts from message number UINT32_MAX within topic `topicId` and walks
      // forwards while the topic ID matches.
      f.rec<SIndex>().MSGNUMBER = UINT32_MAX;
      walkRange<SIndex>(
          f, SIndex::IdKey, false, [&](const SIndex& r) { return r.ID == c.topicId; },
          [](const SIndex& r) { return r.MSGNUMBER; }, out);
      OP_CLOSE(s, kOpClose, {kSIndex});
      return true;
    }
    case kSetSearch: {
      OP_CLOSE(s, kOpOpenShared, {kSearch});
      // A search result is the whole of the search file in sort-key order, taking each record's ID
      // as the message number.
      walkAll<Search>(
          *s.file(kSearch), Search::SortKey, false, [](const Search& r) { return r.ID; }, out);
      OP_CLOSE(s, kOpClose, {kSearch});
      return true;
    }
    default:
      break;
  }
  if (c.kind < kSetMessage || c.kind > kSetSearch) {
    error = "Unknown message set " + std::to_string(c.kind);
    return false;
  }
  // Every type other than mail, forums and newsgroups alike, goes through forumSet.
  return s.dbType == kDbMail ? mailSet(s, c, out, error) : forumSet(s, c, out, error);
}

bool loadExportMessage(Session& s, uint32_t number, ExportMessage& m, PersonCache* persons) {
  // `m` is reset first. A missing message therefore leaves only `number` and `forumName` set.
  m = ExportMessage{};
  m.number = number;
  m.forumName = std::string(trimRight(s.dbDescription));
  PersonCache local;
  // With no cache passed in, a local one serves this call only and is discarded on return.
  PersonCache& cache = persons ? *persons : local;
  if (s.dbType == kDbMail) {
    OP_CLOSE(s, kOpOpenShared, {kMail, kPerson, kMsgText});
    StoreFile& f = *s.file(kMail);
    f.clear();
    f.rec<Mail>().MAILID = number;
    bool ok = f.get(Mail::IdKey) == kStoreOk;
    if (ok) {
      const Mail r = f.rec<Mail>();
      m.date = r.DATE;
      m.time = r.TIME;
      m.subject = trimmed(r.SUBJECT);
      // A mail counts as sent only when the session has a person id and that id is the sender.
      // next() uses this to pick the outbox.
      m.sent = s.dbPersonId && r.FROMID == s.dbPersonId;
      personOf(s, r.FROMID, cache, m.sender);
      personOf(s, r.TOID, cache, m.receiver);
      m.text = textOf(s, number);
    }
    OP_CLOSE(s, kOpClose, {kMail, kPerson, kMsgText});
    return ok;
  }
  OP_CLOSE(s, kOpOpenShared, {kMsgNmbr, kThreads, kSections, kPerson, kMsgText});
  if (s.dbType == kDbNewsgroup) OP_CLOSE(s, kOpOpenShared, {kMsgString});
  StoreFile& f = *s.file(kMsgNmbr);
  f.clear();
  f.rec<MsgNmbr>().MSGNUMBER = number;
  bool ok = f.get(MsgNmbr::IdKey) == kStoreOk;
  if (ok) {
    const MsgNmbr r = f.rec<MsgNmbr>();
    m.date = r.DATE;
    m.refNumber = r.REFNUMBER;
    StoreFile& th = *s.file(kThreads);
    th.clear();
    th.rec<Threads>().THREADNUMBER = r.THREADNUMBER;
    // The subject is the thread's heading. A missing thread record leaves it empty, and a missing
    // section record leaves the section fields at their defaults.
    if (th.get(Threads::ThreadKey) == kStoreOk) m.subject = trimmed(th.rec<Threads>().HEADING);
    StoreFile& sec = *s.file(kSections);
    sec.clear();
    sec.rec<Sections>().SECSYSID = r.SECSYSID;
    if (sec.get(Sections::SysIdKey) == kStoreOk) {
      m.sectionNumber = sec.rec<Sections>().SECTIONNUMBER;
      m.sectionName = trimmed(sec.rec<Sections>().DESCRIPTION);
    }
    personOf(s, r.FROMID, cache, m.sender);
    personOf(s, r.TOID, cache, m.receiver);
    m.text = textOf(s, number);
    if (s.dbType == kDbNewsgroup) {
      m.messageId = idStringOf(s, number);
      // A zero REFNUMBER skips the lookup, so refMessageId stays empty.
      if (r.REFNUMBER) m.refMessageId = idStringOf(s, r.REFNUMBER);
    }
  }
  if (s.dbType == kDbNewsgroup) OP_CLOSE(s, kOpClose, {kMsgString});
  OP_CLOSE(s, kOpClose, {kMsgNmbr, kThreads, kSections, kPerson, kMsgText});
  return ok;
}

// The column order here must match the order of writeDbase's set calls. Mail has 11 columns,
// newsgroups 10 and forums 14, and each ends with the memo body. 'C', 'N' and 'M' are dBase III's
// character, numeric and memo types, and memo columns are 10 wide.
std::vector<DbaseColumn> exportTableColumns(int file) {
  std::vector<DbaseColumn> cols;
  auto C = [&cols](const char* n, uint8_t w) { cols.push_back({n, 'C', w, 0, 0}); };
  auto N = [&cols](const char* n, uint8_t w) { cols.push_back({n, 'N', w, 0, 0}); };
  auto M = [&cols](const char* n) { cols.push_back({n, 'M', 10, 0, 0}); };
  switch (file) {
    case kDBM:
      N("ID", 8), C("SUBJECT", 50), C("MSG_DATE", 10), C("MSG_TIME", 5), C("R_LNAME", 25),
          C("R_FNAME", 25), C("R_ADDRESS", 60), C("S_LNAME", 25), C("S_FNAME", 25),
          C("S_ADDRESS", 60), M("M_BODY");
      break;
    case kDBN:
      N("ID", 10), C("MSGID", 100), C("REFID", 100), C("NEWSGROUP", 100), C("SUBJECT", 60),
          C("MSG_DATE", 10), C("S_LNAME", 25), C("S_FNAME", 25), C("S_ADDRESS", 60), M("M_BODY");
      break;
    case kDBA:
      N("ID", 8), C("LNAME", 25), C("FNAME", 25), C("ADDRESS", 60);
      break;
    case kDBF:
      // dBase III column names have at most 10 characters: the section name's column is
      // SECTIONNAM, as dBase itself would cut it.
      N("MSGNUMBER", 10), N("REFNUMBER", 10), C("FORUM", 20), N("SECTIONNO", 3),
          C("SECTIONNAM", 20), C("SUBJECT", 60), C("MSG_DATE", 10), C("R_LNAME", 25),
          C("R_FNAME", 25), C("R_ADDRESS", 60), C("S_LNAME", 25), C("S_FNAME", 25),
          C("S_ADDRESS", 60), M("M_BODY");
      break;
    default:
      break;
  }
  return cols;
}

bool twoFileFormat(uint8_t format, uint8_t dbType) {
  // Only mail in the Eudora, generic and OzWin formats splits into inbox and outbox, matching
  // defaultExportNames, which gives those cases an outbox name.
  return dbType == kDbMail && format != kExportTapcis && format != kExportDbase;
}

ExportNames defaultExportNames(uint8_t format, uint8_t dbType, const std::string& description) {
  const bool mail = dbType == kDbMail;
  switch (format) {
    case kExportTapcis:
      // Newsgroups get the same TAPCIS file name as mail here; only forums get SaveMsg.Txt.
      return {dbType == kDbForum ? "SaveMsg.Txt" : "SaveMail.Txt", ""};
    case kExportEudora:
      return mail ? ExportNames{"InBox.MBX", "OutBox.MBX"} : ExportNames{"InBox.MBX", ""};
    case kExportGeneric1:
    case kExportGeneric2:
      return mail ? ExportNames{"InBox.MBX", "OutBox.MBX"} : ExportNames{"SaveMsg.TXT", ""};
    case kExportOzWin: {
      if (mail) return {"CISMAIL.IN", "CISMAIL.OUT"};
      // A description holds characters a file name cannot: they become "_".
      std::string base = std::string(trimRight(description)).substr(0, 8);
      for (char& ch : base)
        if (ch == '/' || ch == '\\' || ch == '\0') ch = '_';
      if (base.empty()) base = "SaveMsg";
      return {base + ".SAV", ""};
    }
    case kExportDbase:
      return {mail ? "Mail.DBF" : "SaveMsg.DBF", ""};
    default:
      // Unknown formats get empty names, but start() rejects them before this is called.
      return {};
  }
}

// ---------------------------------------------------------------- the writer

struct CopyMsg::Out {
  std::string path;
  std::FILE* f = nullptr;
  // Set when a message's write falls short. finish() then reports the file as failed even if flush
  // and close succeed.
  bool failed = false;
  // Closes a file finish() did not close, for example after a failed start or an abandoned export.
  ~Out() {
    if (f) std::fclose(f);
  }
};

CopyMsg::CopyMsg(Session& s) : s_(s) {}
CopyMsg::~CopyMsg() {
  // Releases the files held by start(), so dropping a CopyMsg mid-export still closes them.
  holdFiles(false);
}

void CopyMsg::holdFiles(bool on) {
  // The holding_ check keeps repeated calls from opening or closing twice. The file lists match
  // loadExportMessage's, so its per-message opens and closes happen while these stay open.
  if (on == holding_) return;
  holding_ = on;
  const int request = on ? kOpOpenShared : kOpClose;
  if (s_.dbType == kDbMail) {
    OP_CLOSE(s_, request, {kMail, kPerson, kMsgText});
  } else {
    OP_CLOSE(s_, request, {kMsgNmbr, kThreads, kSections, kPerson, kMsgText});
    if (s_.dbType == kDbNewsgroup) OP_CLOSE(s_, request, {kMsgString});
  }
}

CopyMsg::Result CopyMsg::fail(const std::string& text, bool show) {
  error_ = text;
  // The text is kept in error_ even when it is not shown. finish() relies on error_ being
  // non-empty to avoid reporting a second time.
  if (show) s_.message(text, t::kTitle);
  return kFailed;
}

std::vector<std::string> CopyMsg::files() const {
  std::vector<std::string> f;
  // in_ and out_ get their paths before fopen, so after a failed start the list still names the
  // file that could not be opened.
  if (in_) f.push_back(in_->path);
  if (out_) f.push_back(out_->path);
  if (dbf_) {
    f.push_back(dbf_->path());
    // A dBase export also lists the memo file, which shares the table's name with the extension
    // .DBT, and the table's index file.
    const std::string dbt = fs::path(dbf_->path()).replace_extension(".DBT").string();
    f.push_back(dbt);
    f.push_back(dbaseIndexPath(dbf_->path()));
  }
  return f;
}

CopyMsg::Result CopyMsg::start(const ExportOptions& options) {
  // Every field is reset here, so one CopyMsg can run several exports one after another.
  o_ = options;
  set_.clear();
  at_ = 0;
  written_ = 0;
  in_.reset();
  out_.reset();
  dbf_.reset();
  persons_.clear();
  if (o_.dir.empty()) o_.dir = s_.tempDir;
  if (o_.format < kExportTapcis || o_.format > kExportDbase)
    return fail("Unknown export format " + std::to_string(o_.format));
  if (s_.dbType == kDbNone) return fail(t::kNoDatabase);
  const bool two = twoFileFormat(o_.format, s_.dbType);
  const ExportNames def = defaultExportNames(o_.format, s_.dbType, s_.dbDescription);
  if (o_.inboxName.empty()) o_.inboxName = def.inbox;
  if (o_.outboxName.empty()) o_.outboxName = def.outbox;
  // Two-file names are compared without case. One-file formats have an empty outbox and skip this
  // check.
  if (two && equalsNoCase(o_.inboxName, o_.outboxName)) return fail(t::kEqualNames);
  for (const std::string* n : {&o_.inboxName, &o_.outboxName}) {
    // A name with a path separator, or "." or "..", would place the file outside o_.dir. An empty
    // outbox name still passes.
    if (n->find('/') != std::string::npos || n->find('\\') != std::string::npos || *n == "." ||
        *n == "..")
      return fail(t::kBadName + *n);
  }
  std::error_code ec;
  if (!fs::is_directory(o_.dir, ec)) return fail(t::kNoDirectory + o_.dir);

  std::string error;
  // The set is collected before any file is created, so an unknown set or a missing current
  // message leaves no file behind.
  if (!collectMessageSet(s_, o_.set, set_, error)) return fail(error);
  // The message files stay open for the whole export, so that each message's read is a
  // lookup and not an open.
  holdFiles(true);

  if (o_.format == kExportDbase) {
    const std::vector<DbaseColumn> cols = exportTableColumns(s_.dbType == kDbMail        ? kDBM
                                                             : s_.dbType == kDbNewsgroup ? kDBN
                                                                                         : kDBF);
    int y, m, d;
    // Without a today() callback, the date given to create() for the table falls back to a fixed
    // value.
    ymdFromDate(s_.today ? s_.today() : dateFromYmd(2000, 1, 1), y, m, d);
    dbf_ = std::make_unique<DbaseWriter>();
    // The dBase table takes the inbox name. o_.append decides whether an existing table is
    // extended or replaced.
    if (!dbf_->create(joinPath(o_.dir, o_.inboxName), cols, o_.append, y, m, d))
      return fail(t::kCannotCreate + dbf_->errorText());
  } else {
    auto open = [this](const std::string& name, std::unique_ptr<Out>& out) {
      out = std::make_unique<Out>();
      out->path = joinPath(o_.dir, name);
      // "ab" keeps what the file held and "wb" truncates it. Binary mode writes the "\r\n" line
      // ends unchanged.
      out->f = std::fopen(out->path.c_str(), o_.append ? "ab" : "wb");
      return out->f != nullptr;
    };
    if (!open(o_.inboxName, in_))
      return fail(t::kCannotCreate + in_->path + "|" + std::strerror(errno));
    if (two && !open(o_.outboxName, out_))
      return fail(t::kCannotCreate + out_->path + "|" + std::strerror(errno));
  }
  // An empty set returns kEnd, but the files have already been created or opened by this point.
  return set_.empty() ? kEnd : kMore;
}

// Builds the whole message in memory and writes it with one fwrite, so a short write is caught per
// message. TAPCIS output is converted to OEM line by line, and every line ends with "\r\n".
bool CopyMsg::writeText(Out& out, const ExportMessage& m) {
  const bool oem = o_.format == kExportTapcis;
  std::string block;
  auto line = [&block, oem](std::string_view l) {
    block += oem ? ansiToOem(l) : std::string(l);
    block += "\r\n";
  };
  for (const std::string& h : headerLines(m, o_.format, s_.dbType)) line(h);
  // An empty line ends the header, as mailbox readers and capture readers expect.
  line("");
  for (const std::string& b : bodyLines(m.text, o_.hardCrs, o_.wrap)) line(b);
  if (std::fwrite(block.data(), 1, block.size(), out.f) != block.size()) {
    out.failed = true;
    return false;
  }
  return true;
}

bool CopyMsg::writeDbase(const ExportMessage& m) {
  // Only the ansiToAscii option converts text to OEM. The ISO dates, times and message-id strings
  // are written without conversion.
  auto cv = [this](const std::string& v) { return o_.ansiToAscii ? ansiToOem(v) : v; };
  DbaseWriter& w = *dbf_;
  // `c` runs through the columns in exportTableColumns order. Each set call moves it on by one,
  // and the person lambda moves it by three.
  int c = 0;
  auto person = [&](const ExportPerson& p) {
    w.set(c++, cv(p.last));
    w.set(c++, cv(p.first));
    w.set(c++, cv(p.address));
  };
  if (s_.dbType == kDbMail) {
    w.setNumber(c++, m.number);
    w.set(c++, cv(m.subject));
    w.set(c++, isoDate(m.date));
    w.set(c++, timeHm(m.time));
    person(m.receiver);
    person(m.sender);
  } else if (s_.dbType == kDbNewsgroup) {
    w.setNumber(c++, m.number);
    w.set(c++, m.messageId);
    w.set(c++, m.refMessageId);
    w.set(c++, cv(m.sectionName));
    w.set(c++, cv(m.subject));
    w.set(c++, isoDate(m.date));
    person(m.sender);
  } else {
    w.setNumber(c++, m.number);
    w.setNumber(c++, m.refNumber);
    w.set(c++, cv(m.forumName));
    w.setNumber(c++, m.sectionNumber);
    w.set(c++, cv(m.sectionName));
    w.set(c++, cv(m.subject));
    w.set(c++, isoDate(m.date));
    person(m.receiver);
    person(m.sender);
  }
  // The body goes into the last column, the memo, so `c` is not advanced after it.
  w.set(c, cv(m.text));
  return w.append();
}

CopyMsg::Result CopyMsg::next() {
  // Missing and date-filtered messages are skipped within the same call, so each call writes at
  // most one message. For example, a set of 3 whose last number is gone returns kEnd from the call
  // at at_ == 2 without writing.
  while (at_ < set_.size()) {
    const uint32_t number = set_[at_++];
    ExportMessage m;
    if (!loadExportMessage(s_, number, m, &persons_)) continue;  // removed since the set was formed
    // Both date bounds are inclusive.
    if (o_.dateFilter && (m.date < o_.fromDate || m.date > o_.toDate)) continue;
    bool ok;
    if (dbf_) {
      ok = writeDbase(m);
    } else {
      // Sent mail goes to the outbox only when the format has two files. Everything else goes to
      // the inbox.
      Out& out = (out_ && m.sent) ? *out_ : *in_;
      ok = writeText(out, m);
    }
    if (!ok) {
      const std::string what =
          dbf_ ? dbf_->errorText()
               : ((out_ && m.sent) ? out_->path : in_->path) + "|" + std::strerror(errno);
      return fail(t::kWriteFailed + what + t::kIncomplete);
    }
    ++written_;
    // kMore only means numbers remain. The next call may still end with kEnd without writing if
    // all of them are skipped.
    return at_ < set_.size() ? kMore : kEnd;
  }
  return kEnd;
}

// Flushes and closes each text file and keeps the first failing path in `what`. A short write is
// reported as ENOSPC. f is set to null so Out's destructor does not close it a second time.
bool CopyMsg::finish() {
  bool ok = true;
  std::string what;
  for (std::unique_ptr<Out>* o : {&in_, &out_}) {
    Out* out = o->get();
    if (!out || !out->f) continue;
    const bool flushed = std::fflush(out->f) == 0;
    // errno is saved before fclose, which could overwrite it.
    const int e = errno;
    const bool closed = std::fclose(out->f) == 0;
    out->f = nullptr;
    if (!flushed || !closed || out->failed) {
      if (ok) what = out->path + "|" + std::strerror(out->failed ? ENOSPC : e);
      ok = false;
    }
  }
  if (dbf_ && !dbf_->finish()) {
    if (ok) what = dbf_->errorText();
    ok = false;
  }
  // An error already reported by start() or next() is not replaced. fail()'s kFailed result is
  // ignored here; only the message matters.
  if (!ok && error_.empty()) fail(t::kWriteFailed + what + t::kIncomplete);
  persons_.clear();
  // Clearing the cache and releasing the files happens whether or not the writes succeeded.
  holdFiles(false);
  return ok;
}

// Works on its own, without start(). It loads the message without a shared person cache.
bool CopyMsg::clipboard(uint32_t number, bool hardCrs, int wrap) {
  ExportMessage m;
  if (!loadExportMessage(s_, number, m)) return false;
  s_.runtime().setClipboard(clipboardQuote(m, s_.dbType, hardCrs, wrap));
  return true;
}

}  // namespace qv
