// The mail browse's logic: modes, the list page, chosen values, locators, status, search
// results and the bookmark.
#include "browse/mail_browse.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>

#include "browse/browse_binding.h"
#include "browse/number_pager.h"
#include "databases/persons.h"
#include "export/copy_msg.h"
#include "runtime/events.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/settings_table.h"
#include "storage/text.h"
#include "wordindex/index_files.h"
#include "wordindex/search.h"

namespace qv {

namespace m = mail_mode;

namespace {

// One row per mode, in the order date, subject, partner, sender, receiver, key word, topic and
// search, because mailModeTexts picks row mode - 1. label() reads the first text of a row as the
// tab label; an empty text means the mode has nothing for that slot.
constexpr MailModeTexts kModeTexts[] = {
    {"&Date", "Sort by mail date", "Find Date", "", ""},
    {"Su&bject", "Sort by mail subject", "", "", ""},
    {"&Partner", "Sort by mail partner", "Filter Partner", "Limit view to chosen mail partner",
     "Look up mail partner"},
    {"&Sender", "Sort by mail sender", "Filter Sender", "Limit view to chosen sender",
     "Look up sender"},
    {"&Receiver", "Sort by mail receiver", "Filter Receiver", "Limit view to chosen receiver",
     "Look up receiver"},
    {"&KeyWord", "Filter by key word string", "Filter KeyWord",
     "View mail messages containing this key word", "Look up keyword"},
    {"&Topic", "Filter by topic", "Filter Topic", "View mail messages associated with this topic",
     "Look up topic"},
    {"Sear&ch", "Show search result set - right click to sort", " ", "", ""},
};

// The lookup shows at most this many rows from the typed text's place.
constexpr size_t kLookupRows = 200;
// How far a repositioning steps from the located page to find a mail again.
constexpr int kFindSteps = 400;
// Widths of the partner and the sender/receiver alpha key fields, matching XPAIRALPHA (25) and
// XSENDERALPHA/XRECEIVERALPHA (10) in the context block. Typed prefixes are cut to these widths
// before they go into a key buffer.
constexpr size_t kPartnerAlphaWidth = 25, kPersonAlphaWidth = 10;
// Topics in the Codes file (1 are key word search strings).
constexpr uint8_t kTopicType = 2;

// The Mail key that orders the mails of a person mode. Every mode other than partner and sender
// maps to ToKey, so callers pass only the three person modes.
int groupKey(int mode) {
  return mode == m::kPartner ? Mail::PairKey : mode == m::kSender ? Mail::FromKey : Mail::ToKey;
}
size_t groupWidth(int mode) {
  return mode == m::kPartner ? kPartnerAlphaWidth : kPersonAlphaWidth;
}
// The mode's alpha key field of a mail, trimmed. Together with groupId it names the group the mail
// belongs to in that mode.
std::string groupAlpha(int mode, const Mail& r) {
  return mode == m::kPartner  ? trimmed(r.PAIRALPHA)
         : mode == m::kSender ? trimmed(r.FROMALPHA)
                              : trimmed(r.TOALPHA);
}
uint32_t groupId(int mode, const Mail& r) {
  return mode == m::kPartner ? r.PAIRID : mode == m::kSender ? r.FROMID : r.TOID;
}
// Writes a group's alpha and id into the fields of the mode's key. It is used on the file's record
// buffer to build a search key, and on an empty Mail so that chooseGroupOf can read the group
// back.
void setGroup(int mode, Mail& r, const std::string& alpha, uint32_t id) {
  if (mode == m::kPartner) {
    setField(r.PAIRALPHA, alpha);
    r.PAIRID = id;
  } else if (mode == m::kSender) {
    setField(r.FROMALPHA, alpha);
    r.FROMID = id;
  } else {
    setField(r.TOALPHA, alpha);
    r.TOID = id;
  }
}
// Two mails are in the same group when their ids match and their alphas match after upper1252, so
// a difference in letter case alone does not start a new group.
bool sameGroup(int mode, const Mail& a, const Mail& b) {
  return groupId(mode, a) == groupId(mode, b) &&
         upper1252(groupAlpha(mode, a)) == upper1252(groupAlpha(mode, b));
}
// True when text begins with prefix. An empty prefix always matches; a text shorter than the
// prefix never does.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Returns the picture of the display format whose code equals the setting's number. It is empty
// when the setting can't be read or no format has that code, and the setting's error text is
// dropped.
std::string picture(Session& s, int setting, std::span<const DisplayFormat> formats) {
  SettingValue v;
  std::string error;
  if (!getSetting(s, setting, v, error)) return {};
  for (const DisplayFormat& f : formats)
    if (f.code == v.number) return f.picture;
  return {};
}

// The setting's number, or fallback when getSetting fails; the error text is dropped.
int32_t numberSetting(Session& s, int setting, int32_t fallback) {
  SettingValue v;
  std::string error;
  return getSetting(s, setting, v, error) ? v.number : fallback;
}

}  // namespace

// Any mode outside 1..8 (0, 9, a negative value) gets the date row rather than reading past the
// table.
const MailModeTexts& mailModeTexts(int mode) {
  return kModeTexts[mode >= 1 && mode <= 8 ? mode - 1 : 0];
}

// Only the three person modes have previous/filter/next buttons; every other mode gets a
// value-initialised MailFilterButtons.
MailFilterButtons mailFilterButtons(int mode) {
  switch (mode) {
    case m::kPartner:
      return {true, "Previous Mail Partner", "Filter Mail Partner", "Next Mail Partner"};
    case m::kSender:
      return {true, "Previous Sender", "Filter Sender", "Next Sender"};
    case m::kReceiver:
      return {true, "Previous Receiver", "Filter Receiver", "Next Receiver"};
    default:
      return {};
  }
}

namespace {

#pragma pack(push, 1)
// The byte image of MailContext that companion windows read from the session's contexts. It is
// packed so there is no padding between fields, and the static_assert ties its size to
// kMailContextSize so both sides agree on the length.
struct MailContextBlock {
  uint8_t SORTORDER;
  uint32_t MAXNUMBER;
  uint32_t XMAILID;
  char XPAIRALPHA[25];
  uint32_t XPAIRID;
  uint32_t XSENDID;
  char XSENDERALPHA[10];
  uint32_t XRECEIVEID;
  char XRECEIVERALPHA[10];
  uint32_t XSINDEXID;
  uint32_t XTOPICSID;
};
#pragma pack(pop)
static_assert(sizeof(MailContextBlock) == kMailContextSize);

}  // namespace

// Value-initialising the block zeroes every byte before the fields are set, so the published image
// carries no leftover memory. The bytes replace whatever was stored under kMailContextName.
void publishMailContext(Session& s, const MailContext& c) {
  MailContextBlock b{};
  b.SORTORDER = c.SORTORDER;
  b.MAXNUMBER = c.MAXNUMBER;
  b.XMAILID = c.XMAILID;
  setField(b.XPAIRALPHA, c.XPAIRALPHA);
  b.XPAIRID = c.XPAIRID;
  b.XSENDID = c.XSENDID;
  setField(b.XSENDERALPHA, c.XSENDERALPHA);
  b.XRECEIVEID = c.XRECEIVEID;
  setField(b.XRECEIVERALPHA, c.XRECEIVERALPHA);
  b.XSINDEXID = c.XSINDEXID;
  b.XTOPICSID = c.XTOPICSID;
  // Copied byte for byte; this holds only because the block is packed and holds plain fields.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&b);
  s.contexts[kMailContextName].assign(bytes, bytes + sizeof b);
}

// Returns nullopt when nothing is published or the stored length differs from the block. Using
// memcpy into a local avoids reading packed fields in place, and the alpha fields are trimmed on
// the way out.
std::optional<MailContext> publishedMailContext(const Session& s) {
  auto it = s.contexts.find(kMailContextName);
  if (it == s.contexts.end() || it->second.size() != sizeof(MailContextBlock)) return std::nullopt;
  MailContextBlock b;
  std::memcpy(&b, it->second.data(), sizeof b);
  MailContext c;
  c.SORTORDER = b.SORTORDER;
  c.MAXNUMBER = b.MAXNUMBER;
  c.XMAILID = b.XMAILID;
  c.XPAIRALPHA = trimmed(b.XPAIRALPHA);
  c.XPAIRID = b.XPAIRID;
  c.XSENDID = b.XSENDID;
  c.XSENDERALPHA = trimmed(b.XSENDERALPHA);
  c.XRECEIVEID = b.XRECEIVEID;
  c.XRECEIVERALPHA = trimmed(b.XRECEIVERALPHA);
  c.XSINDEXID = b.XSINDEXID;
  c.XTOPICSID = b.XTOPICSID;
  return c;
}

// Builds "LAST,FIRST", with the comma only when both names are present. With no name it falls back
// to "<address>", or to empty when there is no address either. Format 2 appends " <address>" after
// a name. The result is cut to width bytes: for last "Smith", first "Ann", address "a@b", format 2
// and width 10, the text is "Smith,Ann <a@b>", which is cut to "Smith,Ann ".
std::string personDisplay(const Person& p, int32_t format, size_t width) {
  const std::string last = trimmed(p.LASTNAME), first = trimmed(p.FIRSTNAME);
  const std::string address = trimmed(p.ADDRESS);
  std::string out = last;
  if (!last.empty() && !first.empty()) out += ",";
  out += first;
  if (out.empty())
    out = address.empty() ? std::string() : "<" + address + ">";
  else if (format == 2 && !address.empty())
    out += " <" + address + ">";
  if (out.size() > width) out.resize(width);
  return out;
}

// The list of the key word, topic and search modes: mail numbers in list order, of which a
// page is shown.
struct MailBrowse::IdList {
  // ids is declared before pager, so the vector exists when the pager is built over it; swapping
  // the two members would hand the pager an unconstructed vector.
  explicit IdList(int pageSize) : pager(ids, pageSize) {}
  std::vector<uint32_t> ids;
  NumberPager pager;
};

// Without a viewer from the caller the browse makes and owns one, and viewer_ then points at it;
// with one, ownViewer_ stays empty.
MailBrowse::MailBrowse(Session& s, EventQueue* events, MessageViewer* viewer)
    : s_(s),
      events_(events),
      ownViewer_(viewer ? nullptr : std::make_unique<MessageViewer>(s)),
      viewer_(viewer ? viewer : ownViewer_.get()) {}

// An open browse is closed here, so files are released and a window's layout is stored even when
// the owner never called close().
MailBrowse::~MailBrowse() {
  if (open_) close();
}

// Opens as a window: it registers the window, stores the layout, publishes the context, posts
// frame events and drives the viewer.
bool MailBrowse::open() {
  return openFiles(true);
}

// Opens for listing only: none of the window work is done, and showCurrent never touches the
// viewer.
bool MailBrowse::openList() {
  return openFiles(false);
}

// A second call while open changes nothing and returns true. It fails when no mail database is
// selected. In window mode, a database marked for deletion asks the user first (unless
// unattended): Yes posts kDatabaseRemoved and fails, while No marks the database normal again.
bool MailBrowse::openFiles(bool asWindow) {
  if (open_) return true;
  if (s_.dbId == 0 || s_.dbType != kDbMail) return false;
  listOnly_ = !asWindow;
  if (asWindow && s_.dbStatus == kStatusDelete && !s_.unattended()) {
    const int answer = s_.message(kRemoveMarkedDb, kRemoveMarkedDbTitle, Icon::kQuestion,
                                  kButtonYes | kButtonNo, kButtonNo);
    if (answer == kButtonYes) {
      if (events_) events_->post(kFrameName, frame_event::kDatabaseRemoved);
      return false;
    }
    setDatabaseStatus(s_, kStatusNormal);
  }
  // The Mail and Person files are opened shared; the browse reads mail records and looks up
  // persons through them.
  OP_CLOSE(s_, kOpOpenShared, {kMail, kPerson});
  // The search result file of an earlier browse is not this one's.
  OP_CLOSE(s_, kOpEmpty, {kSearch});
  binding_ = std::make_unique<BrowseBinding>(*s_.file(kMail));
  binding_->setPageSize(pageSize_);
  ids_ = std::make_unique<IdList>(pageSize_);
  open_ = true;
  // The person display format passed to personDisplay, defaulting to 2 (names with the address)
  // when the setting can't be read.
  personFormat_ = numberSetting(s_, 39, 2);
  datePicture_ = picture(s_, kSetDateFormat, dateFormats());
  timePicture_ = picture(s_, kSetTimeFormat, timeFormats());
  if (asWindow) s_.runtime().registerWindow(kMailBrowseName, kMailBrowseGroup);
  // The context is reset before bindMode because bindMode and recount read the chosen values from
  // it.
  context_ = MailContext{};
  bindMode(m::kDate);
  reload(std::nullopt);
  return true;
}

// open_ is cleared first, so a second close or the destructor returns at once. The person cache is
// emptied because its records belong to the files being closed.
void MailBrowse::close() {
  if (!open_) return;
  open_ = false;
  if (!listOnly_) layout_.store(s_);
  binding_.reset();
  persons_.clear();
  OP_CLOSE(s_, kOpClose, {kMail, kPerson});
  if (!listOnly_) s_.runtime().unregisterWindow(kMailBrowseName);
  if (events_ && !listOnly_) events_->post(kFrameName, frame_event::kBrowseInactive);
  active_ = false;
}

// The bracketed number is MAXNUMBER as recount left it, for example the chosen partner's mail
// count.
std::string MailBrowse::title() const {
  return " Mail database: " + std::string(trimRight(s_.dbDescription)) + " [" +
         std::to_string(context_.MAXNUMBER) + "]";
}

// Until the first setMode the tab label is the start label rather than the date mode's label.
std::string MailBrowse::label() const {
  return started_ ? mailModeTexts(mode()).label : kMailStartLabel;
}

// A person mode shows the chosen alpha only when its id is non-zero, while hasChosen also counts
// an alpha without an id, so the two can differ.
std::string MailBrowse::chosenText() const {
  switch (mode()) {
    case m::kPartner:
      return context_.XPAIRID ? context_.XPAIRALPHA : std::string();
    case m::kSender:
      return context_.XSENDID ? context_.XSENDERALPHA : std::string();
    case m::kReceiver:
      return context_.XRECEIVEID ? context_.XRECEIVERALPHA : std::string();
    case m::kKeyWord:
      return wordText_;
    case m::kTopic:
      return topicText_;
    case m::kDate:
      return dateText_;
    default:
      return {};
  }
}

// Only the person modes have a chosen value here; the key word and topic choices live in XSINDEXID
// and XTOPICSID and are tested by lookupPending.
bool MailBrowse::hasChosen() const {
  switch (mode()) {
    case m::kPartner:
      return context_.XPAIRID != 0 || !context_.XPAIRALPHA.empty();
    case m::kSender:
      return context_.XSENDID != 0 || !context_.XSENDERALPHA.empty();
    case m::kReceiver:
      return context_.XRECEIVEID != 0 || !context_.XRECEIVERALPHA.empty();
    default:
      return false;
  }
}

// Clears only the current person mode's id and alpha; the other modes' choices survive a switch.
void MailBrowse::clearChosen() {
  switch (mode()) {
    case m::kPartner:
      context_.XPAIRID = 0;
      context_.XPAIRALPHA.clear();
      break;
    case m::kSender:
      context_.XSENDID = 0;
      context_.XSENDERALPHA.clear();
      break;
    case m::kReceiver:
      context_.XRECEIVEID = 0;
      context_.XRECEIVERALPHA.clear();
      break;
    default:
      break;
  }
}

// ---- the list

void MailBrowse::bindMode(int mode) {
  // SORTORDER carries the mode into the published context and into bookmarks. A person mode with a
  // chosen value binds its key with a fixed leading part of alpha and id, which limits the list to
  // that group; without one, the whole key is walked. The id modes bind nothing because their list
  // is ids_.
  context_.SORTORDER = static_cast<uint8_t>(mode);
  switch (mode) {
    case m::kDate:
      binding_->bind(Mail::DateKey);
      break;
    case m::kSubject:
      binding_->bind(Mail::SubjectKey);
      break;
    case m::kPartner:
    case m::kSender:
    case m::kReceiver: {
      const std::string alpha = mode == m::kPartner  ? context_.XPAIRALPHA
                                : mode == m::kSender ? context_.XSENDERALPHA
                                                     : context_.XRECEIVERALPHA;
      const uint32_t id = mode == m::kPartner  ? context_.XPAIRID
                          : mode == m::kSender ? context_.XSENDID
                                               : context_.XRECEIVEID;
      if (hasChosen())
        binding_->bind(groupKey(mode), {fixedValue(alpha), fixedValue(int64_t{id})});
      else
        binding_->bind(groupKey(mode));
      break;
    }
    default:
      break;  // the id list of the mode
  }
  recount();
}

// A chosen person's count comes from the Person record: partner sums FROMCOUNT and TOCOUNT, sender
// uses FROMCOUNT and receiver TOCOUNT. For FROMCOUNT 3 and TOCOUNT 4 that gives 7, 3 and 4, and 0
// when the person is missing. Key word and topic use the stored counts only once a value is
// chosen.
void MailBrowse::recount() {
  uint32_t n = 0;
  StoreFile& mail = *s_.file(kMail);
  auto personCount = [&](uint32_t id, bool from, bool to) {
    const Person* p = person(id);
    return p ? (from ? p->FROMCOUNT : 0) + (to ? p->TOCOUNT : 0) : 0u;
  };
  switch (mode()) {
    case m::kPartner:
      n = hasChosen() ? personCount(context_.XPAIRID, true, true)
                      : static_cast<uint32_t>(mail.records());
      break;
    case m::kSender:
      n = hasChosen() ? personCount(context_.XSENDID, true, false)
                      : static_cast<uint32_t>(mail.records());
      break;
    case m::kReceiver:
      n = hasChosen() ? personCount(context_.XRECEIVEID, false, true)
                      : static_cast<uint32_t>(mail.records());
      break;
    case m::kKeyWord:
      n = context_.XSINDEXID ? wordCount_ : 0;
      break;
    case m::kTopic:
      n = context_.XTOPICSID ? topicCount_ : 0;
      break;
    case m::kSearch:
      n = static_cast<uint32_t>(ids_->ids.size());
      break;
    default:
      n = static_cast<uint32_t>(mail.records());
  }
  context_.MAXNUMBER = n;
}

// The page size is at least one line. An open browse reloads and keeps the current mail in view
// when it can.
void MailBrowse::setPageSize(int lines) {
  pageSize_ = std::max(1, lines);
  if (binding_) binding_->setPageSize(pageSize_);
  if (ids_) ids_->pager.setPageSize(pageSize_);
  if (open_) {
    const MailLine* c = current();
    reload(c ? std::optional<uint32_t>(c->MAILID) : std::nullopt);
  }
}

// Null when nothing is selected (selected_ is -1) or the page is empty.
const MailLine* MailBrowse::current() const {
  return selected_ >= 0 && selected_ < static_cast<int>(lines_.size()) ? &lines_[selected_]
                                                                       : nullptr;
}

// Looks up a person, caching each one for the current page. Misses are cached as null too, so an
// absent id is not read again until fillLines or close clears the cache. Id 0 returns null without
// a lookup. The Person file's record buffer is overwritten.
const Person* MailBrowse::person(uint32_t id) {
  if (id == 0) return nullptr;
  for (auto& [pid, p] : persons_)
    if (pid == id) return p.get();
  StoreFile& f = *s_.file(kPerson);
  f.clear();
  f.rec<Person>().PERSONID = id;
  std::unique_ptr<Person> p;
  if (f.get(Person::PersonKey) == kStoreOk) p = std::make_unique<Person>(f.rec<Person>());
  persons_.emplace_back(id, std::move(p));
  return persons_.back().second.get();
}

// Names come from the Person record when one is found and otherwise from the alpha stored in the
// mail. shownStatus takes the first status that isn't normal, in the order mail, partner,
// database; when all three are normal it stays as the MailLine was built.
MailLine MailBrowse::lineOf(const Mail& r) {
  MailLine l;
  l.MAILID = r.MAILID;
  l.DATE = r.DATE;
  l.TIME = r.TIME;
  l.dateText = formatDate(r.DATE, datePicture_);
  l.timeText = formatTime(r.TIME, timePicture_);
  l.SUBJECT = trimmed(r.SUBJECT);
  l.FROMID = r.FROMID;
  l.TOID = r.TOID;
  l.PAIRID = r.PAIRID;
  const Person* from = person(r.FROMID);
  const Person* to = person(r.TOID);
  const Person* pair = person(r.PAIRID);
  l.FROMSTRING = from ? personDisplay(*from, personFormat_) : trimmed(r.FROMALPHA);
  l.TOSTRING = to ? personDisplay(*to, personFormat_) : trimmed(r.TOALPHA);
  l.PARTNER = pair ? personDisplay(*pair, personFormat_) : trimmed(r.PAIRALPHA);
  l.RECIPTYPE = trimmed(r.RECIPTYPE);
  l.CCR = r.CCR;
  l.MAILCHECK = r.DUMMY;
  l.PARTNERCHECK = pair ? pair->DUMMY : 0;
  for (uint8_t st : {l.MAILCHECK, l.PARTNERCHECK, s_.dbStatus}) {
    if (st != kStatusNormal) {
      l.shownStatus = st;
      break;
    }
  }
  return l;
}

// Looks a mail up by id through IdKey. This overwrites the Mail file's record buffer, so no scan
// may rely on that buffer across the call.
bool MailBrowse::findMail(uint32_t id, Mail& out) {
  StoreFile& f = *s_.file(kMail);
  f.clear();
  f.rec<Mail>().MAILID = id;
  if (f.get(Mail::IdKey) != kStoreOk) return false;
  out = f.rec<Mail>();
  return true;
}

// Rebuilds the page. Key modes copy the binding's raw rows into Mail records, while id modes read
// each listed number through findMail. Either way the person cache starts empty, so every page
// shows the current person records.
void MailBrowse::fillLines() {
  persons_.clear();
  lines_.clear();
  if (!idMode()) {
    for (const BrowseBinding::Row& row : binding_->rows()) {
      Mail r;
      std::memcpy(&r, row.record.data(), sizeof r);
      lines_.push_back(lineOf(r));
    }
    selected_ = binding_->selected();
  } else {
    IdList& l = *ids_;
    for (size_t row = 0; row < l.pager.count(); ++row) {
      Mail r;
      if (!findMail(l.pager.number(row), r)) {
        // An entry whose mail is gone ends the list.
        l.ids.resize(l.pager.top() + row);
        l.pager.refresh();
        break;
      }
      lines_.push_back(lineOf(r));
    }
    selected_ = l.pager.selected();
  }
  // XMAILID is 0 when the page is empty, and companion windows read it from the published context.
  context_.XMAILID = current() ? current()->MAILID : 0;
  // The companion windows read the mode, the current mail and the chosen values here.
  if (!listOnly_) publishMailContext(s_, context_);
  showCurrent();
  publishActive();
}

// A list-only browse never drives the viewer. Key word and search modes pass their hit words so
// the viewer can mark them, and any other mode clears the viewer when the mail cannot be shown.
void MailBrowse::showCurrent() {
  const MailLine* c = current();
  if (listOnly_) return;
  if (!c) {
    viewer_->clear();
    return;
  }
  // Redrawing the same mail keeps the viewer's page and hit.
  if (c->MAILID == viewer_->messageNumber() && viewer_->currentPage() > 0 && shownMode_ == mode())
    return;
  shownMode_ = mode();
  if (mode() == m::kKeyWord)
    viewer_->showMessage(c->MAILID, c->SUBJECT, HitSource::fromKeyWord(wordText_));
  else if (mode() == m::kSearch)
    viewer_->showMessage(
        c->MAILID, c->SUBJECT,
        phrase_ ? HitSource::fromPhrase(hitWords_) : HitSource::fromSearch(hitWords_));
  else if (!viewer_->showMessage(c->MAILID))
    viewer_->clear();
}

// A frame event is posted only when the page turns from empty to non-empty or back, not on every
// refill.
void MailBrowse::publishActive() {
  const bool active = !lines_.empty();
  if (active != active_ && events_ && !listOnly_)
    events_->post(kFrameName, active ? frame_event::kBrowseActive : frame_event::kBrowseInactive);
  active_ = active;
}

void MailBrowse::changed() {
  if (onChanged) onChanged();
}

// When the kept mail can't be found or placed in the current list, the list starts at its first
// page.
void MailBrowse::reload(std::optional<uint32_t> keepMail) {
  if (!open_) return;
  Mail m;
  bool placed = false;
  if (keepMail && findMail(*keepMail, m)) placed = positionAt(m);
  if (!placed) {
    if (idMode())
      ids_->pager.first();
    else
      binding_->first();
  }
  fillLines();
  changed();
}

// Id modes search the id list for the mail's index and show that entry. Key modes locate by the
// value the bound key starts with: the subject, the group's alpha when no person is chosen,
// otherwise the date. Locate lands at the first of equal keys, so the page is searched and, if
// needed, the list is stepped one record at a time, up to kFindSteps steps, until the mail shows
// up.
bool MailBrowse::positionAt(const Mail& r) {
  if (idMode()) {
    std::vector<uint32_t>& ids = ids_->ids;
    const uint32_t id = r.MAILID;  // not a reference into the packed record
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ids_->pager.showEntry(static_cast<size_t>(it - ids.begin()));
    return true;
  }
  const int md = mode();
  int code;
  if (md == m::kSubject)
    code = binding_->locate(trimmed(r.SUBJECT));
  else if (md >= m::kPartner && md <= m::kReceiver && !hasChosen())
    code = binding_->locate(groupAlpha(md, r));
  else
    code = binding_->locate(int64_t{r.DATE});
  if (code != kStoreOk) return false;
  for (int step = 0; step < kFindSteps; ++step) {
    const auto& rows = binding_->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      Mail x;
      std::memcpy(&x, rows[i].record.data(), sizeof x);
      if (x.MAILID == r.MAILID) {
        binding_->select(static_cast<int>(i));
        return true;
      }
    }
    if (!binding_->moreAfter()) return false;
    // The step selects the page's last row and moves one record on, so the next pass sees a page
    // shifted by one record.
    const size_t before = rows.size();
    binding_->select(static_cast<int>(before) - 1);
    if (binding_->nextRecord() != kStoreOk) return false;
  }
  return false;
}

