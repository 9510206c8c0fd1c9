// The message browse of forum and newsgroup databases ("BrowseMsgNmbr"): the list of the
// active database's messages in nine orders, its filters, locators, bookmark and search result
// set, without its controls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browse/browse_context.h"
#include "browse/browse_layout.h"
#include "browse/browse_texts.h"
#include "browse/viewer.h"

namespace qv {

class EventQueue;
class Session;
class SearchEngine;
class StoreFile;
class BrowseBinding;

// The browse modes, in tab order.
enum BrowseMode : int {
  kModeDate = 1,
  kModeThread = 2,
  kModeSection = 3,
  kModeSender = 4,
  kModeReceiver = 5,
  kModeNumber = 6,
  kModeKeyWord = 7,
  kModeTopic = 8,
  kModeSearch = 9,
};

struct TabText {
  const char* tab;
  const char* tooltip;
  const char* label;       // the bottom label in this mode
  const char* entryTip;    // the entry's tooltip; empty for tabs without one
  const char* lookupTip;   // the lookup button's tooltip; empty for tabs without one
};
// The texts of tab `mode` (1-9).
const TabText& tabText(int mode);

inline constexpr const char* kBrowseName = "BrowseMsgNmbr";
inline constexpr const char* kBrowseGroup = "NotToolsGroup";
inline constexpr const char* kStartLabel = " Search Date ";
// The help page of the browse, for newsgroup and forum databases alike.
inline constexpr const char* kBrowseHelp = "~Browsing_Usenet_Newsgroup_Messages";
inline constexpr const char* kSortMenu =
    "Sort by date|Sort by thread|Sort by section|Sort by sender|Sort by receiver";
inline constexpr const char* kColumnTitles[5] = {"Date", "Thread", "Sender", "Receiver",
                                                 "Section"};

// Texts of the messages this window shows.
inline constexpr const char* kNotIndexedText =
    "The word index of this database is empty.|Build the word index before searching.";
inline constexpr const char* kNoResultsText = "The search found no messages.";
inline constexpr const char* kProSearchTitle = " Professional Search";
inline constexpr const char* kRemoveQuestion =
    "This database is marked for deletion.|Do you want to remove the database now?";
inline constexpr const char* kRemoveTitle = " Database marked for deletion";

// Events the browse takes besides the frame's commands.
inline constexpr int kEventStatusChanged = 1410;  // redraw with the new colours
inline constexpr int kEventThreadTreeClosed = 1316;

// How a line is drawn.
enum class LineColour : uint8_t { kNormal, kKeep, kDelete };

// The first status of message, thread, section and database that is not normal decides.
LineColour lineColour(uint8_t message, uint8_t thread, uint8_t section, uint8_t database);

// One line of the list.
struct BrowseLine {
  std::string DATE, HEADER, FROMSTRING, TOSTRING, SECDESC;  // code page 1252
  uint32_t FROMID = 0, TOID = 0, SECSYSID = 0, THREADNUMBER = 0, MSGNUMBER = 0, REFNUMBER = 0;
  uint8_t MSGCHECK = 0, THREADCHECK = 0, SECTIONCHECK = 0;
  std::string POSITION;
  LineColour colour = LineColour::kNormal;
  int32_t date = 0;  // the day number behind DATE
};

// The frame's filter buttons in a mode.
struct FilterButtons {
  bool enabled = false;
  std::string previousTip, filterTip, nextTip, filterStatus;
};
FilterButtons filterButtons(int mode);

// What a lookup list offers.
enum class LookupKind { kThread, kSection, kSender, kReceiver, kKeyWord, kTopic };

// What the browse needs of its widgets.
class BrowseView {
 public:
  virtual ~BrowseView() = default;
  // The list, the title, the bottom label, the tabs or the bookmark button changed: read the
  // state back from the browse.
  virtual void changed() = 0;
  // Opens the lookup list of `kind` positioned at `text`; returns the chosen identifier, or
  // nothing when the user cancelled.
  virtual std::optional<uint32_t> lookUp(LookupKind kind, const std::string& text) = 0;
  // Moves the focus to the date entry (mode 1) or the number entry (mode 6).
  virtual void focusEntry(int /*mode*/) {}
  // Opens the thread tree window; false when this view has none.
  virtual bool openThreadTree() { return false; }
  // Runs the search window for the frame's Professional Search; false when this view has none.
  virtual bool openSearch() { return false; }
};

class MessageBrowse {
 public:
  MessageBrowse(Session& s, EventQueue* events = nullptr);
  ~MessageBrowse();
  MessageBrowse(const MessageBrowse&) = delete;
  MessageBrowse& operator=(const MessageBrowse&) = delete;

