// The message set options shared by the commands that work on a set of messages.
#include "cli/message_set_options.h"

#include <ostream>

#include "browse/browse_layout.h"
#include "browse/topics.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/index_files.h"

namespace qv::cli {

namespace {

struct Named {
  const char* name;
  uint8_t value;
};

// Names are matched ignoring letter case; "partner" gives the same kind as "thread".
constexpr Named kSets[] = {
    {"message", kSetMessage},   {"sender", kSetSender},   {"receiver", kSetReceiver},
    {"thread", kSetThread},     {"partner", kSetThread},  {"section", kSetSection},
    {"database", kSetDatabase}, {"keyword", kSetKeyWord}, {"topic", kSetTopic},
    {"search", kSetSearch},
};

// The date of message `number` of the current database; 0 when it is gone.
int32_t messageDate(Session& s, uint32_t number) {
  // A mail database keeps message dates in the Mail file keyed by MAILID; every other type keeps
  // them in MsgNmbr keyed by MSGNUMBER.
  const bool mail = s.dbType == kDbMail;
  const int file = mail ? kMail : kMsgNmbr;
  // The file is opened and closed again for every lookup, so a date filter over a large set does
  // one open per message.
  OP_CLOSE(s, kOpOpenShared, {file});
  StoreFile& f = *s.file(file);
  f.clear();
  int32_t date = 0;
  if (mail) {
    f.rec<Mail>().MAILID = number;
    // On any result other than kStoreOk, date stays 0.
    if (f.get(Mail::IdKey) == kStoreOk) date = f.rec<Mail>().DATE;
  } else {
    f.rec<MsgNmbr>().MSGNUMBER = number;
    if (f.get(MsgNmbr::IdKey) == kStoreOk) date = f.rec<MsgNmbr>().DATE;
  }
  OP_CLOSE(s, kOpClose, {file});
  return date;
}

}  // namespace

// Accepts 1 to 10 decimal digits with a value of at most UINT32_MAX; "0" is accepted, while signs,
// spaces and "4294967296" are refused.
bool parseNumber(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long v = std::stoull(text);
  if (v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Every option is taken out of args first, so they are removed even when a later check fails.
bool takeMessageSetOptions(Context& ctx, Args& args, MessageSetOptions& o) {
  std::string setText, messageText, fromText, toText;
  o.hasSet = takeOption(args, "set", setText);
  o.hasMessage = takeOption(args, "message", messageText);
  const bool hasWord = takeOption(args, "word", o.word);
  const bool hasTopic = takeOption(args, "topic", o.topic);
  const bool hasFrom = takeOption(args, "from-date", fromText);
  const bool hasTo = takeOption(args, "to-date", toText);
  if (o.hasSet) {
    bool known = false;
    // The whole table is scanned without stopping; since the names are distinct, at most one entry
    // matches.
    for (const Named& n : kSets)
      if (equalsNoCase(n.name, setText)) {
        o.set.kind = n.value;
        known = true;
      }
    if (!known) {
      ctx.err << "quorvane: unknown message set \"" << setText << "\"\n";
      return false;
    }
  } else {
    // Without --set, --message alone means a single-message set, and no option at all means the
    // whole database.
    o.set.kind = o.hasMessage ? kSetMessage : kSetDatabase;
  }
  // --message is parsed whenever it is given, even for a set kind that does not use it.
  if (o.hasMessage && !parseNumber(messageText, o.set.message)) {
    ctx.err << "quorvane: --message takes a message number\n";
    return false;
  }
  if (hasFrom != hasTo) {
    ctx.err << "quorvane: --from-date and --to-date go together\n";
    return false;
  }
  if (hasFrom) {
    o.dateFilter = true;
    // parseEntryDate returns 0 for text it cannot read. A from-date later than the to-date is not
    // refused; it simply lets no message through.
    o.fromDate = parseEntryDate(fromText, "");
    o.toDate = parseEntryDate(toText, "");
    if (!o.fromDate || !o.toDate) {
      ctx.err << "quorvane: --from-date and --to-date take dates YYYY-MM-DD\n";
      return false;
    }
  }
  if (o.set.kind == kSetKeyWord && !hasWord) {
    ctx.err << "quorvane: --set keyword needs --word WORD\n";
    return false;
  }
  if (o.set.kind == kSetTopic && !hasTopic) {
    ctx.err << "quorvane: --set topic needs --topic T\n";
    return false;
  }
  // This relies on the order of the kind values: every kind at or below kSetSection needs
  // --message to say which message it starts from.
  if (o.set.kind <= kSetSection && !o.hasMessage) {
    ctx.err << "quorvane: --set " << setText << " needs --message N\n";
    return false;
  }
  return true;
}

uint32_t resolveTopic(Context& ctx, Session& s, const std::string& text) {
  CodeEntry e;
  uint32_t id = 0;
  // A number is tried first and must name a topic code. Otherwise the text is looked up as a name,
  // so a topic named "12" is found by name only when 12 is not a topic number.
  if (parseNumber(text, id) && findCode(s, id, e) && e.type == kCodeTopic) return id;
  if (findCodeByName(s, kCodeTopic, text, e)) return e.id;
  ctx.err << "quorvane: the database has no topic \"" << text << "\"\n";
  // 0 serves as the failure value, so no topic is ever returned with id 0.
  return 0;
}

bool collectSetOption(Context& ctx, Session& s, MessageSetOptions& o, std::vector<uint32_t>& out) {
  if (o.set.kind == kSetKeyWord) {
    IndexFiles idx;
    IndexFiles::Word w;
    // The word is upper-cased in cp1252 before the lookup, and findWord returns 0 when it finds
    // the word.
    if (idx.open(s, false) != IndexFiles::kOk || idx.findWord(upper1252(o.word), w) != 0) {
      ctx.err << "quorvane: the word index has no word \"" << o.word << "\"\n";
      return false;
    }
    // collectMessageSet reads the word and topic through these ids, so they must be filled in
    // before the call.
    o.set.keyWordId = w.id;
  }
  if (o.set.kind == kSetTopic) {
    o.set.topicId = resolveTopic(ctx, s, o.topic);
    if (!o.set.topicId) return false;
  }
  std::string error;
  std::vector<uint32_t> all;
  if (!collectMessageSet(s, o.set, all, error)) {
    ctx.err << "quorvane: " << error << "\n";
    return false;
  }
  // out is cleared first, so anything it held before is dropped.
  out.clear();
  for (uint32_t n : all) {
    // The date range includes both ends: a message dated exactly fromDate or toDate is kept.
    if (o.dateFilter) {
      const int32_t d = messageDate(s, n);
      if (d < o.fromDate || d > o.toDate) continue;
    }
    out.push_back(n);
  }
  return true;
}

}  // namespace qv::cli
