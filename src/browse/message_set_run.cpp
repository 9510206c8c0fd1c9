// The message set window's logic: the set choices, the remembered options, the checks before a
// run and the run itself, one message per tick.
#include "browse/message_set_run.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "browse/browse_context.h"
#include "browse/mail_browse.h"
#include "browse/message_browse.h"
#include "browse/status.h"
#include "browse/topics.h"
#include "export/address_export.h"
#include "export/eudora_toc.h"
#include "storage/config.h"
#include "storage/dates.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// Indexed by mode minus 10, so the four rows serve modes 10 to 13 in the order export, print,
// classify, status.
constexpr MessageSetModeTexts kModes[] = {
    {"ExportProc", "Export messages", " Export all messages related to the current:", ""},
    {"PrintProc", "Print Messages",
     " Print all messages related to the current:", "~Print_Messages"},
    {"ClassifyProc", "Classify Messages",
     " Classify all messages related to the current:", "~Classify_Message_Sets"},
    {"StatusProc", "Set Message Status",
     " Recode all messages related to the current:", "~Changing_Message_Status"},
};

constexpr const char* kPathInName = "Do not include the path, just the filename!";
constexpr const char* kFilenameError = "Filename error";
constexpr const char* kNoTopic = "No topic selected!";
constexpr const char* kSelectionError = "Selection error";
constexpr const char* kDeleteDbTitle = " Database marked for deletion!";
constexpr const char* kDeleteDbText =
    "Do you really want to delete all messages in this database? If you do, the entire database "
    "directory will be removed.";

// Settings: the export format of each database type, and the DOS output options.
constexpr int kSettingFormat[] = {0, 61, 62, 63};
constexpr int kSettingWrap = 58, kSettingHardCrs = 59, kSettingAnsi = 60;

// A batch of classify or status writes is committed after this many messages.
constexpr int kFlushEvery = 400;

// Returns the stored number when getSetting succeeds and `fallback` otherwise; the error text is
// dropped.
int32_t readSetting(Session& s, int number, int32_t fallback) {
  SettingValue v;
  std::string error;
  return getSetting(s, number, v, error) ? v.number : fallback;
}
// A failed store is ignored, so the option still changes for this run even when it is not
// remembered.
void storeSetting(Session& s, int number, int32_t value) {
  std::string error;
  setSetting(s, number, SettingValue{value, ""}, error);
}

// Both fixed-width fields are trimmed and then joined by one space only when both are non-empty:
// "Ann" and "" give "Ann", "" and "Lee" give "Lee".
std::string nameOf(const char* first, size_t fw, const char* last, size_t lw) {
  const std::string f = trimmed(first, fw), l = trimmed(last, lw);
  if (l.empty()) return f;
  return f.empty() ? l : f + " " + l;
}

// An id of 0 returns an empty name without opening the person file; an id with no record also
// gives an empty name. The file is opened shared for the single keyed get and closed again.
std::string personName(Session& s, uint32_t id) {
  if (!id) return {};
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  StoreFile& p = *s.file(kPerson);
  // The record buffer is cleared and only PERSONID is set, so the keyed get looks up by that field
  // alone.
  p.clear();
  p.rec<Person>().PERSONID = id;
  std::string out;
  if (p.get(Person::PersonKey) == kStoreOk)
    out = nameOf(p.rec<Person>().FIRSTNAME, 25, p.rec<Person>().LASTNAME, 25);
  OP_CLOSE(s, kOpClose, {kPerson});
  return out;
}

// Forum lines always join first name, last name and address with spaces, even when a part is
// empty. For the other types a name exists only when the last name does. Mail shows the name
// before the bare address. Newsgroups add the service domain to an address without '@' and wrap it
// in angle brackets: first "Ann", last "", address "x" gives "<x@" plus the domain and ">".
std::string reportPerson(const ExportPerson& p, uint8_t dbType) {
  if (dbType == kDbForum) return p.first + " " + p.last + " " + p.address;
  std::string name =
      p.last.empty() ? std::string() : (p.first.empty() ? p.last : p.first + " " + p.last);
  if (dbType == kDbMail) return name.empty() ? p.address : name + " " + p.address;
  std::string address = p.address;
  if (address.find('@') == std::string::npos) address += std::string("@") + kServiceMailDomain;
  return name.empty() ? "<" + address + ">" : name + " <" + address + ">";
}