  void setView(BrowseView* view) { view_ = view; }
  // The viewer the current message is shown in; the browse has one of its own until a
  // window gives it the viewer of its text box.
  void setViewer(MessageViewer* viewer) { viewer_ = viewer; }
  MessageViewer& viewer() { return viewer_ ? *viewer_ : ownViewer_; }

  // Opens the files, starts in mode 1 on the first page, registers the window and tells the
  // frame the browse is active; asks whether to remove a database marked for deletion. False
  // when the files cannot be opened or the database is to be removed (the window closes).
  bool open(int pageSize = 20);
  // Closes the files, unregisters and tells the frame the browse is inactive.
  void close();
  bool isOpen() const { return open_; }

  // ---- state the view shows
  int mode() const { return mode_; }
  std::string title() const;
  const std::string& label() const { return label_; }
  uint32_t count() const { return count_; }
  bool tabVisible(int mode) const;
  bool sectionColumnVisible() const { return sectionColumn_; }
  bool numberFieldsVisible() const { return numberFields_; }
  // The entry text of a tab (2-5, 7, 8; 1 the date, 6 the number).
  const std::string& entry(int mode) const { return entries_[static_cast<size_t>(mode)]; }
  const std::vector<BrowseLine>& lines() const { return lines_; }
  int selected() const { return selected_; }  // -1 when the list is empty
  const BrowseLine* current() const;
  uint32_t currentMessage() const { return current() ? current()->MSGNUMBER : 0; }
  bool bookmarkSet() const { return bookmark_ != nullptr; }
  std::string bookmarkTip() const { return bookmark_ ? kResetBookmark : kSetBookmark; }
  const Context& context() const { return ctx_; }
  // Whether the thread tree opens with the browse (the window opening strategy setting).
  bool threadTreeWithBrowse() const { return threadTreeWithBrowse_; }
  uint32_t keepColour() const { return keepColour_; }
  uint32_t deleteColour() const { return deleteColour_; }
  // Records read from the session's files: every record a walk returned, in this browse or
  // elsewhere, and every record this browse looked up by key. Differences tell what a step read.
  uint64_t recordsRead() const;

  // ---- tabs and navigation
  void selectTab(int mode);
  void first();
  void last();
  void pageDown();
  void pageUp();
  void nextRecord();
  void previousRecord();
  void selectLine(int line);
  // Positions the list at message `number` when its range holds it (the thread tree's choice).
  void goToMessage(uint32_t number);
  // A navigation button of the frame's toolbar (navigation::k...).
  void navigate(int code);

  // ---- filters
  void previousValue();  // Ctrl+Up
  void nextValue();      // Ctrl+Down
  void filter();         // Ctrl+F
  // The entry of the current mode was accepted with `text`; `lookup` for the lookup button.
  void chooseValue(const std::string& text, bool lookup = false);
  // Chooses the value of the current mode by its identifier (a thread, section or person
  // number, a word or topic identifier); false, changing nothing, when there is none such.
  bool chooseId(uint32_t id);
  // The values of `mode` from the first whose name begins with `prefix` (upper-cased) on, in
  // name order, at most `max`; with `prefixOnly` only those that begin with it. What a lookup
  // list shows.
  std::vector<std::pair<uint32_t, std::string>> lookupValues(int mode, const std::string& prefix,
                                                             size_t max, bool prefixOnly);
  // Locators: the date entry (a day number), the number entry, and typing in the list.
  void locateDate(int32_t date);
  // The date entry was accepted with `text`: a date in the configured format (or ISO) is
  // located; anything else beeps and changes nothing (false).
  bool enterDate(const std::string& text);
  void locateNumber(uint32_t number);
  void typeChar(char c);
  const std::string& typedPrefix() const { return typed_; }