// Rows outside the page are ignored. The context is published at once so companion windows follow
// the new mail.
void MailBrowse::select(int row) {
  if (row < 0 || row >= static_cast<int>(lines_.size())) return;
  if (idMode())
    ids_->pager.select(row);
  else
    binding_->select(row);
  selected_ = row;
  context_.XMAILID = lines_[row].MAILID;
  if (!listOnly_) publishMailContext(s_, context_);
  showCurrent();
  changed();
}

// The member pointers pick the same motion on whichever source the mode lists from, then the page
// is rebuilt.
void MailBrowse::move(int (BrowseBinding::*onKey)(), void (NumberPager::*onList)()) {
  if (!open_) return;
  if (idMode())
    (ids_->pager.*onList)();
  else
    (binding_.get()->*onKey)();
  fillLines();
  changed();
}

void MailBrowse::first() {
  move(&BrowseBinding::first, &NumberPager::first);
}
void MailBrowse::last() {
  move(&BrowseBinding::last, &NumberPager::last);
}
void MailBrowse::pageDown() {
  move(&BrowseBinding::pageDown, &NumberPager::pageDown);
}
void MailBrowse::pageUp() {
  move(&BrowseBinding::pageUp, &NumberPager::pageUp);
}
void MailBrowse::nextRecord() {
  move(&BrowseBinding::nextRecord, &NumberPager::nextRecord);
}
void MailBrowse::previousRecord() {
  move(&BrowseBinding::previousRecord, &NumberPager::previousRecord);
}