// Cuts to `width` bytes; shorter text comes back unchanged.
std::string fit(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace

// Out-of-range modes are clamped instead of rejected: 9 gets the export texts and 14 gets the
// status texts.
const MessageSetModeTexts& messageSetModeTexts(int mode) {
  return kModes[std::clamp(mode, 10, 13) - 10];
}

// Only export picks its help page by database type; any other type than mail or newsgroup gets the
// forum page.
std::string messageSetHelp(int mode, uint8_t dbType) {
  if (mode != kSetModeExport) return messageSetModeTexts(mode).help;
  return dbType == kDbMail        ? "~Mail_message_export"
         : dbType == kDbNewsgroup ? "~Newsgroup_message_export"
                                  : "~Forum_message_export";
}

// Breaks a line of 100 or more characters into pieces shorter than 100 and loops until the rest is
// under 100. A blank at index 98 is the preferred cut. Otherwise the cut falls at the last blank
// at or before index 97. The blank at a cut is dropped. A run without blanks is cut hard at 97 and
// loses nothing: 120 letters give pieces of 97 and 23. A short or empty line comes back as one
// piece.
std::vector<std::string> printLines(const std::string& lineIn) {
  std::vector<std::string> out;
  std::string line = lineIn;
  while (line.size() >= 100) {
    size_t cut;
    size_t skip = 0;
    if (line[98] == ' ') {
      cut = 98;
      skip = 1;
    } else {
      const size_t blank = line.find_last_of(' ', 97);
      // A blank at index 0 is not used as the cut, so a piece is never empty and the loop always
      // shortens the line.
      if (blank != std::string::npos && blank > 0) {
        cut = blank;
        skip = 1;
      } else {
        cut = 97;
      }
    }
    out.push_back(line.substr(0, cut));
    line.erase(0, cut + skip);
  }
  out.push_back(line);
  return out;
}

// Builds one report group per message; a message that fails to load is skipped without notice. One
// PersonCache is shared by all messages, so repeated senders and receivers are read once.
Report printReportOf(Session& s, const std::vector<uint32_t>& numbers,
                     const std::string& datePicture) {
  Report r;
  const uint8_t type = s.dbType;
  r.title = "Messages";
  r.pageHeader = {type == kDbMail ? "Mail from the Quorvane Message Archiver Database"
                                  : "Messages from the Quorvane Message Archiver Database",
                  ""};
  r.pageFooter = "{page}";
  PersonCache persons;
  for (uint32_t n : numbers) {
    ExportMessage m;
    if (!loadExportMessage(s, n, m, &persons)) continue;
    ReportGroup g;
    std::vector<std::string> head;
    const std::string date = formatDate(m.date, datePicture);
    const std::string from = reportPerson(m.sender, type), to = reportPerson(m.receiver, type);
    if (type == kDbForum) {
      char sec[8];
      // The section number is printed as two digits modulo 100: 7 gives "07" and 123 gives "23".
      std::snprintf(sec, sizeof sec, "%02u", m.sectionNumber % 100);
      std::string no = std::to_string(m.number);
      // The reply note appears only when the reference is set and is not the message itself.
      if (m.refNumber && m.refNumber != m.number)
        no += "  (reply to " + std::to_string(m.refNumber) + ")";
      head = {"Subject: " + fit(m.subject, 100),
              "From: " + fit(from, 60),
              "To: " + fit(to, 60),
              "Date: " + date,
              "Forum: " + fit(m.forumName + "/" + sec + " " + m.sectionName, 80),
              "MsgNo: " + fit(no, 50)};
    } else if (type == kDbNewsgroup) {
      head = {"From: " + fit(from, 60),
              "To: " + fit(to, 60),
              "Newsgroups: " + fit(m.forumName, 80),
              "Date: " + date,
              "Subject: " + fit(m.subject, 100),
              "Message-Id: " + fit(m.messageId, 60),
              "References: " + fit(m.refMessageId, 60)};
    } else {
      head = {"From: " + fit(from, 60), "Date: " + date, "Subject: " + fit(m.subject, 50),
              "To: " + fit(to, 60)};
    }
    // Header lines are joined by newlines, with none after the last.
    for (size_t i = 0; i < head.size(); ++i) g.header += (i ? "\n" : "") + head[i];
    // At most 33000 characters of the text are printed.
    std::string text = m.text.substr(0, 33000);
    size_t pos = 0;
    // Splits on CRLF and passes each line through printLines. "a\r\nb" gives "a" and "b". A
    // trailing CRLF or an empty text adds one empty detail line.
    for (;;) {
      const size_t end = text.find("\r\n", pos);
      const std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
      for (std::string& piece : printLines(line)) g.details.push_back(std::move(piece));
      if (end == std::string::npos) break;
      pos = end + 2;
    }
    g.footer = " ";
    r.groups.push_back(std::move(g));
  }
  return r;
}

// Classify starts as attaching a topic and status starts as the normal status; `operation` stays
// public for the window to change. Database types above 3 are treated as 0, and for them no
// setting is read.
MessageSetRun::MessageSetRun(Session& s, int mode) : s_(s), mode_(mode) {
  operation = mode == kSetModeExport     ? kOpExportNew
              : mode == kSetModePrint    ? kOpPrint
              : mode == kSetModeClassify ? kOpAttachTopic
                                         : kOpStatusNormal;
  const uint8_t type = s_.dbType <= 3 ? s_.dbType : 0;
  const std::vector<uint8_t> offered = formatsOffered();
  int32_t remembered = type ? readSetting(s_, kSettingFormat[type], 0) : 0;
  // With no format offered, the constructor returns before reading the hard-CR, ANSI and wrap
  // settings, so those options keep their defaults.
  if (offered.empty()) return;
  // A remembered format this database type does not offer falls back to the type's default. The
  // default is stored only when nothing was remembered (0), so another unusable stored value stays
  // in the settings.
  if (std::find(offered.begin(), offered.end(), remembered) == offered.end()) {
    const uint8_t def = type == kDbForum  ? kExportTapcis
                        : type == kDbMail ? kExportEudora
                                          : kExportGeneric2;
    if (remembered == 0 && type) storeSetting(s_, kSettingFormat[type], def);
    remembered = def;
  }
  options_.format = static_cast<uint8_t>(remembered);
  options_.hardCrs = readSetting(s_, kSettingHardCrs, 0) != 0;
  options_.ansiToAscii = readSetting(s_, kSettingAnsi, 0) != 0;
  const int32_t wrap = readSetting(s_, kSettingWrap, 78);
  // A wrap column of zero or less becomes 78, the same rule setWrap uses.
  options_.wrap = wrap > 0 ? wrap : 78;
}

// When a run has begun, one tick with the abort flag set runs finish(), which closes an export in
// progress and sets the aborted status text.
MessageSetRun::~MessageSetRun() {
  if (running_) {
    abortRequested_ = true;
    tick();
  }
}

// Unknown database types get an empty list, and chooseFormat then accepts nothing.
std::vector<uint8_t> MessageSetRun::formatsOffered() const {
  switch (s_.dbType) {
    case kDbForum:
      return {kExportOzWin, kExportTapcis, kExportDbase};
    case kDbMail:
      return {kExportEudora,   kExportOzWin,    kExportTapcis,
              kExportGeneric1, kExportGeneric2, kExportDbase};
    case kDbNewsgroup:
      return {kExportGeneric2, kExportDbase};
    default:
      return {};
  }
}

// A format not offered changes nothing, which also keeps the dbType index into kSettingFormat
// within 1 to 3. The inbox and outbox names are cleared because the defaults at finish() depend on
// the format.
void MessageSetRun::chooseFormat(uint8_t format) {
  const std::vector<uint8_t> offered = formatsOffered();
  if (std::find(offered.begin(), offered.end(), format) == offered.end()) return;
  options_.format = format;
  options_.inboxName.clear();
  options_.outboxName.clear();
  storeSetting(s_, kSettingFormat[s_.dbType], format);
}

void MessageSetRun::setHardCrs(bool on) {
  options_.hardCrs = on;
  storeSetting(s_, kSettingHardCrs, on ? 1 : 0);
}
void MessageSetRun::setAnsiToAscii(bool on) {
  options_.ansiToAscii = on;
  storeSetting(s_, kSettingAnsi, on ? 1 : 0);
}
void MessageSetRun::setWrap(int column) {
  options_.wrap = column > 0 ? column : 78;
  storeSetting(s_, kSettingWrap, options_.wrap);
}

// Any '/' or '\\' rejects the whole name with a message and stores an empty name. At finish() an
// empty name means the default name for the format.
std::string MessageSetRun::acceptFileName(const std::string& name, bool outbox) {
  std::string kept = name;
  if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) {
    s_.message(kPathInName, kFilenameError);
    kept.clear();
  }
  (outbox ? options_.outboxName : options_.inboxName) = kept;
  return kept;
}

