// The message browse without its controls.
#include "browse/message_browse.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "browse/browse_binding.h"
#include "browse/mail_browse.h"
#include "browse/number_pager.h"
#include "browse/status.h"
#include "databases/persons.h"
#include "export/copy_msg.h"
#include "runtime/events.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/index_files.h"
#include "wordindex/search.h"

namespace qv {

namespace {

// Row 0 is the blank fallback; rows 1-9 follow the mode numbers, each with tab text, tab tooltip,
// bottom-row label, entry tooltip and lookup-button tooltip. The date, MsgNo and search rows have
// no lookup button, so their last field is empty.
constexpr TabText kTabs[10] = {
    {"", "", "", "", ""},
    {"&Date", "Sort by message date", " Find Date ", "", ""},
    {"&Thread", "Sort by message thread", " Filter Thread ", "Limit view to chosen thread",
     "Look up thread"},
    {"S&ection", "Sort by message section", " Filter Section ", "Limit view to chosen section",
     "Look up section"},
    {"&Sender", "Sort by message sender", " Filter Sender ", "Limit view to chosen sender",
     "Look up sender"},
    {"&Receiver", "Sort by message receiver", " Filter Receiver ",
     "Limit view to chosen receiver", "Look up receiver"},
    {"Msg&No", "Sort by message number", " Find MsgNo ", "Enter message number to look up", ""},
    {"&KeyWord", "Filter by key word", " Filter Key Word ",
     "View messages containing this key word", "Look up keyword"},
    {"T&opic", "Filter by topic", " Filter Topic ", "View messages associated with this topic",
     "Look up topic"},
    {"Sear&ch", "Show search result set - right click to sort", " ", "", ""},
};

// Reinterprets a raw record as the fixed layout R by copying its first sizeof(R) bytes. The byte
// vector must hold at least that many bytes; the callers pass buffers read as whole records.
template <class R>
R recordOf(const std::vector<uint8_t>& bytes) {
  R r;
  std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}

// Drops the trailing blanks of a fixed-width field before upper-casing, so padded file names
// compare equal to typed text regardless of case.
std::string upperTrimmed(std::string_view s) {
  return upper1252(trimRight(s));
}

}  // namespace

// Any mode outside 1-9, for example 0 or 10, gets the blank row 0 rather than indexing past the
// table.
const TabText& tabText(int mode) {
  return kTabs[mode >= 1 && mode <= 9 ? mode : 0];
}

// The statuses are tried in the order message, thread, section, database, and the first that is 1
// or 2 decides. For example, message 0, thread 1 and section 2 give kKeep, because the thread
// comes before the section. Values other than 1 and 2 are passed over.
LineColour lineColour(uint8_t message, uint8_t thread, uint8_t section, uint8_t database) {
  for (uint8_t status : {message, thread, section, database}) {
    if (status == 2) return LineColour::kDelete;
    if (status == 1) return LineColour::kKeep;
  }
  return LineColour::kNormal;
}

// Only the four value modes enable the frame's buttons. In the section mode, previous and next
// step over threads inside the chosen section, as moveValue does. Every other mode gets the
// default, all-disabled buttons.
FilterButtons filterButtons(int mode) {
  switch (mode) {
    case kModeThread:
      return {true, "Previous Thread", "Filter Thread", "Next Thread", "Filter Thread"};
    case kModeSection:
      return {true, "Previous Thread within Section", "Filter Section",
              "Next Thread within Section", "Filter Thread"};
    case kModeSender:
      return {true, "Previous Sender", "Filter Sender", "Next Sender", "Filter Sender"};
    case kModeReceiver:
      return {true, "Previous Receiver", "Filter Receiver", "Next Receiver", "Filter Receiver"};
    default:
      return {};
  }
}

// ---- row sources: the window of the list, as message numbers

class MessageBrowse::Source {
 public:
  // The window of rows a list currently shows, addressed by row index. The moves return a store
  // result code, and build() reads the rows afterwards.
  virtual ~Source() = default;
  virtual int first() = 0;
  virtual int last() = 0;
  virtual int pageDown() = 0;
  virtual int pageUp() = 0;
  virtual int nextRecord() = 0;
  virtual int previousRecord() = 0;
  virtual int locate(const KeyValue& v) = 0;
  virtual int refresh() = 0;
  virtual void select(int row) = 0;
  virtual int selected() const = 0;
  virtual size_t size() const = 0;
  virtual uint32_t number(size_t i) const = 0;
  // The message record of row i, when the list walks the message file itself.
  virtual const std::vector<uint8_t>* message(size_t i) const = 0;
  // The stored position of row i's record, used to reposition on it; it is empty where the rows do
  // not come from a file.
  virtual std::string position(size_t i) const = 0;
  // Only the records this source fetched through its binding; MessageBrowse::recordsRead adds its
  // own direct lookups.
  virtual uint64_t recordsRead() const = 0;
};

// A key of a file through the browse-list binding.
class MessageBrowse::BindingSource : public Source {
 public:
  using NumberOf = uint32_t (*)(const std::vector<uint8_t>&);
  // numberOf turns a row's raw record into a message number. isMessage says whether the rows are
  // message records themselves, which lets build() use them without reading the message again.
  BindingSource(StoreFile& f, NumberOf numberOf, bool isMessage)
      : b_(f), numberOf_(numberOf), isMessage_(isMessage) {}
  BrowseBinding& binding() { return b_; }
  int first() override { return b_.first(); }
  int last() override { return b_.last(); }
  int pageDown() override { return b_.pageDown(); }
  int pageUp() override { return b_.pageUp(); }
  int nextRecord() override { return b_.nextRecord(); }
  int previousRecord() override { return b_.previousRecord(); }
  int locate(const KeyValue& v) override { return b_.locate(v); }
  int refresh() override { return b_.refresh(); }
  void select(int row) override { b_.select(row); }
  int selected() const override { return b_.selected(); }
  size_t size() const override { return b_.rows().size(); }
  // Decodes with the file's own extractor: MSGNUMBER for the message file, the SIndex MSGNUMBER
  // for the topic index, and the Search ID for the result file.
  uint32_t number(size_t i) const override { return numberOf_(b_.rows()[i].record); }
  // Only rows of the message file are handed back. For the topic and search files build() must
  // read each message by its number.
  const std::vector<uint8_t>* message(size_t i) const override {
    return isMessage_ ? &b_.rows()[i].record : nullptr;
  }
  std::string position(size_t i) const override { return b_.rows()[i].position; }
  uint64_t recordsRead() const override { return b_.recordsRead(); }

 private:
  BrowseBinding b_;
  NumberOf numberOf_;
  bool isMessage_;
};

// A list of message numbers held in memory (the postings of a key word), in number order.
class MessageBrowse::VectorSource : public Source {
 public:
  // Keeps a reference to `numbers`, so that vector has to stay alive for as long as the source is
  // bound.
  VectorSource(const std::vector<uint32_t>& numbers, int pageSize)
      : n_(numbers), pager_(numbers, pageSize) {}
  // The pager's moves return nothing; the comma expression makes each of them report 0.
  int first() override { return pager_.first(), 0; }
  int last() override { return pager_.last(), 0; }
  int pageDown() override { return pager_.pageDown(), 0; }
  int pageUp() override { return pager_.pageUp(), 0; }
  int nextRecord() override { return pager_.nextRecord(), 0; }
  int previousRecord() override { return pager_.previousRecord(), 0; }
  // Only integer keys can be located; a text key yields kStoreFailure. lower_bound finds the first
  // number at or above the value. With postings {3, 7, 12}, locating 8 shows index 2 (message 12),
  // while locating 20 falls past the end and shows the last page instead.
  int locate(const KeyValue& v) override {
    if (!std::holds_alternative<int64_t>(v)) return kStoreFailure;
    auto it = std::lower_bound(n_.begin(), n_.end(), static_cast<uint32_t>(std::get<int64_t>(v)));
    if (it == n_.end()) return last();
    pager_.showEntry(static_cast<size_t>(it - n_.begin()));
    return 0;
  }
  int refresh() override { return pager_.refresh(), 0; }
  void select(int row) override { pager_.select(row); }
  int selected() const override { return pager_.selected(); }
  size_t size() const override { return pager_.count(); }
  uint32_t number(size_t i) const override { return pager_.number(i); }
  // Numbers held in memory carry no record and no position, so build() reads every message through
  // readMessage, whose lookups are counted separately.
  const std::vector<uint8_t>* message(size_t) const override { return nullptr; }
  std::string position(size_t) const override { return ""; }
  uint64_t recordsRead() const override { return 0; }

