// The mail browse: the mails of a mail database by date, subject, partner, sender, receiver,
// key word, topic or search result, a page at a time, with the current mail in the viewer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/browse_layout.h"
#include "browse/browse_texts.h"
#include "browse/status.h"
#include "browse/viewer.h"

namespace qv {

class BrowseBinding;
class NumberPager;
class EventQueue;
class Session;
struct Mail;
struct Person;

// The modes, in tab order.
namespace mail_mode {
inline constexpr int kDate = 1, kSubject = 2, kPartner = 3, kSender = 4, kReceiver = 5,
                     kKeyWord = 6, kTopic = 7, kSearch = 8;
}

inline constexpr const char* kMailBrowseName = "BrowseMail";
inline constexpr const char* kMailBrowseGroup = "NotToolsGroup";
inline constexpr const char* kMailBrowseTitle = "Mail Messages []";
inline constexpr const char* kMailBrowseStatus = "Mail Messages Browse Window";
inline constexpr const char* kMailBrowseHelp = "~Browsing_Mail_Messages";
inline constexpr const char* kMailStartLabel = " Search Date ";
inline constexpr const char* kMailSortMenu =
    "Sort by date|Sort by partner|Sort by sender|Sort by receiver|Sort by subject";
inline constexpr const char* kMailColumns[] = {"Date", "Time", "Subject", "Sender", "Receiver"};
// The question when a database marked for deletion is opened, and the message of a search
// that kept nothing.
inline constexpr const char* kRemoveMarkedDb =
    "This database is marked for deletion.|Remove it now?";
inline constexpr const char* kRemoveMarkedDbTitle = "Database Status";
inline constexpr const char* kNoSearchResults = "No mail matches the search in this view.";
inline constexpr const char* kSearchTitle = "Search";

// The texts of one mode: its tab and tooltip, the label of the bottom row, and the tooltips of
// the tab's entry and lookup button (empty where the tab has none).
struct MailModeTexts {
  const char* tab;
  const char* toolTip;
  const char* label;
  const char* entryTip;
  const char* lookupTip;
};
// Modes 1-8; any other number gives mode 1's texts.
const MailModeTexts& mailModeTexts(int mode);

// The frame's previous value, filter and next value buttons (tooltip and status text alike).
struct MailFilterButtons {
  bool enabled = false;
  const char* previous = "";
  const char* filter = "";
  const char* next = "";
};
MailFilterButtons mailFilterButtons(int mode);

// The published state of a mail browse, as the companion windows read it.
struct MailContext {
  uint8_t SORTORDER = mail_mode::kDate;
  uint32_t MAXNUMBER = 0;
  uint32_t XMAILID = 0;
  std::string XPAIRALPHA;  // 25
  uint32_t XPAIRID = 0;
  uint32_t XSENDID = 0;
  std::string XSENDERALPHA;  // 10
  uint32_t XRECEIVEID = 0;
  std::string XRECEIVERALPHA;  // 10
  uint32_t XSINDEXID = 0;      // the chosen key word
  uint32_t XTOPICSID = 0;      // the chosen topic
  bool operator==(const MailContext&) const = default;
};

inline constexpr const char* kMailContextName = "MailContext";
inline constexpr size_t kMailContextSize = 74;
// Publishes the context of a mail browse in the session's context store, as the 74-byte block
// of fixed-width fields (numbers little-endian, names blank-padded code page 1252).
void publishMailContext(Session& s, const MailContext& c);
// The published context; none before a mail browse published one.
std::optional<MailContext> publishedMailContext(const Session& s);

// One line of the list.
struct MailLine {
  uint32_t MAILID = 0;
  int32_t DATE = 0, TIME = 0;
  std::string dateText, timeText;  // in the configured display formats
  std::string SUBJECT;             // trimmed
  std::string FROMSTRING, TOSTRING, PARTNER;
  uint32_t FROMID = 0, TOID = 0, PAIRID = 0;
  std::string RECIPTYPE;
  uint8_t CCR = 0;
  uint8_t MAILCHECK = 0;     // MAI:DUMMY
  uint8_t PARTNERCHECK = 0;  // PER:DUMMY of the partner
  // The status that colours the line: the first of mail, partner and database status that is
  // not normal (0 when all are).
  uint8_t shownStatus = 0;
};

// A person as the lists show it: with `format` 2 the last name, ",", the first name, a blank
// and the address in "<" ">"; otherwise the names alone. The comma stands only between two
// names; a person without a name shows the address in "<" ">". Trimmed, at most `width`.
std::string personDisplay(const Person& p, int32_t format, size_t width = 95);

// What `mailBrowseLines` lists: a mode 1-5 with its chosen partner, sender or receiver (0 for
// none), the date to start from in mode 1 (0: the newest), and at most `limit` lines (0: all).
struct MailListRequest {
  int mode = mail_mode::kDate;
  uint32_t partner = 0, sender = 0, receiver = 0;
  int32_t fromDate = 0;
  size_t limit = 0;
};
// The lines of the current (mail) database's list in the browse's order and limits, for the
// command-line tool. False with `error` set when the database is not a mail database, the
// mode is not 1-5, or a chosen person has no mail in that role.
bool mailBrowseLines(Session& s, const MailListRequest& request, std::vector<MailLine>& out,
                     std::string& error);

// The window's logic. The widget calls the operations and redraws after onChanged.
class MailBrowse {
 public:
  // `events` takes the notices to the frame (none when null); `viewer` is the viewer of the
  // window's text box (the browse keeps its own when null).
  explicit MailBrowse(Session& s, EventQueue* events = nullptr, MessageViewer* viewer = nullptr);
  ~MailBrowse();
  MailBrowse(const MailBrowse&) = delete;
  MailBrowse& operator=(const MailBrowse&) = delete;

