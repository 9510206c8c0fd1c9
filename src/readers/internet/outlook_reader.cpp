// The reader of Outlook Mail through Outlook's automation interface.
#include "readers/internet/outlook_reader.h"

#include <algorithm>

#include "storage/dates.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {
namespace {

// The registry key whose value names the program identifier that open() creates; an empty value
// makes open() report kNotInstalled.
constexpr const char* kVersionKey = "Outlook.Application\\CurVer";
// Each step call after the first reads at most this many items, so one call returns after a
// bounded number of automation round trips.
constexpr uint32_t kItemsPerCall = 10;
// So many items in a row that cannot be had mean that Outlook has gone: the folder ends.
constexpr uint32_t kMaxMissingItems = 100;
// A folder tree deeper or wider than this is not walked further: a client that answers
// without end must not keep the import in its discovery.
constexpr int kMaxDepth = 32;
// The walk stops taking further list entries once this many folders are kept, at any depth,
// including siblings at shallower levels still pending.
constexpr size_t kMaxFolders = 10000;
// No folder list or recipient list is walked beyond this many entries, whatever its count says.
constexpr long long kMaxListEntries = 10000;

// Every call of this client fails: registryValue gives empty text, so OutlookSession::open returns
// kNotInstalled before create or get is ever reached.
class InstalledClient : public AutomationClient {
 public:
  std::string registryValue(const std::string&) override { return {}; }
  std::string create(const std::string&) override { return std::string(kGetPropertyFailed); }
  std::string get(const std::string&) override { return std::string(kGetPropertyFailed); }
  void release(const std::string&) override {}
};

// A function-local static, so the factory exists on first use; setAutomationClientFactory replaces
// it in place, and openForRun and listFolders call whatever factory is current when they run.
AutomationClientFactory& clientFactory() {
  static AutomationClientFactory factory = [] { return installedAutomationClient(); };
  return factory;
}

// The non-negative number of a result; -1 when it is none.
long long numberOf(std::string_view text) {
  // Blanks are trimmed on both sides and at most 9 digits are taken, so the value always fits: "
  // 42 " gives 42, while "-3", "4a" or "" give -1. Callers that pass -1 to std::min and loop from
  // 1 run no iterations.
  text = trimRight(text);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty() || text.size() > 9) return -1;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The numbers of a date or time text, in order.
std::vector<int> numbersIn(std::string_view text) {
  // Each run of digits becomes one number and everything else separates them: "12/31/2023" gives
  // {12, 31, 2023}.
  std::vector<int> out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    int n = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
      if (digits < 6) n = n * 10 + (text[i] - '0');
    out.push_back(n);
  }
  return out;
}

// Where in a strftime pattern the day, the month and the year stand (0, 1, 2 by order).
struct DateOrder {
  // The defaults read month, day, year in that order; orderOf returns them whenever the pattern
  // lacks a day, month or year marker.
  int day = 1, month = 0, year = 2;
};

DateOrder orderOf(std::string_view pattern) {
  size_t d = pattern.find("%d");
  if (d == std::string_view::npos) d = pattern.find("%e");
  size_t m = pattern.find("%m");
  size_t y = pattern.find("%Y");
  if (y == std::string_view::npos) y = pattern.find("%y");
  if (d == std::string_view::npos || m == std::string_view::npos || y == std::string_view::npos)
    return {};
  // A marker's rank is how many of the three markers stand before it: for "%d.%m.%Y" d=0, m=3,
  // y=6, so day 0, month 1, year 2. Ranks are always 0 to 2.
  auto rank = [&](size_t p) { return int(p > d) + int(p > m) + int(p > y); };
  return {rank(d), rank(m), rank(y)};
}