// Reads the context the mail browse or the message browse published and returns false when there
// is none or it has no current message. It fills the set, the browse mode and the person, thread
// and section ids, and rebuilds the labels, values and flags of the nine set choices. For mail,
// thread_ holds the mail partner's id.
bool MessageSetRun::readContext() {
  const bool mail = s_.dbType == kDbMail;
  uint32_t sender = 0, receiver = 0, partner = 0;
  if (mail) {
    const auto c = publishedMailContext(s_);
    if (!c || !c->XMAILID) return false;
    set_.message = c->XMAILID;
    browseMode_ = c->SORTORDER;
    set_.keyWordId = static_cast<int32_t>(c->XSINDEXID);
    set_.topicId = c->XTOPICSID;
    sender = c->XSENDID;
    receiver = c->XRECEIVEID;
    partner = c->XPAIRID;
    thread_ = partner;
  } else {
    const auto c = publishedContext(s_);
    if (!c || !c->XMSGID) return false;
    set_.message = c->XMSGID;
    browseMode_ = c->SORTORDER;
    set_.keyWordId = static_cast<int32_t>(c->XSINDEXID);
    set_.topicId = c->XTOPICSID;
    sender = c->XSENDID;
    receiver = c->XRECEIVEID;
    thread_ = c->XTHREADNUMBER;
    section_ = c->XSECSYSID;
  }
  // The mail browse numbers its modes differently, so keyword, topic and search mode are tested
  // against the matching constants.
  const bool keyWordMode = mail ? browseMode_ == mail_mode::kKeyWord : browseMode_ == kModeKeyWord;
  const bool topicMode = mail ? browseMode_ == mail_mode::kTopic : browseMode_ == kModeTopic;
  const bool searchMode = mail ? browseMode_ == mail_mode::kSearch : browseMode_ == kModeSearch;

  SetChoiceState& c = choices_;
  const uint8_t type = s_.dbType;
  c.label[1] = " Message";
  c.label[2] = " Sender";
  c.label[3] = " Receiver";
  c.label[4] = mail ? " Mail Partner" : " Thread";
  c.label[5] = " Section";
  c.label[6] = type == kDbMail ? " Mail database" : type == kDbNewsgroup ? " NewsGroup" : " Forum";
  c.label[7] = " KeyWord";
  c.label[8] = " Topic";
  c.label[9] = " Search result";
  // Every choice starts visible and enabled. Section is shown only for forums, and keyword, topic
  // and search result are enabled only when the browse is in that mode.
  for (int i = 1; i <= 9; ++i) c.visible[i] = c.enabled[i] = true;
  c.visible[5] = c.enabled[5] = type == kDbForum;
  c.enabled[7] = keyWordMode;
  c.enabled[8] = topicMode;
  c.enabled[9] = searchMode;
  c.value[2] = personName(s_, sender);
  c.value[3] = personName(s_, receiver);
  if (mail) {
    c.value[4] = personName(s_, partner);
  } else {
    OP_CLOSE(s_, kOpOpenShared, {kThreads, kSections});
    StoreFile& t = *s_.file(kThreads);
    t.clear();
    t.rec<Threads>().THREADNUMBER = thread_;
    if (t.get(Threads::ThreadKey) == kStoreOk) c.value[4] = trimmed(t.rec<Threads>().HEADING);
    StoreFile& sec = *s_.file(kSections);
    sec.clear();
    sec.rec<Sections>().SECSYSID = section_;
    if (sec.get(Sections::SysIdKey) == kStoreOk)
      c.value[5] = trimmed(sec.rec<Sections>().DESCRIPTION);
    OP_CLOSE(s_, kOpClose, {kThreads, kSections});
  }
  c.value[6] = std::string(trimRight(s_.dbDescription));
  CodeEntry topic;
  if (topicMode && findCode(s_, set_.topicId, topic)) c.value[8] = topic.name;
  // A previously chosen set that is no longer offered falls back to the single message.
  if (!c.enabled[set_.kind] || !c.visible[set_.kind]) set_.kind = kSetMessage;
  return true;
}