  // ---- bookmark, search, status
  void bookmark();
  // Runs `engine` (its query set) and keeps the results inside the current limit in the
  // search result file; false when nothing was kept.
  bool search(SearchEngine& engine);
  // Keeps the messages a search found (`found`, any order) that lie inside the current limit,
  // as search() does with the engine's result; `hits` marks them in the text. `foundAny` false
  // means the search said itself that it found nothing.
  bool searchResults(std::vector<uint32_t> found, HitSource hits, bool foundAny = true);
  // The right click of mode 9.
  void sortMenu();
  int searchOrder() const { return searchOrder_; }
  // Delete and Shift+D (2), Shift+K (1), Shift+N (0): the current message's status, its line
  // redrawn. A record that could not be held stays as it was.
  void setStatus(uint8_t status);

  // A program event: the frame's commands and the companion windows' events.
  void event(int code, int64_t param);
  // The help page F1 opens.
  const char* helpTopic() const { return kBrowseHelp; }
  // The window's place, list columns and splitter: the window restores them after open() and
  // keeps them up to date; close() stores them.
  StoredLayout& layout() { return layout_; }
  // The picture the Date column and the date entry use.
  const std::string& datePicture() const { return datePicture_; }

  // Frame commands that arrived while no window serves them.
  const std::vector<int>& ignoredCommands() const { return ignored_; }

 private:
  class Source;
  class BindingSource;
  class VectorSource;
  struct Saved;

  bool openFiles();
  void closeFiles();
  void rebind(uint32_t keep);
  void positionAt(uint32_t number);
  void build();
  bool lineOf(const uint8_t* msgRecord, const std::string& position, BrowseLine& out);
  bool readMessage(uint32_t number, std::vector<uint8_t>& record, std::string& position);
  void recount();
  void publish();
  void tell();
  void showCurrent();
  void relabel();
  void moveValue(int dir);
  bool takeValue(int mode, uint32_t id, const BrowseLine* from = nullptr);
  void clearValue(int mode);
  bool insideLimit(uint32_t number, const std::vector<uint8_t>& record);
  void removeOrKeepDatabase();
  std::string threadHeader(uint32_t thread, uint8_t& status);
  std::string personText(uint32_t id);
  std::string sectionText(uint32_t sysid, uint8_t& status);

  Session& s_;
  EventQueue* events_;
  BrowseView* view_ = nullptr;
  MessageViewer ownViewer_;
  MessageViewer* viewer_ = nullptr;
  bool open_ = false;
  int pageSize_ = 20;

  int mode_ = kModeDate;
  std::string label_;
  uint32_t count_ = 0;
  bool newsgroup_ = false, redirected_ = false, sectionColumn_ = true, numberFields_ = true;
  bool searchTab_ = false;
  bool threadTreeWithBrowse_ = false;
  bool announced_ = false;  // the frame was told the browse is active
  int searchOrder_ = 0;  // 1-5 after the sort menu; 0 message number
  std::array<std::string, 10> entries_;
  Context ctx_{};
  std::vector<uint32_t> keyWordPostings_;
  std::vector<uint32_t> previousResults_;
  HitSource searchHits_;  // what the search result set marks in its messages

  std::unique_ptr<Source> source_;
  std::vector<BrowseLine> lines_;
  int selected_ = -1;

  std::unique_ptr<Saved> bookmark_;
  std::string typed_;
  int typedTimer_ = 0;
  int personFormat_ = 2;
  int32_t locatorDelay_ = 15;
  std::string datePicture_;
  uint32_t keepColour_ = 0, deleteColour_ = 0;
  std::vector<int> ignored_;
  uint64_t lookups_ = 0;
  StoredLayout layout_{kMessageBrowseLayout};
};

}  // namespace qv