 private:
  const std::vector<uint32_t>& n_;
  NumberPager pager_;
};

// The bookmark's snapshot: the mode, the published context, the texts of all ten entries and the
// message that was current. bookmark() restores them and rebinds at that message.
struct MessageBrowse::Saved {
  int mode;
  Context ctx;
  std::array<std::string, 10> entries;
  uint32_t message;
};

namespace {

// The three extractors match the three files rebind binds. The result file's ID holds the message
// number, which is why positionAt looks the result record up by the message number.
uint32_t msgNumberOf(const std::vector<uint8_t>& r) {
  return recordOf<MsgNmbr>(r).MSGNUMBER;
}
uint32_t topicNumberOf(const std::vector<uint8_t>& r) {
  return recordOf<SIndex>(r).MSGNUMBER;
}
uint32_t searchNumberOf(const std::vector<uint8_t>& r) {
  return recordOf<Search>(r).ID;
}

}  // namespace

// ---- opening and closing

MessageBrowse::MessageBrowse(Session& s, EventQueue* events)
    : s_(s), events_(events), ownViewer_(s) {}

// Closing here also unregisters the window and stores the layout when the owner never called
// close().
MessageBrowse::~MessageBrowse() {
  if (open_) close();
}

// Opens the browse's files shared, but first empties the search result file so that results of an
// earlier browse are not shown. The result is always true.
bool MessageBrowse::openFiles() {
  OP_CLOSE(s_, kOpOpenShared, {kMsgNmbr, kPerson, kThreads, kSections, kSIndex, kCodes});
  // The result set of an earlier browse is not this one's.
  OP_CLOSE(s_, kOpEmpty, {kSearch});
  OP_CLOSE(s_, kOpOpenShared, {kSearch});
  return true;
}

// Closes the same seven files, the search file included.
void MessageBrowse::closeFiles() {
  OP_CLOSE(s_, kOpClose, {kMsgNmbr, kPerson, kThreads, kSections, kSIndex, kCodes, kSearch});
}

// Refuses when no database is current (dbId 0), when it is a mail database, or when its type is
// none. A page size of 0 or below becomes 1.
bool MessageBrowse::open(int pageSize) {
  if (s_.dbId == 0 || s_.dbType == kDbMail || s_.dbType == kDbNone) return false;
  pageSize_ = std::max(1, pageSize);
  if (!openFiles()) return false;
  open_ = true;
  newsgroup_ = s_.dbType == kDbNewsgroup;
  // A database with a target newsgroup counts as redirected. Such a database still shows sections,
  // while a plain newsgroup shows neither sections nor the MsgNo tab.
  redirected_ = s_.dbTargetNg != 0;
  numberFields_ = !newsgroup_;
  sectionColumn_ = !newsgroup_ || redirected_;

  SettingValue v;
  Konfig(s_, kKonfigDisplayGet, kSetBrowseNameFormat, v);
  personFormat_ = v.number;
  // The locator delay is in tenths of a second; zero or negative means 15, and typeChar turns that
  // into 1500 ms.
  Konfig(s_, kKonfigGet, kSetLocatorDelay, v);
  locatorDelay_ = v.number > 0 ? v.number : 15;
  // Settings 24 and 25 hold the keep and delete colours as numbers.
  Konfig(s_, kKonfigDisplayGet, 24, v);
  keepColour_ = static_cast<uint32_t>(v.number);
  Konfig(s_, kKonfigDisplayGet, 25, v);
  deleteColour_ = static_cast<uint32_t>(v.number);
  std::string dateText;
  // Only the date picture is kept; the date text SetDate returns is not used here.
  SetDate(s_, dateText, datePicture_);

  // The window and its event handler are registered before the first binding, so frame events
  // reach this browse from the start.
  s_.runtime().registerWindow(kBrowseName, kBrowseGroup);
  if (events_)
    events_->setHandler(kBrowseName, [this](int code, int64_t param) { event(code, param); });
  mode_ = kModeDate;
  ctx_ = Context{};
  ctx_.SORTORDER = kModeDate;
  announced_ = false;
  // rebind(0) binds the date order and builds the first page. When that page has lines, build()
  // has already posted kBrowseActive, because announced_ was reset just before.
  rebind(0);
  label_ = kStartLabel;
  // A list with lines has told the frame already.
  if (lines_.empty() && events_) events_->post(kFrameName, frame_event::kBrowseInactive);
  // A database status of 2 leads to the removal question. When the user removes the database,
  // close() has cleared open_ and the open fails.
  if (s_.dbStatus == 2) {
    removeOrKeepDatabase();
    if (!open_) return false;
  }
  SettingValue tree;
  Konfig(s_, kKonfigDisplayGet, 40, tree);
  // Setting 40 equal to 0 means the thread tree opens together with the browse.
  threadTreeWithBrowse_ = tree.number == 0;
  tell();
  return true;
}

// No is the default button. Yes tells the frame the database is removed and closes the browse.
// Otherwise the database's forum record is held, its status byte is set to 0, and the session
// status is reset only when that update succeeds. The page is then read and rebuilt so the line
// colours drop the database status.
void MessageBrowse::removeOrKeepDatabase() {
  int answer = s_.message(kRemoveQuestion, kRemoveTitle, Icon::kQuestion, kButtonYes | kButtonNo,
                          kButtonNo);
  if (answer == kButtonYes) {
    if (events_) events_->post(kFrameName, frame_event::kDatabaseRemoved);
    close();
    return;
  }
  OP_CLOSE(s_, kOpOpenShared, {kForums});
  StoreFile& forums = *s_.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = s_.dbId;
  if (HoldRec(s_, kForums, Forums::ForumKey, true, {})) {
    forums.rec<Forums>().DUMMY = 0;
    if (UppDat(s_, kForums, kUppUpdate, kReport)) s_.dbStatus = 0;
  }
  OP_CLOSE(s_, kOpClose, {kForums});
  source_->refresh();
  build();
}

// The locator timer is stopped first so that its callback cannot run on a closed browse. The
// source is released before the files close, because its binding reads them; the frame then hears
// that the browse is inactive.
void MessageBrowse::close() {
  if (!open_) return;
  open_ = false;
  if (typedTimer_) s_.runtime().stopTimer(typedTimer_);
  typedTimer_ = 0;
  layout_.store(s_);
  source_.reset();
  lines_.clear();
  closeFiles();
  s_.runtime().unregisterWindow(kBrowseName);
  if (events_) {
    events_->removeHandler(kBrowseName);
    events_->post(kFrameName, frame_event::kBrowseInactive);
  }
}

// The store's count of rows returned plus the single-record lookups this browse made itself, each
// of which increments lookups_.
uint64_t MessageBrowse::recordsRead() const {
  return s_.store().stats().rowsReturned + lookups_;
}

// ---- state

std::string MessageBrowse::title() const {
  // For example, a forum database described as "Tech   " with 42 messages in the current mode
  // gives " Forum database: Tech Messages [42]".
  std::string t = newsgroup_ ? " Newsgroup database: " : " Forum database: ";
  t += std::string(trimRight(s_.dbDescription));
  t += " Messages [" + std::to_string(count_) + "]";
  return t;
}

// The MsgNo tab exists only outside newsgroups, the section tab only where the section column is
// shown, and the search tab only after a search has kept results. Modes outside 1-9 are never
// visible.
bool MessageBrowse::tabVisible(int mode) const {
  if (mode == kModeNumber) return numberFields_;
  if (mode == kModeSection) return sectionColumn_;
  if (mode == kModeSearch) return searchTab_;
  return mode >= 1 && mode <= 9;
}

// Null when nothing is selected (-1) or the index is past the page, for example after the page was
// emptied.
const BrowseLine* MessageBrowse::current() const {
  if (selected_ < 0 || selected_ >= static_cast<int>(lines_.size())) return nullptr;
  return &lines_[static_cast<size_t>(selected_)];
}

void MessageBrowse::tell() {
  if (view_) view_->changed();
}

// ---- reading

bool MessageBrowse::readMessage(uint32_t number, std::vector<uint8_t>& record,
                                std::string& position) {
  // Looks the message up by its number on the IdKey. The lookup is counted even when it fails; on
  // success the record bytes and the record's position are copied out.
  StoreFile& f = *s_.file(kMsgNmbr);
  f.clear();
  f.rec<MsgNmbr>().MSGNUMBER = number;
  ++lookups_;
  if (f.get(MsgNmbr::IdKey) != kStoreOk) return false;
  record.assign(f.buffer(), f.buffer() + sizeof(MsgNmbr));
  position = f.position();
  return true;
}

// The status is 0 when the thread is missing, so a missing thread neither colours the line nor
// shows a heading. The heading is cut to 50 characters before trailing blanks go.
std::string MessageBrowse::threadHeader(uint32_t thread, uint8_t& status) {
  StoreFile& f = *s_.file(kThreads);
  f.clear();
  f.rec<Threads>().THREADNUMBER = thread;
  status = 0;
  ++lookups_;
  if (f.get(Threads::ThreadKey) != kStoreOk) return "";
  status = f.rec<Threads>().DUMMY;
  std::string h(f.rec<Threads>().HEADING, sizeof f.rec<Threads>().HEADING);
  return std::string(trimRight(h.substr(0, 50)));
}

// Id 0 means no person and costs no read. The name is formatted with the configured name format
// and a width of 50.
std::string MessageBrowse::personText(uint32_t id) {
  if (id == 0) return "";
  StoreFile& f = *s_.file(kPerson);
  f.clear();
  f.rec<Person>().PERSONID = id;
  ++lookups_;
  if (f.get(Person::PersonKey) != kStoreOk) return "";
  return personDisplay(f.rec<Person>(), personFormat_, 50);
}

// Redirected databases show the description alone. Others prefix the section number, padded to at
// least two digits: section 7 "Help" gives "07 Help" and section 123 gives "123 Help".
std::string MessageBrowse::sectionText(uint32_t sysid, uint8_t& status) {
  StoreFile& f = *s_.file(kSections);
  f.clear();
  f.rec<Sections>().SECSYSID = sysid;
  status = 0;
  ++lookups_;
  if (f.get(Sections::SysIdKey) != kStoreOk) return "";
  status = f.rec<Sections>().DUMMY;
  std::string desc = trimmed(f.rec<Sections>().DESCRIPTION);
  if (redirected_) return desc;
  std::string n = std::to_string(f.rec<Sections>().SECTIONNUMBER);
  if (n.size() < 2) n = "0" + n;
  return n + " " + desc;
}

// Always returns true. The record is copied out of the buffer before the thread, person and
// section reads, because those reads reuse other files' buffers.
bool MessageBrowse::lineOf(const uint8_t* rec, const std::string& position, BrowseLine& out) {
  MsgNmbr m;
  std::memcpy(&m, rec, sizeof m);
  out = BrowseLine{};
  out.date = m.DATE;
  out.DATE = formatDate(m.DATE, datePicture_);
  out.HEADER = threadHeader(m.THREADNUMBER, out.THREADCHECK);
  out.FROMSTRING = personText(m.FROMID);
  out.TOSTRING = personText(m.TOID);
  // Without the section column SECTIONCHECK stays 0, so a section's status cannot colour the line.
  if (sectionColumn_) out.SECDESC = sectionText(m.SECSYSID, out.SECTIONCHECK);
  out.FROMID = m.FROMID;
  out.TOID = m.TOID;
  out.SECSYSID = m.SECSYSID;
  out.THREADNUMBER = m.THREADNUMBER;
  out.MSGNUMBER = m.MSGNUMBER;
  out.REFNUMBER = m.REFNUMBER;
  out.MSGCHECK = m.DUMMY;
  out.POSITION = position;
  // The colour follows lineColour's order: the message's own status first, then thread, section
  // and database.
  out.colour = lineColour(out.MSGCHECK, out.THREADCHECK, out.SECTIONCHECK, s_.dbStatus);
  return true;
}

// Builds the lines of the source's window; an index entry whose message is gone ends the list.
void MessageBrowse::build() {
  // The message current before the rebuild decides below whether the viewer must be redrawn.
  const uint32_t before = currentMessage();
  lines_.clear();
  selected_ = -1;
  if (!source_) return;
  for (size_t i = 0; i < source_->size(); ++i) {
    BrowseLine line;
    if (const std::vector<uint8_t>* rec = source_->message(i)) {
      lineOf(rec->data(), source_->position(i), line);
    } else {
      std::vector<uint8_t> read;
      std::string pos;
      if (!readMessage(source_->number(i), read, pos)) break;
      lineOf(read.data(), pos, line);
    }
    lines_.push_back(std::move(line));
  }
  if (!lines_.empty())
    selected_ = std::clamp(source_->selected(), 0, static_cast<int>(lines_.size()) - 1);
  ctx_.XMSGID = currentMessage();
  // The viewer is redrawn only when the current message changed, or cleared when the page is
  // empty. rebind clears lines_ beforehand so that a new order redraws its hits.
  if (currentMessage() != before || lines_.empty()) showCurrent();
  // The frame's browse buttons work only on a list that shows something.
  if (open_ && announced_ == lines_.empty() && events_) {
    announced_ = !lines_.empty();
    events_->post(kFrameName,
                  announced_ ? frame_event::kBrowseActive : frame_event::kBrowseInactive);
  }
}

// Entry 0 always mirrors the current message number. The key word mode marks the chosen word, the
// search mode marks the stored search hits, and every other mode shows the message without marks.
void MessageBrowse::showCurrent() {
  const BrowseLine* line = current();
  if (!line) {
    viewer().clear();
    return;
  }
  entries_[0] = std::to_string(line->MSGNUMBER);
  if (mode_ == kModeKeyWord && !entries_[kModeKeyWord].empty()) {
    viewer().showMessage(line->MSGNUMBER, line->HEADER,
                         HitSource::fromKeyWord(entries_[kModeKeyWord]));
  } else if (mode_ == kModeSearch) {
    viewer().showMessage(line->MSGNUMBER, line->HEADER, searchHits_);
  } else {
    viewer().showMessage(line->MSGNUMBER);
  }
}

// ---- binding the list

void MessageBrowse::rebind(uint32_t keep) {
  // The old source is released before the new one is bound. A chosen thread, sender or receiver
  // fixes both the ten-character alpha and the id of its key, limiting the range to that value.
  // The section mode is always bound to one section id, the key word mode pages the in-memory
  // postings, the topic mode the topic index, and the search mode the result file in its sort
  // order.
  source_.reset();
  // The new order shows its current message afresh: its hits may differ.
  lines_.clear();
  selected_ = -1;
  StoreFile& msg = *s_.file(kMsgNmbr);
  auto bindMsg = [&](int key, std::vector<KeyBound> bounds) {
    auto b = std::make_unique<BindingSource>(msg, msgNumberOf, true);
    b->binding().bind(key, std::move(bounds));
    b->binding().setPageSize(pageSize_);
    source_ = std::move(b);
  };
  // Exactly ten bytes of the fixed field, blanks included, as the message keys store them.
  auto alpha = [](const char* a) { return std::string(a, 10); };
  switch (mode_) {
    case kModeThread:
      if (ctx_.XTHREADNUMBER)
        bindMsg(MsgNmbr::Threadkey, {fixedValue(alpha(ctx_.XTHREADALPHA)),
                                     fixedValue(int64_t{ctx_.XTHREADNUMBER})});
      else
        bindMsg(MsgNmbr::Threadkey, {});
      break;
    case kModeSection:
      bindMsg(MsgNmbr::SECkey, {fixedValue(int64_t{ctx_.XSECSYSID})});
      break;
    case kModeSender:
      if (ctx_.XSENDID)
        bindMsg(MsgNmbr::FromKey, {fixedValue(alpha(ctx_.XSENDERALPHA)),
                                   fixedValue(int64_t{ctx_.XSENDID})});
      else
        bindMsg(MsgNmbr::FromKey, {});
      break;
    case kModeReceiver:
      if (ctx_.XRECEIVEID)
        bindMsg(MsgNmbr::ToKey, {fixedValue(alpha(ctx_.XRECEIVERALPHA)),
                                 fixedValue(int64_t{ctx_.XRECEIVEID})});
      else
        bindMsg(MsgNmbr::ToKey, {});
      break;
    case kModeNumber:
      bindMsg(MsgNmbr::IdKey, {});
      break;
    case kModeKeyWord:
      source_ = std::make_unique<VectorSource>(keyWordPostings_, pageSize_);
      break;
    case kModeTopic: {
      auto b = std::make_unique<BindingSource>(*s_.file(kSIndex), topicNumberOf, false);
      b->binding().bind(SIndex::IdKey, {fixedValue(int64_t{ctx_.XTOPICSID})});
      b->binding().setPageSize(pageSize_);
      source_ = std::move(b);
      break;
    }
    case kModeSearch: {
      auto b = std::make_unique<BindingSource>(*s_.file(kSearch), searchNumberOf, false);
      b->binding().bind(Search::SortKey, {});
      b->binding().setPageSize(pageSize_);
      source_ = std::move(b);
      break;
    }
    default:
      bindMsg(MsgNmbr::DateKey, {});
      break;
  }
  // The count is taken before positioning, so the title and the published MAXNUMBER already match
  // the new range.
  recount();
  // A nonzero `keep` stays current where the new range holds it; otherwise positionAt falls back
  // to the first page.
  if (keep) {
    positionAt(keep);
  } else {
    source_->first();
    build();
  }
  publish();
}

// Positions the list at message `number` when the bound range holds it, else at its first
// page. The key value that leads there is taken from the message; records that share it are
// stepped over one at a time, at most a few pages of them.
void MessageBrowse::positionAt(uint32_t number) {
  std::vector<uint8_t> rec;
  std::string pos;
  if (!readMessage(number, rec, pos)) {
    source_->first();
    build();
    return;
  }
  const MsgNmbr m = recordOf<MsgNmbr>(rec);
  std::optional<KeyValue> value;
  switch (mode_) {
    case kModeDate:
      value = int64_t{m.DATE};
      break;
    case kModeThread:
      value = ctx_.XTHREADNUMBER ? KeyValue{int64_t{m.MSGNUMBER}}
                                 : KeyValue{std::string(m.THREADALPHA, 10)};
      break;
    case kModeSection:
      value = std::string(m.THREADALPHA, 10);
      break;
    case kModeSender:
      value = ctx_.XSENDID ? KeyValue{int64_t{m.MSGNUMBER}} : KeyValue{std::string(m.FROMALPHA, 10)};
      break;
    case kModeReceiver:
      value = ctx_.XRECEIVEID ? KeyValue{int64_t{m.MSGNUMBER}} : KeyValue{std::string(m.TOALPHA, 10)};
      break;
    case kModeNumber:
    case kModeTopic:
    case kModeKeyWord:
      value = int64_t{m.MSGNUMBER};
      break;
    case kModeSearch: {
      StoreFile& f = *s_.file(kSearch);
      f.clear();
      f.rec<Search>().ID = number;
      if (f.get(Search::IdKey) == kStoreOk) value = int64_t{f.rec<Search>().SORT};
      break;
    }
  }
  if (!value || source_->locate(*value) != kStoreOk) {
    source_->first();
    build();
    return;
  }
  // At most five pages of records are stepped over; with a page size of 20 that is 100 steps,
  // after which the message counts as outside the range.
  for (int step = 0; step < pageSize_ * 5; ++step) {
    int sel = source_->selected();
    if (sel >= 0 && source_->number(static_cast<size_t>(sel)) == number) break;
    const size_t before = source_->size();
    const int beforeSel = sel;
    source_->nextRecord();
    // When nextRecord moves neither the selection nor the page size, the range has ended.
    if (source_->selected() == beforeSel && source_->size() == before) break;  // the end
  }
  // A message outside the range: the range from its start.
  const int sel = source_->selected();
  if (sel < 0 || source_->number(static_cast<size_t>(sel)) != number) source_->first();
  build();
}

// The number shown in the title and published as MAXNUMBER. Unlimited modes count the whole
// message file, a chosen thread or section gives its stored MSGCOUNT, and a chosen person gives
// FROMCOUNT or TOCOUNT. Key words count their postings and the search mode its result records. A
// missing record leaves 0.
void MessageBrowse::recount() {
  uint32_t n = 0;
  auto messages = [&] { return static_cast<uint32_t>(s_.file(kMsgNmbr)->records()); };
  switch (mode_) {
    case kModeThread: {
      if (!ctx_.XTHREADNUMBER) {
        n = messages();
        break;
      }
      StoreFile& f = *s_.file(kThreads);
      f.clear();
      f.rec<Threads>().THREADNUMBER = ctx_.XTHREADNUMBER;
      if (f.get(Threads::ThreadKey) == kStoreOk) n = f.rec<Threads>().MSGCOUNT;
      break;
    }
    case kModeSection: {
      StoreFile& f = *s_.file(kSections);
      f.clear();
      f.rec<Sections>().SECSYSID = ctx_.XSECSYSID;
      if (f.get(Sections::SysIdKey) == kStoreOk) n = f.rec<Sections>().MSGCOUNT;
      break;
    }
    case kModeSender:
    case kModeReceiver: {
      const uint32_t id = mode_ == kModeSender ? ctx_.XSENDID : ctx_.XRECEIVEID;
      if (!id) {
        n = messages();
        break;
      }
      StoreFile& f = *s_.file(kPerson);
      f.clear();
      f.rec<Person>().PERSONID = id;
      if (f.get(Person::PersonKey) == kStoreOk)
        n = mode_ == kModeSender ? uint32_t{f.rec<Person>().FROMCOUNT}
                                : uint32_t{f.rec<Person>().TOCOUNT};
      break;
    }
    case kModeKeyWord:
      n = static_cast<uint32_t>(keyWordPostings_.size());
      break;
    case kModeTopic: {
      StoreFile& f = *s_.file(kCodes);
      // The codes file is walked record by record until the topic's ID is met; a topic that is not
      // found counts 0.
      if (f.set(-1) == kStoreOk)
        while (f.next() == kStoreOk)
          if (f.rec<Codes>().ID == ctx_.XTOPICSID) {
            n = f.rec<Codes>().COUNT;
            break;
          }
      break;
    }
    case kModeSearch:
      n = static_cast<uint32_t>(s_.file(kSearch)->records());
      break;
    default:
      n = messages();
      break;
  }
  count_ = n;
  ctx_.MAXNUMBER = n;
}

// SORTORDER and XMSGID are brought up to date just before publishing, so the companion windows
// read the current mode and message.
void MessageBrowse::publish() {
  ctx_.SORTORDER = static_cast<uint8_t>(mode_);
  ctx_.XMSGID = currentMessage();
  publishContext(s_, ctx_);
}

void MessageBrowse::relabel() {
  label_ = tabText(mode_).label;
}

// ---- tabs and navigation

void MessageBrowse::selectTab(int mode) {
  // Ignored when the browse is closed or the mode is out of range or hidden. The current message
  // is taken before the mode changes so the new list can stay on it.
  if (!open_ || mode < 1 || mode > 9 || !tabVisible(mode)) return;
  const uint32_t keep = currentMessage();
  mode_ = mode;
  relabel();
  // A key word or topic tab without a chosen value goes straight to the lookup; chooseValue
  // rebinds or falls back to the date mode itself.
  if (mode == kModeKeyWord && ctx_.XSINDEXID == 0) {
    chooseValue(entries_[kModeKeyWord], true);
    return;
  }
  if (mode == kModeTopic && ctx_.XTOPICSID == 0) {
    chooseValue(entries_[kModeTopic], true);
    return;
  }
  if (mode == kModeSection && ctx_.XSECSYSID == 0) {
    // The list always shows one section: the one of the current message, else the first.
    const BrowseLine* line = current();
    if (line && line->SECSYSID) takeValue(kModeSection, line->SECSYSID, line);
    else clearValue(kModeSection);
  }
  rebind(keep);
  tell();
}

// Each move follows the same order: move the source, rebuild the page, publish the new current
// message, then tell the view. A browse without a source ignores it.
void MessageBrowse::first() {
  if (!source_) return;
  source_->first();
  build();
  publish();
  tell();
}
void MessageBrowse::last() {
  if (!source_) return;
  source_->last();
  build();
  publish();
  tell();
}
void MessageBrowse::pageDown() {
  if (!source_) return;
  source_->pageDown();
  build();
  publish();
  tell();
}
void MessageBrowse::pageUp() {
  if (!source_) return;
  source_->pageUp();
  build();
  publish();
  tell();
}
void MessageBrowse::nextRecord() {
  if (!source_) return;
  source_->nextRecord();
  build();
  publish();
  tell();
}
void MessageBrowse::previousRecord() {
  if (!source_) return;
  source_->previousRecord();
  build();
  publish();
  tell();
}
// Only rows of the shown page are accepted. The page is not rebuilt; the viewer and context follow
// the new row directly.
void MessageBrowse::selectLine(int line) {
  if (!source_ || line < 0 || line >= static_cast<int>(lines_.size())) return;
  source_->select(line);
  selected_ = line;
  ctx_.XMSGID = currentMessage();
  showCurrent();
  publish();
  tell();
}

// Positions through the current mode's key; a message outside the bound range leaves the list on
// its first page.
void MessageBrowse::goToMessage(uint32_t number) {
  if (!source_) return;
  positionAt(number);
  publish();
  tell();
}

// Frame navigation codes map to the moves and to the previous, filter and next value commands; any
// other code is ignored.
void MessageBrowse::navigate(int code) {
  switch (code) {
    case navigation::kFirstPage:
      return first();
    case navigation::kPriorPage:
      return pageUp();
    case navigation::kPriorRecord:
      return previousRecord();
    case navigation::kNextRecord:
      return nextRecord();
    case navigation::kNextPage:
      return pageDown();
    case navigation::kLastPage:
      return last();
    case navigation::kPriorFilter:
      return previousValue();
    case navigation::kFilter:
      return filter();
    case navigation::kNextFilter:
      return nextValue();
  }
}

// ---- filter values

void MessageBrowse::clearValue(int mode) {
  switch (mode) {
    case kModeThread:
      ctx_.XTHREADNUMBER = 0;
      std::memset(ctx_.XTHREADALPHA, ' ', 10);
      break;
    // The section mode is never left without a section. It takes the first in section-number order
    // and returns early so its entry keeps that description; with no sections the id stays 0 and
    // the entry empty.
    case kModeSection: {
      // No section chosen: the first in section-number order.
      ctx_.XSECSYSID = 0;
      entries_[kModeSection].clear();
      StoreFile& f = *s_.file(kSections);
      if (f.set(Sections::SectionKey) == kStoreOk && f.next() == kStoreOk) {
        ctx_.XSECSYSID = f.rec<Sections>().SECSYSID;
        entries_[kModeSection] = trimmed(f.rec<Sections>().DESCRIPTION);
      }
      return;
    }
    case kModeSender:
      ctx_.XSENDID = 0;
      std::memset(ctx_.XSENDERALPHA, ' ', 10);
      break;
    case kModeReceiver:
      ctx_.XRECEIVEID = 0;
      std::memset(ctx_.XRECEIVERALPHA, ' ', 10);
      break;
    case kModeKeyWord:
      ctx_.XSINDEXID = 0;
      keyWordPostings_.clear();
      break;
    case kModeTopic:
      ctx_.XTOPICSID = 0;
      break;
  }
  entries_[static_cast<size_t>(mode)].clear();
}

// Makes `id` the chosen value of `mode`, with its entry text. False when it is gone.
bool MessageBrowse::takeValue(int mode, uint32_t id, const BrowseLine*) {
  switch (mode) {
    case kModeThread: {
      StoreFile& f = *s_.file(kThreads);
      f.clear();
      f.rec<Threads>().THREADNUMBER = id;
      if (f.get(Threads::ThreadKey) != kStoreOk) return false;
      ctx_.XTHREADNUMBER = id;
      std::memcpy(ctx_.XTHREADALPHA, f.rec<Threads>().ALPHA, 10);
      entries_[kModeThread] = trimmed(f.rec<Threads>().HEADING);
      return true;
    }
    case kModeSection: {
      StoreFile& f = *s_.file(kSections);
      f.clear();
      f.rec<Sections>().SECSYSID = id;
      if (f.get(Sections::SysIdKey) != kStoreOk) return false;
      ctx_.XSECSYSID = id;
      entries_[kModeSection] = trimmed(f.rec<Sections>().DESCRIPTION);
      return true;
    }
    case kModeSender:
    case kModeReceiver: {
      StoreFile& f = *s_.file(kPerson);
      f.clear();
      f.rec<Person>().PERSONID = id;
      if (f.get(Person::PersonKey) != kStoreOk) return false;
      const std::string last = trimmed(f.rec<Person>().LASTNAME);
      // The message keys file a person under the first ten characters of the last name.
      char alpha[10];
      // The alpha is derived from all 25 characters of the last name, while the entry shows the
      // trimmed last name.
      setField(alpha, nameAlpha(std::string_view(f.rec<Person>().LASTNAME, 25)));
      if (mode == kModeSender) {
        ctx_.XSENDID = id;
        std::memcpy(ctx_.XSENDERALPHA, alpha, 10);
      } else {
        ctx_.XRECEIVEID = id;
        std::memcpy(ctx_.XRECEIVERALPHA, alpha, 10);
      }
      entries_[static_cast<size_t>(mode)] = last;
      return true;
    }
    // Choosing a key word also loads its postings, which the key word mode pages and insideLimit
    // searches.
    case kModeKeyWord: {
      IndexFiles idx;
      if (idx.open(s_, false) != IndexFiles::kOk) return false;
      IndexFiles::Word w;
      if (idx.findWordById(static_cast<int32_t>(id), w) != 0) return false;
      keyWordPostings_ = idx.postings(static_cast<int32_t>(id));
      ctx_.XSINDEXID = id;
      entries_[kModeKeyWord] = w.word;
      return true;
    }
    case kModeTopic: {
      StoreFile& f = *s_.file(kCodes);
      if (f.set(-1) != kStoreOk) return false;
      while (f.next() == kStoreOk)
        if (f.rec<Codes>().ID == id) {
          ctx_.XTOPICSID = id;
          entries_[kModeTopic] = trimmed(f.rec<Codes>().INDEX);
          return true;
        }
      return false;
    }
  }
  return false;
}

// Returns up to `max` pairs of id and display text from the prefix's place in each file's name
// order. With prefixOnly the walk stops at the first name that no longer begins with the prefix;
// an empty prefix matches every name.
std::vector<std::pair<uint32_t, std::string>> MessageBrowse::lookupValues(
    int mode, const std::string& prefix, size_t max, bool prefixOnly) {
  std::vector<std::pair<uint32_t, std::string>> out;
  if (!open_) return out;
  const std::string want = upperTrimmed(prefix);
  auto begins = [&](std::string_view name) {
    return upperTrimmed(name).compare(0, want.size(), want) == 0;
  };
  switch (mode) {
    case kModeThread: {
      StoreFile& f = *s_.file(kThreads);
      f.clear();
      setField(f.rec<Threads>().ALPHA, want.substr(0, 10));
      if (f.setFromBuffer(Threads::AlphaKey) != kStoreOk) break;
      while (out.size() < max && f.next() == kStoreOk) {
        const std::string heading = trimmed(f.rec<Threads>().HEADING);
        // Thread keys hold only ten characters, so a longer prefix can miss while the key still
        // matches. For example, prefix "NETWORKINGX" skips "NETWORKING TIPS" and goes on, but
        // stops at "NETWORM".
        if (prefixOnly && !begins(heading)) {
          // Subjects that share the ten key characters may differ after them.
          if (upperTrimmed(heading.substr(0, std::min<size_t>(heading.size(), 10)))
                  .compare(0, std::min<size_t>(want.size(), 10), want.substr(0, 10)) != 0)
            break;
          continue;
        }
        out.emplace_back(uint32_t{f.rec<Threads>().THREADNUMBER}, heading);
      }
      break;
    }
    case kModeSection: {
      StoreFile& f = *s_.file(kSections);
      f.clear();
      setField(f.rec<Sections>().DESCRIPTION, want);
      if (f.setFromBuffer(Sections::DescKey) != kStoreOk) break;
      while (out.size() < max && f.next() == kStoreOk) {
        const std::string d = trimmed(f.rec<Sections>().DESCRIPTION);
        if (prefixOnly && !begins(d)) break;
        out.emplace_back(uint32_t{f.rec<Sections>().SECSYSID}, d);
      }
      break;
    }
    case kModeSender:
    case kModeReceiver: {
      StoreFile& f = *s_.file(kPerson);
      f.clear();
      setField(f.rec<Person>().LASTNAME, want);
      if (f.setFromBuffer(Person::NameKey) != kStoreOk) break;
      while (out.size() < max && f.next() == kStoreOk) {
        const std::string last = trimmed(f.rec<Person>().LASTNAME);
        if (prefixOnly && !begins(last)) break;
        const uint32_t count =
            mode == kModeSender ? uint32_t{f.rec<Person>().FROMCOUNT}
                                : uint32_t{f.rec<Person>().TOCOUNT};
        // A person with no messages in this role would give an empty list, so such a person is
        // skipped rather than ending the walk.
        if (count == 0) continue;  // a person without messages in this order
        std::string name = last;
        const std::string firstName = trimmed(f.rec<Person>().FIRSTNAME);
        // Gives "Last,First", the last name alone when there is no first name, or "<address>" when
        // there are no names at all.
        if (!firstName.empty()) name += "," + firstName;
        if (name.empty()) name = "<" + trimmed(f.rec<Person>().ADDRESS) + ">";
        out.emplace_back(uint32_t{f.rec<Person>().PERSONID}, name);
      }
      break;
    }
    case kModeKeyWord: {
      IndexFiles idx;
      if (idx.open(s_, false) != IndexFiles::kOk) break;
      idx.forEachWordWithPrefix(want, [&](const IndexFiles::Word& w) {
        out.emplace_back(static_cast<uint32_t>(w.id), w.word);
        // The callback's false return stops the word walk once `max` words are collected.
        return out.size() < max;
      });
      break;
    }
    case kModeTopic: {
      StoreFile& f = *s_.file(kCodes);
      // Topics are walked from the start in class order, not from the prefix. A name that does not
      // match is skipped rather than ending the walk.
      if (f.set(Codes::ClassKey) != kStoreOk) break;
      while (out.size() < max && f.next() == kStoreOk) {
        const std::string name = trimmed(f.rec<Codes>().INDEX);
        if (!prefixOnly || begins(name)) out.emplace_back(uint32_t{f.rec<Codes>().ID}, name);
      }
      break;
    }
  }
  return out;
}

namespace {

// Maps a value mode to its lookup; any other mode, the thread mode included, gets the thread
// lookup.
LookupKind lookupKind(int mode) {
  switch (mode) {
    case kModeSection:
      return LookupKind::kSection;
    case kModeSender:
      return LookupKind::kSender;
    case kModeReceiver:
      return LookupKind::kReceiver;
    case kModeKeyWord:
      return LookupKind::kKeyWord;
    case kModeTopic:
      return LookupKind::kTopic;
    default:
      return LookupKind::kThread;
  }
}

}  // namespace

// Only value modes take a typed value. An empty entry without the lookup clears the thread,
// section, sender or receiver limit; key words and topics cannot be empty and go to the lookup.
void MessageBrowse::chooseValue(const std::string& textIn, bool lookup) {
  if (!open_) return;
  if (mode_ == kModeDate || mode_ == kModeNumber || mode_ == kModeSearch) return;
  const int mode = mode_;
  // A text in parentheses is a placeholder such as "(none)": no value.
  const std::string text = !textIn.empty() && textIn[0] == '(' ? "" : textIn;
  const uint32_t keep = currentMessage();
  std::optional<uint32_t> chosen;
  if (!lookup && text.empty() && mode != kModeKeyWord && mode != kModeTopic) {
    clearValue(mode);  // an empty entry removes the limit
  } else {
    if (!lookup) {
      // Two results are enough to tell one match from several. Only a single match is taken
      // without the lookup; none or several open it from the typed text.
      auto found = lookupValues(mode, text, 2, true);
      if (found.size() == 1) chosen = found[0].first;
    }
    if (!chosen && view_) chosen = view_->lookUp(lookupKind(mode), text);
    // A cancelled lookup, or a value gone before takeValue, clears the limit. Key word and topic
    // modes cannot show an empty value, so they return to the date mode.
    if (!chosen || !takeValue(mode, *chosen)) {
      // Cancelled: the entry is cleared and the mode falls back.
      clearValue(mode);
      if (mode == kModeKeyWord || mode == kModeTopic) {
        mode_ = kModeDate;
        relabel();
      }
    }
  }
  rebind(keep);
  tell();
}

// False, with the list unchanged, outside the value modes or when the id no longer exists.
bool MessageBrowse::chooseId(uint32_t id) {
  if (!open_ || mode_ == kModeDate || mode_ == kModeNumber || mode_ == kModeSearch) return false;
  const uint32_t keep = currentMessage();
  if (!takeValue(mode_, id)) return false;
  rebind(keep);
  tell();
  return true;
}

// The date and MsgNo modes move the focus to their entry. Thread, sender and receiver take the
// current line's value; other modes do nothing. Without a current line the list is rebound on its
// first page.
void MessageBrowse::filter() {
  if (!open_) return;
  const BrowseLine* line = current();
  switch (mode_) {
    case kModeDate:
    case kModeNumber:
      if (view_) view_->focusEntry(mode_);
      return;
    case kModeThread:
      if (line) takeValue(kModeThread, line->THREADNUMBER);
      break;
    case kModeSender:
      if (line) takeValue(kModeSender, line->FROMID);
      break;
    case kModeReceiver:
      if (line) takeValue(kModeReceiver, line->TOID);
      break;
    default:
      return;
  }
  rebind(line ? line->MSGNUMBER : 0);
  tell();
}

void MessageBrowse::previousValue() {
  moveValue(-1);
}
void MessageBrowse::nextValue() {
  moveValue(1);
}

// Moves the chosen value one on in its order and shows the first message of the new value;
// at either end the browse beeps and nothing changes.
void MessageBrowse::moveValue(int dir) {
  if (!open_) return;
  const BrowseLine* line = current();
  // The direction picks the step: next for a positive `dir`, previous otherwise.
  auto step = [&](StoreFile& f) { return dir > 0 ? f.next() : f.previous(); };
  switch (mode_) {
    case kModeThread:
    case kModeSection: {
      // The starting thread is the chosen thread, else the current line's. Without either the
      // browse beeps.
      uint32_t thread = mode_ == kModeThread && ctx_.XTHREADNUMBER ? ctx_.XTHREADNUMBER
                        : line                                     ? line->THREADNUMBER
                                                                   : 0;
      StoreFile& f = *s_.file(kThreads);
      f.clear();
      f.rec<Threads>().THREADNUMBER = thread;
      const int key = mode_ == kModeThread ? Threads::AlphaKey : Threads::SecKey;
      // The thread file is placed on the starting thread's record in alpha order (thread mode) or
      // section order before the loop steps away from it.
      if (!thread || f.get(Threads::ThreadKey) != kStoreOk ||
          f.reset(key, f.position()) != kStoreOk || f.next() != kStoreOk) {
        s_.runtime().beep();
        return;
      }
      uint32_t target = 0;
      while (step(f) == kStoreOk) {
        // In the section mode, leaving the section ends the walk with a beep, and threads without
        // messages are passed over.
        if (mode_ == kModeSection && f.rec<Threads>().SECSYSID != ctx_.XSECSYSID) break;
        if (f.rec<Threads>().MSGCOUNT == 0 && mode_ == kModeSection) continue;
        target = f.rec<Threads>().THREADNUMBER;
        break;
      }
      if (!target) {
        s_.runtime().beep();
        return;
      }
      if (mode_ == kModeThread) {
        takeValue(kModeThread, target);
        rebind(0);
      } else {
        // The list stays on the section, at the first message of the thread.
        StoreFile& m = *s_.file(kMsgNmbr);
        m.clear();
        m.rec<MsgNmbr>().SECSYSID = ctx_.XSECSYSID;
        std::memcpy(m.rec<MsgNmbr>().THREADALPHA, f.rec<Threads>().ALPHA, 10);
        m.rec<MsgNmbr>().THREADNUMBER = target;
        // The section key is built from the section id, the target thread's alpha and its number;
        // its first record must belong to that thread, or the browse beeps.
        if (m.setFromBuffer(MsgNmbr::SECkey) == kStoreOk && m.next() == kStoreOk &&
            m.rec<MsgNmbr>().THREADNUMBER == target)
          positionAt(m.rec<MsgNmbr>().MSGNUMBER);
        else
          s_.runtime().beep();
        publish();
      }
      tell();
      return;
    }
    case kModeSender:
    case kModeReceiver: {
      const bool sender = mode_ == kModeSender;
      // The person is the chosen one, else the current line's sender or receiver. A current line
      // is needed either way, because its record supplies the starting key.
      const uint32_t id = sender ? (ctx_.XSENDID ? ctx_.XSENDID : line ? line->FROMID : 0)
                                 : (ctx_.XRECEIVEID ? ctx_.XRECEIVEID : line ? line->TOID : 0);
      std::vector<uint8_t> rec;
      std::string pos;
      if (!id || !line || !readMessage(line->MSGNUMBER, rec, pos)) {
        s_.runtime().beep();
        return;
      }
      MsgNmbr m = recordOf<MsgNmbr>(rec);
      if ((sender ? uint32_t{m.FROMID} : uint32_t{m.TOID}) != id) {
        // The current line is not the chosen person's: start from the person's own key.
        StoreFile& p = *s_.file(kPerson);
        p.clear();
        p.rec<Person>().PERSONID = id;
        if (p.get(Person::PersonKey) != kStoreOk) {
          s_.runtime().beep();
          return;
        }
        setField(sender ? m.FROMALPHA : m.TOALPHA,
                 nameAlpha(std::string_view(p.rec<Person>().LASTNAME, 25)));
        if (sender)
          m.FROMID = id;
        else
          m.TOID = id;
      }
      // Past every message of the person in the key's order (numbers run downwards).
      StoreFile& f = *s_.file(kMsgNmbr);
      f.clear();
      // `b` is the message file's own record buffer, so these writes form the key setFromBuffer
      // starts from.
      MsgNmbr& b = f.rec<MsgNmbr>();
      std::memcpy(sender ? b.FROMALPHA : b.TOALPHA, sender ? m.FROMALPHA : m.TOALPHA, 10);
      if (sender)
        b.FROMID = id;
      else
        b.TOID = id;
      b.MSGNUMBER = dir > 0 ? 0 : UINT32_MAX;
      const int key = sender ? MsgNmbr::FromKey : MsgNmbr::ToKey;
      uint32_t target = 0;
      if (f.setFromBuffer(key) == kStoreOk) {
        while (step(f) == kStoreOk) {
          const uint32_t other =
              sender ? uint32_t{f.rec<MsgNmbr>().FROMID} : uint32_t{f.rec<MsgNmbr>().TOID};
          // The first record with a different person in the key's order is the neighbouring value.
          // Hitting either end of the file leaves the target at 0 and beeps.
          if (other != id) {
            target = other;
            break;
          }
        }
      }
      if (!target || !takeValue(mode_, target)) {
        s_.runtime().beep();
        return;
      }
      rebind(0);
      tell();
      return;
    }
    default:
      s_.runtime().beep();
      return;
  }
}

// ---- locators

void MessageBrowse::locateDate(int32_t date) {
  if (!open_) return;
  if (mode_ != kModeDate) {
    mode_ = kModeDate;
    relabel();
    rebind(0);
  }
  entries_[kModeDate] = formatDate(date, datePicture_);
  source_->locate(int64_t{date});
  build();
  publish();
  tell();
}

// parseEntryDate gives 0 for text it cannot read, which beeps like a closed browse.
bool MessageBrowse::enterDate(const std::string& text) {
  const int32_t date = parseEntryDate(text, datePicture_);
  if (!open_ || date == 0) {
    s_.runtime().beep();
    return false;
  }
  locateDate(date);
  return true;
}

// Like locateDate, but for the MsgNo order; the located number is written back to its entry.
void MessageBrowse::locateNumber(uint32_t number) {
  if (!open_) return;
  if (mode_ != kModeNumber) {
    mode_ = kModeNumber;
    relabel();
    rebind(0);
  }
  entries_[kModeNumber] = std::to_string(number);
  source_->locate(int64_t{number});
  build();
  publish();
  tell();
}

// Only the thread, section, sender and receiver modes take typed characters. Each character
// restarts the timer, so the prefix is cleared only after the delay passes without typing; 15
// tenths gives 1500 ms.
void MessageBrowse::typeChar(char c) {
  if (!open_) return;
  if (mode_ != kModeThread && mode_ != kModeSection && mode_ != kModeSender &&
      mode_ != kModeReceiver)
    return;
  typed_ += c;
  if (typedTimer_) s_.runtime().stopTimer(typedTimer_);
  typedTimer_ = s_.runtime().startTimer(locatorDelay_ * 100, [this] {
    s_.runtime().stopTimer(typedTimer_);
    typedTimer_ = 0;
    typed_.clear();
  });
  // In the section mode typing chooses the first section whose description begins with the prefix.
  // With no match the browse beeps, and the character still stays in the prefix.
  if (mode_ == kModeSection) {
    auto found = lookupValues(kModeSection, typed_, 1, true);
    if (found.empty()) {
      s_.runtime().beep();
      return;
    }
    takeValue(kModeSection, found[0].first);
    rebind(0);
    tell();
    return;
  }
  const bool limited = (mode_ == kModeThread && ctx_.XTHREADNUMBER) ||
                       (mode_ == kModeSender && ctx_.XSENDID) ||
                       (mode_ == kModeReceiver && ctx_.XRECEIVEID);
  // The prefix still grows, so a later clearing of the value can use it.
  if (limited) return;  // the alpha key is fixed by the chosen value
  // The alpha key holds ten characters in upper case, so only the first ten typed characters are
  // located.
  source_->locate(upper1252(typed_.substr(0, 10)));
  build();
  publish();
  tell();
}

// ---- bookmark

void MessageBrowse::bookmark() {
  if (!open_) return;
  if (!bookmark_) {
    bookmark_ = std::make_unique<Saved>(Saved{mode_, ctx_, entries_, currentMessage()});
    tell();
    return;
  }
  const Saved saved = *bookmark_;
  bookmark_.reset();
  mode_ = saved.mode;
  ctx_ = saved.ctx;
  entries_ = saved.entries;
  if (mode_ == kModeKeyWord && ctx_.XSINDEXID) takeValue(kModeKeyWord, ctx_.XSINDEXID);
  relabel();
  rebind(saved.message);
  tell();
}

// ---- search

bool MessageBrowse::insideLimit(uint32_t number, const std::vector<uint8_t>& rec) {
  const MsgNmbr m = recordOf<MsgNmbr>(rec);
  switch (mode_) {
    case kModeThread:
      return !ctx_.XTHREADNUMBER || m.THREADNUMBER == ctx_.XTHREADNUMBER;
    case kModeSection:
      return m.SECSYSID == ctx_.XSECSYSID;
    case kModeSender:
      return !ctx_.XSENDID || m.FROMID == ctx_.XSENDID;
    case kModeReceiver:
      return !ctx_.XRECEIVEID || m.TOID == ctx_.XRECEIVEID;
    case kModeKeyWord:
      return std::binary_search(keyWordPostings_.begin(), keyWordPostings_.end(), number);
    case kModeTopic: {
      StoreFile& f = *s_.file(kSIndex);
      f.clear();
      f.rec<SIndex>().ID = ctx_.XTOPICSID;
      f.rec<SIndex>().MSGNUMBER = number;
      return f.get(SIndex::IdKey) == kStoreOk;
    }
    case kModeSearch:
      return std::binary_search(previousResults_.begin(), previousResults_.end(), number);
    default:
      return true;
  }
}

// A search needs an index with word pairs; without one the user is told and nothing changes. The
// engine's return value says whether it found anything.
bool MessageBrowse::search(SearchEngine& engine) {
  if (!open_) return false;
  {
    IndexFiles idx;
    if (idx.open(s_, false) != IndexFiles::kOk || idx.pairCount() == 0) {
      s_.message(kNotIndexedText, kProSearchTitle, Icon::kExclamation);
      return false;
    }
  }
  std::vector<uint32_t> found;
  std::vector<std::string> hitWords;
  // A search that found nothing has said so itself.
  const bool anyFound = engine.search(found, hitWords);
  return searchResults(std::move(found),
                       engine.phrase ? HitSource::fromPhrase(engine.phraseWords)
                                     : HitSource::fromSearch(hitWords),
                       anyFound);
}

// Duplicates go by sorting and unique: {9, 3, 9, 5} becomes {3, 5, 9}. Messages that cannot be
// read, or that fall outside the current mode's limit, are dropped before the mode changes.
bool MessageBrowse::searchResults(std::vector<uint32_t> found, HitSource hits, bool anyFound) {
  if (!open_) return false;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<uint32_t> kept;
  for (uint32_t n : found) {
    std::vector<uint8_t> rec;
    std::string pos;
    if (readMessage(n, rec, pos) && insideLimit(n, rec)) kept.push_back(n);
  }
  // Nothing kept: the result file is closed, emptied and reopened, and the browse returns to the
  // date mode. The message is shown only when the engine did find something that the limit then
  // removed.
  if (kept.empty()) {
    searchTab_ = false;
    OP_CLOSE(s_, kOpClose, {kSearch});
    OP_CLOSE(s_, kOpEmpty, {kSearch});
    OP_CLOSE(s_, kOpOpenShared, {kSearch});
    previousResults_.clear();
    mode_ = kModeDate;
    relabel();
    rebind(0);
    if (anyFound) s_.message(kNoResultsText, kProSearchTitle, Icon::kInformation);
    tell();
    return false;
  }
  // The result file is written in one transaction, its keys built with it.
  OP_CLOSE(s_, kOpClose, {kSearch});
  writeSearchFile(s_, kept);
  OP_CLOSE(s_, kOpOpenShared, {kSearch});
  previousResults_ = kept;
  searchHits_ = std::move(hits);
  // Order 0 marks the plain number order, so no menu item carries "+".
  searchOrder_ = 0;
  searchTab_ = true;
  mode_ = kModeSearch;
  relabel();
  rebind(0);
  tell();
  return true;
}

// The menu works only in the search mode, and "+" marks the current order. A choice outside 1-5,
// or the current one, changes nothing.
void MessageBrowse::sortMenu() {
  if (!open_ || mode_ != kModeSearch) return;
  static const char* kItems[5] = {"Sort by date", "Sort by thread", "Sort by section",
                                  "Sort by sender", "Sort by receiver"};
  std::string items;
  for (int i = 0; i < 5; ++i) {
    if (i) items += "|";
    if (searchOrder_ == i + 1) items += "+";
    items += kItems[i];
  }
  const int choice = s_.runtime().popupMenu(items);
  if (choice < 1 || choice > 5 || choice == searchOrder_) return;
  struct Entry {
    std::string key;
    uint32_t number;
  };
  std::vector<Entry> entries;
  for (uint32_t n : previousResults_) {
    std::vector<uint8_t> rec;
    std::string pos;
    if (!readMessage(n, rec, pos)) continue;
    BrowseLine line;
    // Each result is turned into a full line, with its thread, person and section lookups, to get
    // the display text it is sorted by.
    lineOf(rec.data(), pos, line);
    std::string key;
    switch (choice) {
      case 1: {
        // Newest first, as the date order of the list.
        key = std::to_string(int64_t{INT32_MAX} - line.date);
        key.insert(0, 11 - key.size(), '0');
        break;
      }
      case 2:
        key = upper1252(line.HEADER);
        break;
      case 3:
        key = upper1252(line.SECDESC);
        break;
      case 4:
        key = upper1252(line.FROMSTRING);
        break;
      case 5:
        key = upper1252(line.TOSTRING);
        break;
    }
    entries.push_back({key, n});
  }
  // The stable sort keeps equal keys in message-number order, the order previousResults_ is held
  // in.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::vector<uint32_t> ordered;
  for (const Entry& e : entries) ordered.push_back(e.number);
  const uint32_t keep = currentMessage();
  // The file is rewritten in the new order while previousResults_ stays in number order for
  // insideLimit, and the current message stays current.
  OP_CLOSE(s_, kOpClose, {kSearch});
  writeSearchFile(s_, ordered);
  OP_CLOSE(s_, kOpOpenShared, {kSearch});
  searchOrder_ = choice;
  rebind(keep);
  tell();
}

// ---- status

void MessageBrowse::setStatus(uint8_t status) {
  const BrowseLine* line = current();
  if (!open_ || !line) return;
  if (SetStatus(s_, line->MSGNUMBER, statusChoice(StatusLevel::kMessage, status)) !=
      StatusResult::kSet)
    return;
  source_->refresh();
  build();
  tell();
}

// ---- events

void MessageBrowse::event(int code, int64_t) {
  if (!open_) return;
  switch (code) {
    case kEventCloseRequest:
      close();
      if (view_) view_->changed();
      return;
    case kEventStatusChanged:
      source_->refresh();
      build();
      tell();
      return;
    case browse_command::kThreadTree:
      if (view_ && view_->openThreadTree()) return;
      ignored_.push_back(code);
      return;
    case browse_command::kCopy:
      if (currentMessage()) CopyMsg(s_).clipboard(currentMessage());
      return;
    case browse_command::kOpenSearch:
      if (view_ && view_->openSearch()) return;
      ignored_.push_back(code);
      return;
    case kEventRestore:
      tell();
      return;
    default:
      // The companion windows of these commands are not part of this program yet.
      ignored_.push_back(code);
      return;
  }
}

}  // namespace qv