// ---- tabs and values

bool MailBrowse::setMode(int mode) {
  // The search mode opens only while search results are shown. started_ switches the tab label
  // away from the start label, and the locator and lookup are dropped because they belong to the
  // old mode.
  if (!open_ || mode < m::kDate || mode > m::kSearch) return false;
  if (mode == m::kSearch && !searchVisible_) return false;
  const MailLine* c = current();
  const std::optional<uint32_t> keep = c ? std::optional<uint32_t>(c->MAILID) : std::nullopt;
  started_ = true;
  locator_.clear();
  lookup_.clear();
  // With no key word or topic chosen the list is empty, and lookupPending reports that a choice is
  // still needed.
  if ((mode == m::kKeyWord && context_.XSINDEXID == 0) ||
      (mode == m::kTopic && context_.XTOPICSID == 0)) {
    ids_->ids.clear();
  } else if (mode == m::kSearch) {
    // The result set in the order of the search result file.
    ids_->ids.clear();
    OP_CLOSE(s_, kOpOpenShared, {kSearch});
    StoreFile& sea = *s_.file(kSearch);
    sea.set(Search::SortKey);
    while (sea.next() == kStoreOk) ids_->ids.push_back(sea.rec<Search>().ID);
    OP_CLOSE(s_, kOpClose, {kSearch});
  } else if (mode == m::kKeyWord || mode == m::kTopic) {
    // The lists of the id modes are read again: the files may have changed meanwhile.
    const MailContext saved = context_;
    ids_->ids.clear();
    if (mode == m::kKeyWord) {
      IndexFiles files;
      IndexFiles::Word w;
      // findWordById returns 0 when found. On any failure the list stays empty and wordCount_
      // keeps its earlier value.
      if (files.open(s_, false) == IndexFiles::kOk &&
          files.findWordById(static_cast<int32_t>(saved.XSINDEXID), w) == 0) {
        ids_->ids = files.postings(w.id);
        wordCount_ = static_cast<uint32_t>(w.count);
      }
    } else {
      OP_CLOSE(s_, kOpOpenShared, {kSIndex});
      StoreFile& sin = *s_.file(kSIndex);
      ids_->ids.clear();
      sin.clear();
      sin.rec<SIndex>().ID = saved.XTOPICSID;
      // The scan starts from the key made of the topic id and the largest message number, and
      // next() reads on until the id changes.
      sin.rec<SIndex>().MSGNUMBER = UINT32_MAX;
      sin.setFromBuffer(SIndex::IdKey);
      while (sin.next() == kStoreOk && sin.rec<SIndex>().ID == saved.XTOPICSID)
        ids_->ids.push_back(uint32_t{sin.rec<SIndex>().MSGNUMBER});
      OP_CLOSE(s_, kOpClose, {kSIndex});
    }
  }
  // The pager starts at the top and the selection at row 0 before reload tries to bring back the
  // kept mail.
  ids_->pager.first();
  selected_ = 0;
  bindMode(mode);
  reload(keep);
  return true;
}