bool MessageSetRun::chooseSet(uint8_t kind) {
  // Kinds outside 1 to 9, disabled kinds and hidden kinds are refused and leave the current choice
  // as it was.
  if (kind < 1 || kind > 9 || !choices_.enabled[kind] || !choices_.visible[kind]) return false;
  set_.kind = kind;
  return true;
}

// The checks run in this order: running, topic chosen, date range, database deletion, context. Any
// failure leaves the run stopped. Counters and collected numbers are reset only on success.
bool MessageSetRun::start(bool& removeDatabase) {
  removeDatabase = false;
  if (running_) return false;
  if (operation == kOpAttachTopic && topicId == 0) {
    s_.message(kNoTopic, kSelectionError);
    return false;
  }
  if (dateFilter && checkDateRange(s_, fromDate, toDate) != 0) return false;
  // Deleting the whole database without a date filter never runs as a set. The question defaults
  // to No, and either answer returns false; a Yes is passed back through `removeDatabase`.
  if (!dateFilter && operation == kOpStatusDelete && set_.kind == kSetDatabase) {
    if (s_.message(kDeleteDbText, kDeleteDbTitle, Icon::kQuestion, kButtonYes | kButtonNo,
                   kButtonNo) == kButtonYes)
      removeDatabase = true;
    return false;
  }
  if (!readContext()) {
    statusText_ = "Process aborted!";
    return false;
  }
  running_ = true;
  started_ = aborted_ = abortRequested_ = failed_ = false;
  done_ = 0;
  at_ = 0;
  numbers_.clear();
  printed_.clear();
  return true;
}