class OutlookReader : public Reader {
 public:
  // key_ is the text after the last backslash, e.g. "...\\Personal::Inbox" gives
  // "Personal::Inbox"; a path without a backslash is kept whole.
  OutlookReader(ReadSink& sink, const std::string& path, std::shared_ptr<OutlookSession> session,
                std::function<std::pair<int32_t, int32_t>()> now, const LocaleFormats& locale)
      : sink_(sink),
        key_(path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1)),
        session_(std::move(session)),
        now_(std::move(now)),
        locale_(locale) {}

  // A reader dropped in the middle of a folder still releases the folder's Items reference.
  ~OutlookReader() override { releaseItems(); }

  // Returns 0 to be called again and 1 when the folder is done; position is the count of item
  // indices already tried.
  uint8_t step(uint8_t& status, double& position) override {
    if (status == kReaderStart) {
      status = kReaderContinue;
      position = 0;
      return start() ? 0 : 1;
    }
    // items_ is empty after a failed start or after release, so later calls only report the end.
    if (items_.empty()) return 1;
    // Items are 1-based: with count_ 25 the calls read 1-10, 11-20 and 21-25; after the third
    // next_ is 26 and the items are released.
    for (uint32_t n = 0; n < kItemsPerCall && next_ <= count_; ++n, ++next_) {
      if (!readItem(next_)) {
        releaseItems();
        return 1;
      }
    }
    position = static_cast<double>(next_ - 1);
    if (next_ > count_) {
      releaseItems();
      return 1;
    }
    return 0;
  }

 private:
  // Takes the chosen folder's items and the target mail database; false ends the folder.
  bool start() {
    // A reader made after the run's session lapsed gets a null session and reads nothing.
    if (!session_) return false;
    const OutlookSession::Folder* folder = session_->folder(key_);
    if (folder == nullptr) return false;
    items_ = session_->reference(folder->reference + ".ITEMS");
    if (OutlookSession::failed(items_)) {
      items_.clear();
      return false;
    }
    // An unreadable COUNT gives -1 and so count_ 0, which makes start report the folder as done.
    long long count = numberOf(session_->value(items_ + ".COUNT"));
    count_ = count > 0 ? static_cast<uint32_t>(count) : 0;
    next_ = 1;
    // A record holding only the owner's name (its first 40 characters) looks up the mail target
    // with kind 2; its id becomes INTERNAL of every record this folder writes.
    NHR probe{};
    setField(probe.FOR_DESCRIPTION, std::string_view(sink_.ownerName()).substr(0, 40));
    TargetResult target = sink_.lookupTarget(probe, 2);
    if (!target.takes(sink_.settings())) {
      releaseItems();
      return false;
    }
    database_ = target.id;
    return count_ > 0;
  }

  // Clearing items_ makes a second call a no-op, so the destructor after step's own release does
  // nothing.
  void releaseItems() {
    if (!items_.empty() && session_) session_->client().release(items_);
    items_.clear();
  }

  // Reads item `i` into one record per To recipient; false when the folder cannot be read on
  // (a write failed, or Outlook stopped handing out items).
  bool readItem(uint32_t i) {
    OutlookSession& o = *session_;
    std::string item = o.reference(items_ + ".Item(" + std::to_string(i) + ")");
    // A missing item counts as skipped and the folder goes on; the 100th failure in a row returns
    // false, and any item read in between resets the run at the next line.
    if (OutlookSession::failed(item)) {
      sink_.countSkipped();
      return ++missing_ < kMaxMissingItems;
    }
    missing_ = 0;
    // Texts are cut before use: subject and sender name to 100 characters, body to kMaxTextLength,
    // creation time to 80.
    std::string subject = o.value(item + ".SUBJECT").substr(0, 100);
    o.value(item + ".TO");
    std::string senderName = o.value(item + ".SENDERNAME").substr(0, 100);
    std::string body = o.value(item + ".BODY").substr(0, kMaxTextLength);
    std::string created = o.value(item + ".CreationTime").substr(0, 80);

    std::string fromAddress, fromName;
    // The sender's address and name come from the first recipient of the item's REPLY; the reply
    // is then deleted and released so it is not left in Outlook.
    std::string reply = o.reference(item + ".REPLY");
    if (!OutlookSession::failed(reply)) {
      std::string recipients = o.reference(reply + ".Recipients");
      if (!OutlookSession::failed(recipients)) {
        if (numberOf(o.value(recipients + ".Count")) >= 1) {
          std::string first = o.reference(recipients + ".Item(1)");
          if (!OutlookSession::failed(first)) {
            fromAddress = o.value(first + ".Address").substr(0, 60);
            fromName = o.value(first + ".NAME").substr(0, 60);
            o.client().release(first);
          }
        }
        o.client().release(recipients);
      }
      o.value(reply + ".DELETE");
      o.client().release(reply);
    }
    // A server-internal address stands for the owner.
    if (fromAddress.starts_with('/')) {
      fromAddress = sink_.ownerAddress();
      fromName = sink_.ownerName();
    }
    // Fallback order: a blank address with name "Ann" gives address "Ann" and name "Unknown"; both
    // blank give address "Unknown" and the item's SENDERNAME, or "Unknown" when that too is blank.
    if (trimRight(fromAddress).empty()) {
      if (!trimRight(fromName).empty()) {
        fromAddress = fromName;
        fromName = "Unknown";
      } else {
        fromAddress = "Unknown";
        fromName = trimRight(senderName).empty() ? "Unknown" : senderName;
      }
    }

    // An unreadable creation text gives date and time 0; without a clock the import date and time
    // are 0 too.
    auto [date, time] = OutlookCreationTime(created, locale_);
    auto [impDate, impTime] = now_ ? now_() : std::pair<int32_t, int32_t>{0, 0};
    bool written = false;
    std::string recipients = o.reference(item + ".Recipients");
    if (!OutlookSession::failed(recipients)) {
      // The count is capped at kMaxListEntries; an unreadable count (-1) writes nothing and the
      // item is counted as skipped below.
      long long count = std::min(numberOf(o.value(recipients + ".COUNT")), kMaxListEntries);
      for (long long j = 1; j <= count; ++j) {
        std::string r = o.reference(recipients + ".ITEM(" + std::to_string(j) + ")");
        if (OutlookSession::failed(r)) continue;
        // Only recipients whose Type reads 1 make a record; others are released and passed over.
        bool to = numberOf(o.value(r + ".Type")) == 1;
        std::string toAddress, toName;
        if (to) {
          toAddress = o.value(r + ".Address").substr(0, 60);
          toName = o.value(r + ".NAME").substr(0, 60);
        }
        o.client().release(r);
        if (!to) continue;

        NHR nhr{};
        nhr.INTERNAL = database_;
        setField(nhr.FOR_DESCRIPTION, std::string_view(sink_.ownerName()).substr(0, 40));
        // Every record takes a fresh number from the run's counter, and REFNUMBER repeats it.
        nhr.MSGNUMBER = sink_.runCounter()++;
        nhr.REFNUMBER = nhr.MSGNUMBER;
        setField(nhr.HEADING, subject);
        setField(nhr.RECIPTYPE, "TO");
        nhr.DATE = date;
        nhr.TIME = time;
        nhr.IMPDATE = impDate;
        nhr.IMPTIME = impTime;
        std::string sender = fromAddress, receiver = toAddress;
        nhr.MAILTYPE = sink_.classifyMail(sender, receiver);
        // For mail classified 2 the owner's name is shown as sender, for 1 as receiver; otherwise
        // the names read from Outlook stay.
        std::string senderShown = nhr.MAILTYPE == 2 ? sink_.ownerName() : fromName;
        std::string receiverShown = nhr.MAILTYPE == 1 ? sink_.ownerName() : toName;
        setField(nhr.S_CISADRESS, sender);
        setField(nhr.S_NAME, senderShown);
        setField(nhr.R_CISADRESS, receiver);
        setField(nhr.R_NAME, receiverShown);
        // A failed write releases both references held here and returns false, after which step
        // releases the items and ends the folder.
        if (!sink_.writeMessage(nhr, body)) {
          o.client().release(recipients);
          o.client().release(item);
          return false;
        }
        written = true;
      }
      o.client().release(recipients);
    }
    o.client().release(item);
    // An item that produced no record at all counts once as skipped.
    if (!written) sink_.countSkipped();
    return true;
  }

  ReadSink& sink_;
  std::string key_;
  std::shared_ptr<OutlookSession> session_;
  std::function<std::pair<int32_t, int32_t>()> now_;
  LocaleFormats locale_;
  // The reference text of the folder's Items collection; empty before start and after release.
  std::string items_;
  uint32_t database_ = 0;
  // Failed item fetches in a row; compared with kMaxMissingItems.
  uint32_t missing_ = 0;
  uint32_t count_ = 0;
  // The 1-based index of the next item to read; count_ is the last.
  uint32_t next_ = 1;
};