bool MailBrowse::lookupPending() const {
  return (mode() == m::kKeyWord && context_.XSINDEXID == 0) ||
         (mode() == m::kTopic && context_.XTOPICSID == 0);
}

// The key buffer gets the group of from and extreme date, time and id values, so setFromBuffer
// lands at the group's edge. next() or previous() then reads until the first mail of another
// group, which is returned. It fails at either end of the file.
bool MailBrowse::adjacentGroup(int dir, const Mail& from, Mail& out) {
  const int md = mode();
  StoreFile& f = *s_.file(kMail);
  f.clear();
  Mail& r = f.rec<Mail>();
  setGroup(md, r, groupAlpha(md, from), groupId(md, from));
  // Past the group's last record (its oldest mail), or before its first.
  r.DATE = dir > 0 ? INT32_MIN : INT32_MAX;
  r.TIME = dir > 0 ? INT32_MIN : INT32_MAX;
  r.MAILID = dir > 0 ? 0 : UINT32_MAX;
  if (f.setFromBuffer(groupKey(md)) != kStoreOk) return false;
  while ((dir > 0 ? f.next() : f.previous()) == kStoreOk) {
    if (!sameGroup(md, f.rec<Mail>(), from)) {
      out = f.rec<Mail>();
      return true;
    }
  }
  return false;
}