  // Opens the files, starts in the date mode on the newest mail and tells the frame whether
  // the browse is active (it is not while the list is empty). A database marked for deletion
  // first asks whether to remove it: yes tells the frame to remove it and the open fails,
  // no sets its status back to normal. False as well when the current database is not a mail
  // database.
  bool open();
  // Closes the files and tells the frame the browse is inactive.
  void close();
  bool isOpen() const { return open_; }

  // Called after every change of what the window shows.
  std::function<void()> onChanged;
  // Asks the view to move the focus: 1 the date entry, 2 the subject entry.
  std::function<void(int entry)> onFocusEntry;

  MessageViewer& viewer() { return *viewer_; }
  int mode() const { return context_.SORTORDER; }
  const MailContext& context() const { return context_; }
  // " Mail database: ", the description, " [", the count for the mode, "]".
  std::string title() const;
  std::string label() const;
  uint32_t count() const { return context_.MAXNUMBER; }
  bool searchTabVisible() const { return searchVisible_; }
  // The entry text of the current mode's chosen value (partner, sender, receiver, key word,
  // topic); empty when none is chosen.
  std::string chosenText() const;

  // ---- the list, one page
  void setPageSize(int lines);
  const std::vector<MailLine>& lines() const { return lines_; }
  int selected() const { return selected_; }  // -1 for none
  const MailLine* current() const;
  void select(int row);
  void first();
  void last();
  void pageUp();
  void pageDown();
  void nextRecord();
  void previousRecord();

  // ---- tabs and values
  // Changes the mode; the current mail stays current where the new list holds it. The key
  // word and topic modes without a chosen value, and the search mode without results, are
  // refused (false) and the mode stays.
  bool setMode(int mode);
  // The outcome of a typed value.
  enum class Choice { kTaken, kCleared, kLookup };
  // A value typed in the current mode's entry: a unique match in name order (upper-cased
  // prefix) is taken; no match or several ask for the lookup, whose rows lookupRows() then
  // holds from the typed text's place. Empty text, or text beginning with "(", removes the
  // limit (kCleared).
  Choice chooseByText(const std::string& text);
  struct LookupRow {
    uint32_t id = 0;   // person, word or topic
    std::string key;   // the partner, sender or receiver alpha; the word or topic
    std::string text;  // as the lookup shows it
  };
  const std::vector<LookupRow>& lookupRows() const { return lookup_; }
  // The lookup button: its rows from the start (or from `text`).
  void openLookup(const std::string& text = {});
  // A row of the lookup was chosen.
  bool chooseLookupRow(size_t row);
  // The key word and topic modes have no value chosen yet: the view opens the lookup at once.
  bool lookupPending() const;
  // Limits the partner, sender or receiver mode to person `id` (by its last name). False, the
  // list then empty, when the person has no mail in that role.
  bool choosePerson(uint32_t id);
  // The lookup was cancelled: the limit goes (partner, sender, receiver), or the browse falls
  // back to the date mode (key word, topic).
  void cancelLookup();
  // Ctrl+Down / Ctrl+Up: the next or previous partner, sender or receiver in key order, the
  // list limited to it. At either end the program beeps and nothing changes (false).
  bool nextValue();
  bool previousValue();
  // Ctrl+F: limits the list to the current mail's partner, sender or receiver; in the date and
  // subject modes moves the focus to the entry.
  bool filter();