// The session of the import that is running; its readers find their folders in it.
std::weak_ptr<OutlookSession>& runningSession() {
  // Only a weak reference: the session lives as long as the run's `hold`, and readers made
  // afterwards get null from lock().
  static std::weak_ptr<OutlookSession> session;
  return session;
}

// On any failure the new session is destroyed on return (its destructor closes it and quits
// Outlook) and runningSession keeps its earlier value.
OutlookStatus openForRun(const std::vector<std::string>& chosen, std::shared_ptr<void>& hold) {
  auto session = std::make_shared<OutlookSession>(clientFactory()());
  OutlookStatus status = session->open();
  if (status == OutlookStatus::kOk) status = session->keep(chosen);
  if (status != OutlookStatus::kOk) return status;
  runningSession() = session;
  hold = session;
  return status;
}

OutlookStatus listFolders(std::vector<OutlookFolder>& folders) {
  // The temporary session closes when this function returns, releasing its references and quitting
  // Outlook; only the folder descriptions survive.
  OutlookSession session(clientFactory()());
  OutlookStatus status = session.open();
  // The list is cleared even when open fails, so the caller gets an empty list along with the
  // status.
  folders.clear();
  for (const OutlookSession::Folder& f : session.folders()) folders.push_back(f.info);
  return status;
}

}  // namespace