// Takes the mail's group as the chosen value of the current person mode, rebinds to that group and
// shows it from the top.
void MailBrowse::chooseGroupOf(const Mail& r) {
  const int md = mode();
  const std::string alpha = groupAlpha(md, r);
  const uint32_t id = groupId(md, r);
  if (md == m::kPartner) {
    context_.XPAIRALPHA = alpha;
    context_.XPAIRID = id;
  } else if (md == m::kSender) {
    context_.XSENDERALPHA = alpha;
    context_.XSENDID = id;
  } else if (md == m::kReceiver) {
    context_.XRECEIVERALPHA = alpha;
    context_.XRECEIVEID = id;
  }
  bindMode(md);
  reload(std::nullopt);
}

// One row per group, starting at the group of start and stepping with adjacentGroup, up to
// kLookupRows rows. Each step walks through all the mails of one group.
void MailBrowse::collectLookup(const Mail& start) {
  const int md = mode();
  lookup_.clear();
  Mail at = start, next;
  while (lookup_.size() < kLookupRows) {
    const Person* p = person(groupId(md, at));
    lookup_.push_back({groupId(md, at), groupAlpha(md, at),
                       p ? personDisplay(*p, personFormat_) : groupAlpha(md, at)});
    if (!adjacentGroup(1, at, next)) break;
    at = next;
  }
}