  // ---- locators
  // The newest mail of `date` or older (date mode).
  bool locateDate(int32_t date);
  // The date entry was accepted with `text`: a date in the configured format (or ISO) is
  // located and shown in the entry in that format; anything else beeps (false).
  bool enterDate(const std::string& text);
  // The first mail whose subject begins with or follows `prefix` (subject mode).
  bool locateSubject(const std::string& prefix);
  // A character typed in the list (modes 2-5 without a chosen value): the prefix grows, or
  // starts again after the locator delay (setting 3, tenths of a second) since the last one.
  bool typeLocator(char c, int64_t nowMs);
  const std::string& locatorText() const { return locator_; }

  // ---- status, search, bookmark
  // Delete, Shift+D (2), Shift+K (1), Shift+N (0): the current mail's status; the page is
  // read again.
  StatusResult setStatusKey(uint8_t code);
  // A choice 1-12 of the status popup for the current mail (the list is read again).
  StatusResult setStatusChoice(int choice);
  // The results of a search: the mails inside the current limit (chosen partner, sender,
  // receiver, key word, topic or the previous result) go to the search result file in
  // mail number order without repeats, and the browse shows them in the search mode. Without
  // any, the search tab goes, the browse returns to the date mode and says so (false).
  // `hitWords` (or the phrase) mark the hits in the viewer.
  bool showSearchResults(std::vector<uint32_t> mails, std::vector<std::string> hitWords = {},
                         bool phrase = false);
  // The sort menu of the search mode (1 date, 2 partner, 3 sender, 4 receiver, 5 subject);
  // sortMenu() is the popup text with "+" before the current order.
  std::string sortMenu() const;
  bool sortSearch(int order);
  // The bookmark button: sets the mark, or returns to it and clears it.
  void bookmark();
  // The frame's copy command: the current mail to the clipboard as a quote. False when there
  // is none or it is gone.
  bool copyToClipboard();
  bool bookmarkSet() const { return bookmark_.has_value(); }
  // The colour of a line (a Windows RGB value from settings 24 and 25), -1 for the list's own.
  int32_t lineColour(const MailLine& line) const;

  // The window's place, list columns and splitter: the window restores them after open() and
  // keeps them up to date; close() stores them.
  StoredLayout& layout() { return layout_; }
  const char* helpTopic() const { return kMailBrowseHelp; }

  // Opens the list without the window: nothing is registered, asked or told to the frame and
  // the viewer stays empty (the command-line tool's lists).
  bool openList();

 private:
  struct Mark {
    MailContext context;
    std::string wordText, topicText;
  };
  struct IdList;
  void bindMode(int mode);
  // One move of the list: over the key, or over the in-memory list of the key word, topic and
  // search modes.
  void move(int (BrowseBinding::*onKey)(), void (NumberPager::*onList)());
  void reload(std::optional<uint32_t> keepMail);
  void fillLines();
  void showCurrent();
  void changed();
  void recount();
  void publishActive();
  bool positionAt(const Mail& m);
  bool findMail(uint32_t id, Mail& out);
  void chooseGroupOf(const Mail& m);
  bool adjacentGroup(int dir, const Mail& from, Mail& out);
  bool adjacentValue(int dir);
  bool openFiles(bool asWindow);
  void collectLookup(const Mail& start);
  MailLine lineOf(const Mail& m);
  const Person* person(uint32_t id);
  bool idMode() const { return mode() >= mail_mode::kKeyWord; }
  bool hasChosen() const;
  void clearChosen();

  Session& s_;
  EventQueue* events_;
  std::unique_ptr<MessageViewer> ownViewer_;
  MessageViewer* viewer_;
  std::unique_ptr<BrowseBinding> binding_;
  std::unique_ptr<IdList> ids_;
  bool open_ = false;
  bool searchVisible_ = false;
  bool started_ = false;   // a tab was chosen since opening
  bool listOnly_ = false;  // opened by openList()
  uint32_t wordCount_ = 0, topicCount_ = 0;
  bool active_ = false;  // what the frame was told last
  int pageSize_ = 20;
  MailContext context_;
  std::string wordText_, topicText_;
  std::vector<LookupRow> lookup_;
  std::vector<MailLine> lines_;
  int selected_ = -1;
  int shownMode_ = 0;  // the mode the viewer's mail was shown in
  std::string locator_;
  int64_t locatorAt_ = 0;
  int sortOrder_ = 1;
  std::vector<std::string> hitWords_;
  bool phrase_ = false;
  std::optional<Mark> bookmark_;
  int32_t personFormat_ = 2;
  std::string datePicture_, timePicture_;
  std::string dateText_;  // the located date in the display format
  StoredLayout layout_{kMailBrowseLayout};
  std::vector<std::pair<uint32_t, std::unique_ptr<Person>>> persons_;  // of the shown page
};

}  // namespace qv