// Each message is loaded to read its date; a message that cannot be loaded counts as outside. Both
// bounds are inclusive.
bool MessageSetRun::inDateRange(uint32_t number) {
  if (!dateFilter) return true;
  ExportMessage m;
  if (!loadExportMessage(s_, number, m)) return false;
  return m.date >= fromDate && m.date <= toDate;
}

// Runs on the first tick only. The progress table is indexed by operation clamped to 1 to 8.
bool MessageSetRun::begin() {
  static const char* kProgress[] = {"",
                                    "Exporting messages ... please wait!",
                                    "Exporting messages ... please wait!",
                                    "Printing messages ... please wait!",
                                    "Attaching topics ... please wait!",
                                    "Removing topics ... please wait!",
                                    "Recoding message status ... please wait!",
                                    "Recoding message status ... please wait!",
                                    "Recoding message status ... please wait!"};
  statusText_ = kProgress[std::clamp(operation, 1, 8)];
  // Export operations hand the set, date filter and append flag to CopyMsg, which selects and
  // writes the messages itself; later ticks only step it.
  if (operation <= kOpExportAppend) {
    options_.append = operation == kOpExportAppend;
    options_.set = set_;
    options_.dateFilter = dateFilter;
    options_.fromDate = fromDate;
    options_.toDate = toDate;
    copy_ = std::make_unique<CopyMsg>(s_);
    const CopyMsg::Result r = copy_->start(options_);
    if (r == CopyMsg::kFailed) return false;
    return true;
  }
  // The status code is the operation's offset from kOpStatusNormal; the topic operations never use
  // it.
  const uint8_t code = static_cast<uint8_t>(operation - kOpStatusNormal);
  // Without the date filter a status of a thread, partner, section or database is set on
  // that record, not on its messages.
  recordLevel_ = operation >= kOpStatusNormal && !dateFilter &&
                 (set_.kind == kSetThread || set_.kind == kSetSection || set_.kind == kSetDatabase);
  // A record-level status is one write: done_ becomes 1 on success, and tick() finishes right
  // after this first tick.
  if (recordLevel_) {
    StatusResult r;
    if (set_.kind == kSetDatabase)
      r = setDatabaseStatus(s_, code);
    else if (set_.kind == kSetSection)
      r = setSectionStatus(s_, section_, code);
    else
      r = s_.dbType == kDbMail ? setPersonStatus(s_, thread_, code)
                               : setThreadStatus(s_, thread_, code);
    if (r == StatusResult::kSet) done_ = 1;
    return r == StatusResult::kSet;
  }
  std::string error;
  // The message numbers of the set are collected up front; a failure shows the error as a warning
  // and fails the run.
  if (!collectMessageSet(s_, set_, numbers_, error)) {
    s_.message(error, "Warning!");
    return false;
  }
  return true;
}