// A text beginning with "(" counts as empty. An empty text opens the lookup in key word and topic
// modes, and in the person modes it clears the choice and lists every mail. Date, subject and
// search modes return kCleared and change nothing.
MailBrowse::Choice MailBrowse::chooseByText(const std::string& textIn) {
  lookup_.clear();
  std::string text(trimRight(textIn));
  if (!text.empty() && text[0] == '(') text.clear();
  const int md = mode();
  if (text.empty()) {
    if (md == m::kKeyWord || md == m::kTopic) {
      openLookup();
      return Choice::kLookup;
    }
    clearChosen();
    if (md >= m::kPartner && md <= m::kReceiver) {
      bindMode(md);
      reload(std::nullopt);
    }
    return Choice::kCleared;
  }
  const std::string prefix = upper1252(text);
  if (md >= m::kPartner && md <= m::kReceiver) {
    // The upper-cased text is cut to the key width and the file is positioned with it and the
    // largest date, time and id. next() then gives the first mail at or after that place, or none,
    // which opens the full lookup.
    const std::string cut = prefix.substr(0, std::min(prefix.size(), groupWidth(md)));
    StoreFile& f = *s_.file(kMail);
    f.clear();
    Mail& r = f.rec<Mail>();
    setGroup(md, r, cut, 0);
    r.DATE = INT32_MAX;
    r.TIME = INT32_MAX;
    r.MAILID = UINT32_MAX;
    f.setFromBuffer(groupKey(md));
    if (f.next() != kStoreOk) {
      openLookup();
      return Choice::kLookup;
    }
    const Mail found = f.rec<Mail>();
    Mail after;
    const bool matches = startsWith(upper1252(groupAlpha(md, found)), cut);
    // Only the next group is checked. With prefix "SM", "SMITH" followed by "SMYTH" opens the
    // lookup at SMITH, while "SMITH" followed by "TAYLOR" takes SMITH at once.
    const bool several = matches && adjacentGroup(1, found, after) &&
                         startsWith(upper1252(groupAlpha(md, after)), cut);
    if (matches && !several) {
      chooseGroupOf(found);
      return Choice::kTaken;
    }
    collectLookup(found);
    changed();
    return Choice::kLookup;
  }
  if (md == m::kKeyWord) {
    IndexFiles files;
    // When the index can't be opened the result is kLookup with an empty lookup.
    if (files.open(s_, false) != IndexFiles::kOk) return Choice::kLookup;
    std::vector<IndexFiles::Word> words;
    files.forEachWordWithPrefix(prefix, [&](const IndexFiles::Word& w) {
      words.push_back(w);
      return words.size() < kLookupRows;
    });
    IndexFiles::Word exact;
    // An exact match wins over the prefix matches, so a word that is also the start of longer
    // words can still be taken directly.
    if (files.findWord(prefix, exact) == 0) words = {exact};
    if (words.size() == 1) {
      lookup_ = {{static_cast<uint32_t>(words[0].id), words[0].word, words[0].word}};
      chooseLookupRow(0);
      return Choice::kTaken;
    }
    for (const auto& w : words) lookup_.push_back({static_cast<uint32_t>(w.id), w.word, w.word});
    changed();
    return Choice::kLookup;
  }
  if (md == m::kTopic) {
    // openLookup lists topics from the prefix's place onward. A single prefix match is taken;
    // otherwise every listed row is kept, including later ones that don't match.
    openLookup(text);
    std::vector<LookupRow> matching;
    for (const LookupRow& row : lookup_)
      if (startsWith(upper1252(row.text), prefix)) matching.push_back(row);
    if (matching.size() == 1) {
      lookup_ = matching;
      chooseLookupRow(0);
      return Choice::kTaken;
    }
    changed();
    return Choice::kLookup;
  }
  return Choice::kCleared;
}

// Fills the lookup for the current mode from the typed prefix. An empty prefix in a person mode
// starts at the beginning of the key; a non-empty one starts at the prefix's place. Key word rows
// and topic rows use the same text as both key and shown text.
void MailBrowse::openLookup(const std::string& text) {
  lookup_.clear();
  const int md = mode();
  const std::string prefix = upper1252(std::string(trimRight(text)));
  if (md >= m::kPartner && md <= m::kReceiver) {
    StoreFile& f = *s_.file(kMail);
    f.clear();
    Mail& r = f.rec<Mail>();
    setGroup(md, r, prefix.substr(0, std::min(prefix.size(), groupWidth(md))), 0);
    r.DATE = INT32_MAX;
    r.TIME = INT32_MAX;
    r.MAILID = UINT32_MAX;
    if (prefix.empty())
      f.set(groupKey(md));
    else
      f.setFromBuffer(groupKey(md));
    if (f.next() == kStoreOk) collectLookup(f.rec<Mail>());
  } else if (md == m::kKeyWord) {
    IndexFiles files;
    if (files.open(s_, false) == IndexFiles::kOk)
      files.forEachWordWithPrefix(prefix, [&](const IndexFiles::Word& w) {
        lookup_.push_back({static_cast<uint32_t>(w.id), w.word, w.word});
        return lookup_.size() < kLookupRows;
      });
  } else if (md == m::kTopic) {
    OP_CLOSE(s_, kOpOpenShared, {kCodes});
    StoreFile& f = *s_.file(kCodes);
    f.clear();
    f.rec<Codes>().TYPE = kTopicType;
    setField(f.rec<Codes>().INDEX, prefix);
    f.setFromBuffer(Codes::ClassKey);
    // The scan stops at 200 rows, at the end of the file or at the first code of another type.
    while (lookup_.size() < kLookupRows && f.next() == kStoreOk &&
           f.rec<Codes>().TYPE == kTopicType)
      lookup_.push_back(
          {f.rec<Codes>().ID, trimmed(f.rec<Codes>().INDEX), trimmed(f.rec<Codes>().INDEX)});
    OP_CLOSE(s_, kOpClose, {kCodes});
  }
  changed();
}

// The row is copied before the lookup is cleared, because it lives in lookup_. Person modes choose
// the group by its alpha and id. Key word and topic store the id and text, and setMode then reads
// their mail list again.
bool MailBrowse::chooseLookupRow(size_t row) {
  if (row >= lookup_.size()) return false;
  const LookupRow chosen = lookup_[row];
  lookup_.clear();
  const int md = mode();
  if (md >= m::kPartner && md <= m::kReceiver) {
    Mail r{};
    setGroup(md, r, chosen.key, chosen.id);
    chooseGroupOf(r);
    return true;
  }
  if (md == m::kKeyWord) {
    context_.XSINDEXID = chosen.id;
    wordText_ = chosen.text;
  } else if (md == m::kTopic) {
    context_.XTOPICSID = chosen.id;
    topicText_ = chosen.text;
  } else {
    return false;
  }
  if (md == m::kTopic) {
    // The count the title shows: COD:COUNT of the topic.
    topicCount_ = 0;
    OP_CLOSE(s_, kOpOpenShared, {kCodes});
    StoreFile& f = *s_.file(kCodes);
    f.clear();
    f.rec<Codes>().TYPE = kTopicType;
    setField(f.rec<Codes>().INDEX, chosen.key);
    if (f.get(Codes::ClassKey) == kStoreOk) topicCount_ = f.rec<Codes>().COUNT;
    OP_CLOSE(s_, kOpClose, {kCodes});
  }
  setMode(md);
  return true;
}