const OutlookAccess& outlookFolderAccess() {
  static const OutlookAccess access{openForRun, listFolders};
  return access;
}

std::unique_ptr<Reader> makeOutlookMailReader(ReadSink& sink, const std::string& path) {
  // The lambda captures the sink by reference, so the sink must outlive the reader; either clock
  // missing gives 0, 0.
  auto now = [&sink]() -> std::pair<int32_t, int32_t> {
    Session& session = sink.session();
    if (!session.today || !session.clockTime) return {0, 0};
    return {session.today(), session.clockTime()};
  };
  return makeOutlookReader(sink, path, runningSession().lock(), now);
}

std::unique_ptr<AutomationClient> installedAutomationClient() {
  return std::make_unique<InstalledClient>();
}

AutomationClientFactory setAutomationClientFactory(AutomationClientFactory factory) {
  // Returning the previous factory lets a test restore it afterwards.
  AutomationClientFactory previous = std::move(clientFactory());
  clientFactory() = std::move(factory);
  return previous;
}

OutlookSession::OutlookSession(std::unique_ptr<AutomationClient> client)
    : client_(std::move(client)) {}

OutlookSession::~OutlookSession() {
  close();
}

bool OutlookSession::failed(std::string_view result) {
  // Uppercasing makes the marker match in any letter case.
  return upper1252(result) == kGetPropertyFailed;
}

// Failure and an empty result both give empty text here; callers that must tell them apart use
// reference().
std::string OutlookSession::value(const std::string& path) {
  std::string v = client_->get(path);
  return failed(v) ? std::string() : v;
}

OutlookStatus OutlookSession::open() {
  if (!client_) return OutlookStatus::kNotInstalled;
  std::string progId = client_->registryValue(kVersionKey);
  if (trimRight(progId).empty()) return OutlookStatus::kNotInstalled;
  std::string app = client_->create(progId);
  if (failed(app)) return OutlookStatus::kCannotRun;
  application_ = app;
  std::string ns = client_->get(app + ".GetNameSpace(\"MAPI\")");
  // Without a namespace the application just created is told to quit and released, leaving nothing
  // running.
  if (failed(ns)) {
    client_->get(application_ + ".QUIT");
    client_->release(application_);
    application_.clear();
    return OutlookStatus::kCannotRun;
  }
  namespace_ = ns;
  walk(namespace_, 0);
  return OutlookStatus::kOk;
}

// Depth-first: a folder's subfolders are walked before its next sibling, so its reference must
// stay valid until walk returns and is released only afterwards.
void OutlookSession::walk(const std::string& parent, int depth) {
  if (depth >= kMaxDepth) return;
  std::string list = client_->get(parent + ".FOLDERS");
  if (failed(list)) return;
  long long count = std::min(numberOf(value(list + ".COUNT")), kMaxListEntries);
  for (long long i = 1; i <= count && folders_.size() < kMaxFolders; ++i) {
    std::string folder = client_->get(list + ".ITEM(" + std::to_string(i) + ")");
    if (failed(folder)) continue;
    std::string parentRef = client_->get(folder + ".PARENT");
    bool kept = false;
    // A folder is kept only when its DefaultItemType reads 0 and its Items count is above 0; a
    // kept folder's reference stays held until keep or close releases it.
    if (numberOf(value(folder + ".DefaultItemType")) == 0) {
      std::string items = client_->get(folder + ".ITEMS");
      if (!failed(items)) {
        long long n = numberOf(value(items + ".COUNT"));
        client_->release(items);
        if (n > 0) {
          Folder f;
          // The parent's NAME becomes the folder's parent text; it is empty when PARENT fails.
          f.info.parent = failed(parentRef) ? "" : value(parentRef + ".NAME").substr(0, 100);
          f.info.name = value(folder + ".NAME").substr(0, 100);
          f.info.count = static_cast<uint32_t>(n);
          f.reference = folder;
          folders_.push_back(f);
          kept = true;
        }
      }
    }
    if (!failed(parentRef)) client_->release(parentRef);
    walk(folder, depth + 1);
    if (!kept) client_->release(folder);
  }
  client_->release(list);
}