// Print only collects numbers, and finish() builds the report from them. Removing a topic the
// message does not have still counts as done, while attaching counts only a real attach.
bool MessageSetRun::handle(uint32_t number) {
  if (operation == kOpPrint) {
    printed_.push_back(number);
    return true;
  }
  if (operation == kOpAttachTopic) {
    const CodeResult r = attachTopic(s_, topicId, number);
    return r == CodeResult::kDone;
  }
  if (operation == kOpRemoveTopic) {
    const CodeResult r = detachTopic(s_, topicId, number);
    return r == CodeResult::kDone || r == CodeResult::kNotFound;
  }
  const int choice =
      statusChoice(StatusLevel::kMessage, static_cast<uint8_t>(operation - kOpStatusNormal));
  return SetStatus(s_, number, choice) == StatusResult::kSet;
}

// The first tick only begins the run and handles no message. Each later tick checks for an abort,
// then does one export step or handles one message. True means more ticks are needed; false means
// finish() has run.
bool MessageSetRun::tick() {
  if (!running_) return false;
  if (!started_) {
    started_ = true;
    if (!begin()) {
      failed_ = true;
      finish();
      return false;
    }
    if (recordLevel_) {
      finish();
      return false;
    }
    return true;
  }
  if (abortRequested_) {
    aborted_ = true;
    finish();
    return false;
  }
  if (copy_) {
    const CopyMsg::Result r = copy_->next();
    if (r == CopyMsg::kFailed) failed_ = true;
    if (r != CopyMsg::kMore) {
      finish();
      return false;
    }
    done_ = copy_->written();
    return true;
  }
  while (at_ < numbers_.size() && !inDateRange(numbers_[at_])) ++at_;
  if (at_ >= numbers_.size()) {
    finish();
    return false;
  }
  // done_ counts only successful messages, while at_ moves on after a failure too.
  if (handle(numbers_[at_])) ++done_;
  ++at_;
  return true;
}

// An export is closed first and its written count kept. A successful Eudora export of a mail
// database also writes the inbox and outbox tables of contents and the desk map. These use the
// chosen names or the format defaults, in the chosen folder or else the session's temp folder.
void MessageSetRun::finish() {
  running_ = false;
  if (copy_) {
    if (!copy_->finish()) failed_ = true;
    done_ = copy_->written();
    if (!failed_ && options_.format == kExportEudora && s_.dbType == kDbMail) {
      const ExportNames def = defaultExportNames(options_.format, s_.dbType, s_.dbDescription);
      const std::string in = options_.inboxName.empty() ? def.inbox : options_.inboxName;
      const std::string out = options_.outboxName.empty() ? def.outbox : options_.outboxName;
      const std::string dir = options_.dir.empty() ? s_.tempDir : options_.dir;
      CreateTOC(s_, kTocInbox, in, dir);
      CreateTOC(s_, kTocOutbox, out, dir);
      CreateDeskMap(s_, out, in, dir);
    }
    copy_.reset();
  }
  // The print report is built and printed only after a normal end with at least one collected
  // message; a refused report marks the run failed.
  if (operation == kOpPrint && !aborted_ && !failed_ && !printed_.empty()) {
    if (!s_.runtime().printReport(printReportOf(s_, printed_, datePicture))) failed_ = true;
  }
  static const char* kDone[] = {"",
                                "Messages exported!",
                                "Messages exported!",
                                "Messages printed!",
                                "Topics attached!",
                                "Topics removed!",
                                "Message status recoded!",
                                "Message status recoded!",
                                "Message status recoded!"};
  // Aborted wins over failed, and failed wins over the operation's done text.
  if (aborted_)
    statusText_ = "Process aborted!";
  else if (failed_)
    statusText_ = operation == kOpPrint ? "Messages not printed!" : "Process failed!";
  else
    statusText_ = kDone[std::clamp(operation, 1, 8)];
}

}  // namespace qv