// With no key word or topic chosen, cancelling returns to date mode; with one chosen, the list
// stays. In the person modes it clears the choice and lists all mails.
void MailBrowse::cancelLookup() {
  lookup_.clear();
  const int md = mode();
  if ((md == m::kKeyWord && context_.XSINDEXID == 0) ||
      (md == m::kTopic && context_.XTOPICSID == 0)) {
    setMode(m::kDate);
    return;
  }
  if (md == m::kKeyWord || md == m::kTopic) {
    changed();
    return;
  }
  clearChosen();
  bindMode(md);
  reload(std::nullopt);
}

bool MailBrowse::nextValue() {
  return adjacentValue(1);
}
bool MailBrowse::previousValue() {
  return adjacentValue(-1);
}

// Steps from the chosen group, or without one from the current mail's group. With neither there is
// nothing to step from, and the call beeps.
bool MailBrowse::adjacentValue(int dir) {
  const int md = mode();
  if (!open_ || md < m::kPartner || md > m::kReceiver) return false;
  Mail from{};
  if (hasChosen()) {
    const std::string alpha = md == m::kPartner  ? context_.XPAIRALPHA
                              : md == m::kSender ? context_.XSENDERALPHA
                                                 : context_.XRECEIVERALPHA;
    const uint32_t id = md == m::kPartner  ? context_.XPAIRID
                        : md == m::kSender ? context_.XSENDID
                                           : context_.XRECEIVEID;
    setGroup(md, from, alpha, id);
  } else if (const MailLine* c = current()) {
    if (!findMail(c->MAILID, from)) return false;
  } else {
    s_.runtime().beep();
    return false;
  }
  Mail to;
  if (!adjacentGroup(dir, from, to)) {
    s_.runtime().beep();
    // The walk moved the file's buffer; the list is unchanged.
    return false;
  }
  chooseGroupOf(to);
  return true;
}

// The alpha is built from the last name the way each key stores it: cut to 25 for partner, and
// through nameAlpha for sender and receiver. The result is true only when that group has mail,
// which mailBrowseLines uses to report a person with none.
bool MailBrowse::choosePerson(uint32_t id) {
  const int md = mode();
  if (!open_ || md < m::kPartner || md > m::kReceiver) return false;
  const Person* p = person(id);
  if (!p) return false;
  const std::string last = trimmed(p->LASTNAME);
  Mail r{};
  setGroup(md, r,
           md == m::kPartner ? last.substr(0, std::min(last.size(), kPartnerAlphaWidth))
                             : std::string(trimRight(nameAlpha(last))),
           id);
  chooseGroupOf(r);
  return !lines_.empty();
}

// In date and subject modes it only asks the owner to focus entry 1 (date) or 2 (subject). In
// person modes it takes the current mail's group and reloads so that this mail stays selected.
bool MailBrowse::filter() {
  const int md = mode();
  if (md == m::kDate || md == m::kSubject) {
    if (onFocusEntry) onFocusEntry(md == m::kDate ? 1 : 2);
    return true;
  }
  if (md < m::kPartner || md > m::kReceiver) return false;
  const MailLine* c = current();
  Mail r;
  if (!c || !findMail(c->MAILID, r)) return false;
  const uint32_t keep = r.MAILID;
  chooseGroupOf(r);
  reload(keep);
  return true;
}

// ---- locators

bool MailBrowse::locateDate(int32_t date) {
  // Works only in date mode, whose binding is ordered by date.
  if (!open_ || mode() != m::kDate) return false;
  if (binding_->locate(int64_t{date}) != kStoreOk) return false;
  fillLines();
  changed();
  return true;
}

// A text that isn't a date, or a date that can't be located, beeps. The entry then shows the date
// in the display picture even when it was typed as ISO.
bool MailBrowse::enterDate(const std::string& text) {
  const int32_t date = open_ ? parseEntryDate(text, datePicture_) : 0;
  if (date == 0 || !locateDate(date)) {
    s_.runtime().beep();
    return false;
  }
  dateText_ = formatDate(date, datePicture_);
  changed();
  return true;
}

bool MailBrowse::locateSubject(const std::string& prefix) {
  if (!open_ || mode() != m::kSubject) return false;
  if (binding_->locate(std::string(prefix)) != kStoreOk) return false;
  fillLines();
  changed();
  return true;
}

// Works in subject mode and in person modes with no choice. The delay setting counts tenths of a
// second, with a default of 15, which is 1500 ms. "S" at 0 ms then "M" at 1000 ms locates "SM";
// "T" at 3000 ms starts again at "T". The locator keeps the key even when locate fails.
bool MailBrowse::typeLocator(char c, int64_t nowMs) {
  const int md = mode();
  if (!open_ || md < m::kSubject || md > m::kReceiver || hasChosen()) return false;
  const int64_t delayMs = int64_t{numberSetting(s_, kSetLocatorDelay, 15)} * 100;
  if (locator_.empty() || nowMs - locatorAt_ > delayMs) locator_.clear();
  locatorAt_ = nowMs;
  locator_ += c;
  if (binding_->locate(locator_) != kStoreOk) return false;
  fillLines();
  changed();
  return true;
}

// ---- status, search, bookmark

StatusResult MailBrowse::setStatusKey(uint8_t code) {
  return setStatusChoice(statusChoice(StatusLevel::kMessage, code));
}

// After the status is set, key modes refresh their rows so the new status is read back, and the
// page is rebuilt with the new line colours.
StatusResult MailBrowse::setStatusChoice(int choice) {
  const MailLine* c = current();
  if (!c) return StatusResult::kNoRecord;
  const StatusResult r = SetStatus(s_, c->MAILID, choice);
  if (!idMode()) binding_->refresh();
  fillLines();
  changed();
  return r;
}