// Each chosen entry takes the first matching folder not yet taken: with folders A/Inbox and
// B/Inbox, chosen {"Inbox", "Inbox"} keeps both in that order, and an entry with no match is
// dropped.
OutlookStatus OutlookSession::keep(const std::vector<std::string>& chosen) {
  std::vector<Folder> kept;
  std::vector<bool> taken(folders_.size(), false);
  for (const std::string& c : chosen) {
    // The text is split at its first "::"; a name alone matches any parent.
    size_t sep = c.find("::");
    OutlookFolder want;
    if (sep == std::string::npos) {
      want.name = c;
    } else {
      want.parent = c.substr(0, sep);
      want.name = c.substr(sep + 2);
    }
    for (size_t i = 0; i < folders_.size(); ++i) {
      if (taken[i] || folders_[i].info.name != want.name) continue;
      if (sep != std::string::npos && folders_[i].info.parent != want.parent) continue;
      taken[i] = true;
      kept.push_back(folders_[i]);
      break;
    }
  }
  for (size_t i = 0; i < folders_.size(); ++i)
    if (!taken[i]) client_->release(folders_[i].reference);
  folders_ = std::move(kept);
  return folders_.empty() ? OutlookStatus::kFoldersGone : OutlookStatus::kOk;
}

// A key matches a folder's key(), and a key without "::" also matches the first folder of that
// name.
const OutlookSession::Folder* OutlookSession::folder(std::string_view key) const {
  for (const Folder& f : folders_)
    if (f.info.key() == key || (f.info.name == key && key.find("::") == std::string_view::npos))
      return &f;
  return nullptr;
}

void OutlookSession::close() {
  // closed_ makes close run once, so the destructor after an explicit close neither releases twice
  // nor quits again.
  if (closed_ || !client_) return;
  closed_ = true;
  for (const Folder& f : folders_) client_->release(f.reference);
  folders_.clear();
  if (!namespace_.empty()) client_->release(namespace_);
  if (!application_.empty()) {
    client_->get(application_ + ".QUIT");
    client_->release(application_);
  }
}

// With shortDate "%d/%m/%Y", "31/12/2023 10:05:00 PM" gives date parts {31, 12, 2023} and time
// parts {10, 5, 0}; PM makes the hour 22.
std::pair<int32_t, int32_t> OutlookCreationTime(std::string_view text,
                                                const LocaleFormats& locale) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {0, 0};
  std::vector<int> d = numbersIn(text.substr(0, blank));
  if (d.size() < 3) return {0, 0};
  DateOrder order = orderOf(locale.shortDate);
  int day = d[order.day], month = d[order.month], year = d[order.year];
  // Two-digit years pivot at 80: 79 gives 2079, 80 gives 1980.
  if (year < 100) year += year < 80 ? 2000 : 1900;
  // Only ranges are checked here; a bad date part makes both results 0.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year > 9999) return {0, 0};
  int32_t date = dateFromYmd(year, month, day);

  std::string_view rest = text.substr(blank + 1);
  std::vector<int> t = numbersIn(rest);
  int32_t time = 0;
  if (t.size() >= 2) {
    int h = t[0], m = t[1], s = t.size() >= 3 ? t[2] : 0;
    std::string upper = upper1252(rest);
    if (upper.find("PM") != std::string::npos && h < 12) h += 12;
    // 12 AM is midnight; 12 PM stays 12 since only hours below 12 get 12 added.
    if (upper.find("AM") != std::string::npos && h == 12) h = 0;
    // An out-of-range time leaves time 0 but keeps the date.
    if (h < 24 && m < 60 && s < 60) time = timeFromHms(h, m, s);
  }
  return {date, time};
}

std::unique_ptr<Reader> makeOutlookReader(ReadSink& sink, const std::string& path,
                                          std::shared_ptr<OutlookSession> session,
                                          std::function<std::pair<int32_t, int32_t>()> now,
                                          const LocaleFormats& locale) {
  return std::make_unique<OutlookReader>(sink, path, std::move(session), std::move(now), locale);
}

}  // namespace qv