// Results are sorted and made unique, then limited to the current view: id modes keep mails in
// their list, and a chosen person mode keeps mails of that person's id. With nothing left, the
// search tab is hidden and a message is shown. When the file can't be written, nothing changes.
bool MailBrowse::showSearchResults(std::vector<uint32_t> mails, std::vector<std::string> hitWords,
                                   bool phrase) {
  if (!open_) return false;
  std::sort(mails.begin(), mails.end());
  mails.erase(std::unique(mails.begin(), mails.end()), mails.end());
  const int md = mode();
  std::vector<uint32_t> kept;
  for (uint32_t id : mails) {
    bool inside = true;
    if (md == m::kKeyWord || md == m::kTopic || md == m::kSearch) {
      inside = std::find(ids_->ids.begin(), ids_->ids.end(), id) != ids_->ids.end();
    } else if (md >= m::kPartner && md <= m::kReceiver && hasChosen()) {
      Mail r;
      inside = findMail(id, r) && groupId(md, r) == (md == m::kPartner  ? context_.XPAIRID
                                                     : md == m::kSender ? context_.XSENDID
                                                                        : context_.XRECEIVEID);
    }
    if (inside) kept.push_back(id);
  }
  if (kept.empty()) {
    searchVisible_ = false;
    setMode(m::kDate);
    s_.message(kNoSearchResults, kSearchTitle, Icon::kInformation);
    return false;
  }
  if (!writeSearchFile(s_, kept)) return false;
  hitWords_ = std::move(hitWords);
  phrase_ = phrase;
  searchVisible_ = true;
  sortOrder_ = 0;  // mail number order until a sort is chosen
  ids_->ids = kept;
  // setMode reads the list back from the search file just written, in its order.
  setMode(m::kSearch);
  first();
  return true;
}

// Items are separated by "|", and the current sort's item gets a leading "+": with sortOrder_ 2
// the menu begins "Sort by date|+Sort by partner". sortOrder_ 0 marks no item.
std::string MailBrowse::sortMenu() const {
  static constexpr const char* kItems[] = {"Sort by date", "Sort by partner", "Sort by sender",
                                           "Sort by receiver", "Sort by subject"};
  std::string out;
  for (int i = 0; i < 5; ++i) {
    if (i) out += "|";
    if (sortOrder_ == i + 1) out += "+";
    out += kItems[i];
  }
  return out;
}

// Each mail's key image for the chosen key is built from its record; mails that are gone are
// dropped. The pairs sort by image and then by mail id, so equal keys stay in mail-number order.
// The new order is written to the search file before the list changes.
bool MailBrowse::sortSearch(int order) {
  if (!open_ || mode() != m::kSearch || order < 1 || order > 5) return false;
  static constexpr int kKeys[] = {Mail::DateKey, Mail::PairKey, Mail::FromKey, Mail::ToKey,
                                  Mail::SubjectKey};
  const FileDef& def = *fileDef(kMail);
  const KeyDef& key = def.keys[kKeys[order - 1]];
  std::vector<std::pair<std::string, uint32_t>> sorted;
  for (uint32_t id : ids_->ids) {
    Mail r;
    if (!findMail(id, r)) continue;
    std::string image;
    makeKeyImage(def, key, reinterpret_cast<const uint8_t*>(&r), image);
    sorted.emplace_back(std::move(image), id);
  }
  std::stable_sort(sorted.begin(), sorted.end());
  std::vector<uint32_t> ids;
  for (auto& e : sorted) ids.push_back(e.second);
  if (!writeSearchFile(s_, ids)) return false;
  const MailLine* c = current();
  const std::optional<uint32_t> keep = c ? std::optional<uint32_t>(c->MAILID) : std::nullopt;
  ids_->ids = std::move(ids);
  sortOrder_ = order;
  reload(keep);
  return true;
}

// Works as a toggle. The first call saves the context and the chosen texts; the next restores them
// and clears the mark. A mark made in search mode is dropped without restoring when the results
// are no longer shown.
void MailBrowse::bookmark() {
  if (!open_) return;
  if (!bookmark_) {
    bookmark_ = Mark{context_, wordText_, topicText_};
    changed();
    return;
  }
  const Mark mark = *bookmark_;
  bookmark_.reset();
  const int md = mark.context.SORTORDER;
  if (md == m::kSearch && !searchVisible_) {
    changed();
    return;
  }
  context_ = mark.context;
  wordText_ = mark.wordText;
  topicText_ = mark.topicText;
  // setMode keeps the current mail: make it the marked one.
  lines_.clear();
  selected_ = -1;
  const uint32_t keep = mark.context.XMAILID;
  setMode(md);
  Mail r;
  if (keep != 0 && findMail(keep, r) && positionAt(r)) {
    fillLines();
    changed();
  }
}

// -1 for a normal line. Lines with a keep status and lines with any other status each read their
// own setting, with a fallback when it can't be read.
int32_t MailBrowse::lineColour(const MailLine& line) const {
  if (line.shownStatus == kStatusNormal) return -1;
  return line.shownStatus == kStatusKeep ? numberSetting(s_, 24, 8388608)
                                         : numberSetting(s_, 25, 255);
}

// ---- the command-line tool's list

bool mailBrowseLines(Session& s, const MailListRequest& request, std::vector<MailLine>& out,
                     std::string& error) {
  // Builds a list-only browse with 200-line pages. Only the five key modes can be listed, and a
  // person id, when given, narrows the list to that person's group.
  out.clear();
  if (s.dbType != kDbMail) {
    error = "the database is not a mail database";
    return false;
  }
  const int md = request.mode;
  if (md < m::kDate || md > m::kReceiver) {
    error = "the mail browse lists by date, subject, partner, sender or receiver";
    return false;
  }
  MailBrowse browse(s);
  browse.setPageSize(200);
  if (!browse.openList()) {
    error = "the mail database cannot be opened";
    return false;
  }
  const uint32_t chosen = md == m::kPartner  ? request.partner
                          : md == m::kSender ? request.sender
                                             : request.receiver;
  browse.setMode(md);
  if (md >= m::kPartner && md <= m::kReceiver && chosen != 0 && !browse.choosePerson(chosen)) {
    error = "person " + std::to_string(chosen) + " has no mail as " +
            (md == m::kPartner  ? "partner"
             : md == m::kSender ? "sender"
                                : "receiver");
    return false;
  }
  if (md == m::kDate && request.fromDate != 0)
    browse.locateDate(request.fromDate);
  else
    browse.first();
  // From the located line on, page by page; a short last page repeats lines already listed.
  const size_t limit = request.limit;
  size_t at = static_cast<size_t>(std::max(browse.selected(), 0));
  while (true) {
    const std::vector<MailLine>& lines = browse.lines();
    for (size_t i = at; i < lines.size(); ++i) {
      // A limit of 0 lists everything.
      if (limit && out.size() >= limit) return true;
      out.push_back(lines[i]);
    }
    if (lines.empty()) return true;
    const uint32_t lastId = lines.back().MAILID;
    browse.pageDown();
    const std::vector<MailLine>& next = browse.lines();
    // pageDown at the end of the list leaves the same last mail, which ends the listing.
    if (next.empty() || next.back().MAILID == lastId) return true;
    at = 0;
    // Skips past the last line already listed; when it isn't on the new page, the whole page is
    // new.
    for (size_t j = 0; j < next.size(); ++j)
      if (next[j].MAILID == lastId) at = j + 1;
  }
}

// False when no line is selected or the copy fails.
bool MailBrowse::copyToClipboard() {
  const MailLine* line = current();
  return line && CopyMsg(s_).clipboard(line->MAILID);
}

}  // namespace qv
