// The message viewer of the browse windows: the stored text of the current message cut into
// pages, and the search hits in it marked one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class Session;
struct WordTables;

// A hit: the first and last character of a marked run of the full shown text (1-based,
// inclusive).
struct Hit {
  int32_t STARTPOS = 0;
  int32_t ENDPOS = 0;
  bool operator==(const Hit&) const = default;
};
using HitList = std::vector<Hit>;

// The find window's settings that decide what counts as a hit of its text.
struct FindSettings {
  std::string text;  // code page 1252; trailing blanks do not count
  bool matchCase = false;
  bool wholeWords = false;
};

// Where the hits of a shown message come from.
struct HitSource {
  enum class Kind { kNone, kFind, kKeyWord, kSearch, kPhrase };
  Kind kind = Kind::kNone;
  FindSettings find;               // kFind
  std::vector<std::string> words;  // kKeyWord: the one chosen word; kSearch: the hit words;
                                   // kPhrase: the phrase's words in order

  static HitSource none() { return {}; }
  // A hit of the find window (in the subject or the text).
  static HitSource fromFind(FindSettings settings) {
    return {Kind::kFind, std::move(settings), {}};
  }
  // The key word mode's chosen word.
  static HitSource fromKeyWord(std::string word) { return {Kind::kKeyWord, {}, {std::move(word)}}; }
  // The search result mode: the hit words the search handed back, or, for a query entered as
  // a phrase, the phrase's words.
  static HitSource fromSearch(std::vector<std::string> hitWords) {
    return {Kind::kSearch, {}, std::move(hitWords)};
  }
  static HitSource fromPhrase(std::vector<std::string> phraseWords) {
    return {Kind::kPhrase, {}, std::move(phraseWords)};
  }
};

// Every occurrence of the find text in `text`, in text order and not overlapping. Without
// matchCase letters compare upper-cased. With wholeWords a match counts only when the
// characters before and after it are not word characters: digits when the find text is a
// number, else digits, letters A-Z and a-z and the codes 128-133.
HitList findHits(std::string_view text, const FindSettings& settings);

// The phrase position finder: the runs of `text` whose words (cut by the tokenizer of `t`,
// compared upper-cased) are the phrase's words in order. After a partial match a word that
// breaks it is not taken as a new start, so "A B" has two hits in "A B A B" and none in
// "A A B". Hits come in text order and do not overlap.
HitList phraseHits(std::string_view text, const std::vector<std::string>& phrase,
                   const WordTables& t);

// The texts of the page cuts.
inline constexpr std::string_view kMoreMark = " ..........<MORE>>";
inline constexpr std::string_view kContinuedMark = "<CONTINUED>> \r\n";

// One page of a shown text: the run [first, last) of the full text (0-based) it holds.
struct ViewerPage {
  size_t first = 0;
  size_t last = 0;
};

// How a shown text of up to 24000 characters stays one page; up to 48000 two, cut at the first
// blank from position 23950 to 23980 (else at 23981); longer three, the second cut at the first
// blank from 47060 to 47100 (else at 47101). A text longer than 64000 characters keeps the
// rest on its third page.
std::vector<ViewerPage> cutPages(std::string_view shown);
// The text of page `index` (0-based) of `pages`: "<CONTINUED>> " and a line end before every
// page but the first, " ", ten "." and "<MORE>>" after every page but the last.
std::string pageText(std::string_view shown, const std::vector<ViewerPage>& pages, size_t index);

// What the view shows besides the text.
struct ViewerControls {
  bool pageButtonsVisible = false;  // "Previous page", "Next page"
  bool previousPageEnabled = false;
  bool nextPageEnabled = false;
  bool hitButtonsVisible = false;  // the two "Locate ... search hit instance" and the counter
  bool previousHitEnabled = false;
  bool nextHitEnabled = false;
  int hitCount = 0;  // the counter
  bool operator==(const ViewerControls&) const = default;
};

// What the viewer needs of its widgets. Every call carries the whole new state of its part.
class ViewerView {
 public:
  virtual ~ViewerView() = default;
  // The page to show: code page 1252 bytes, CR LF line ends. Empty clears the text box.
  virtual void showText(std::string_view text) = 0;
  // Highlights `length` characters of the shown page text from `first` (0-based);
  // length 0 highlights nothing. Comes after the showText of the page it belongs to.
  virtual void showSelection(size_t first, size_t length) = 0;
  virtual void showControls(const ViewerControls& controls) = 0;
};

// The viewer's logic. The browse owns one per window and calls, for its current message:
//
//   viewer.showMessage(number);                         // modes without hits
//   viewer.showMessage(number, subject, HitSource::fromFind(settings));  // after a find hit
//   viewer.showMessage(number, subject, HitSource::fromKeyWord(word));   // key word mode
//   viewer.showMessage(number, subject, HitSource::fromSearch(hitWords));  // search mode
//   viewer.clear();                                     // the list became empty
//
// and binds its buttons to nextPage(), previousPage(), nextHit() and previousHit(). Each of
// these tells the view (when one is set) what changed; the state can also be read back. The
// text is read from the text file of the session's current database, which the viewer opens
// and closes around each read, so the browse need not hold it open.
class MessageViewer {
 public:
  explicit MessageViewer(Session& s) : s_(s) {}
  MessageViewer(const MessageViewer&) = delete;
  MessageViewer& operator=(const MessageViewer&) = delete;

  // The view to tell; nullptr for none. Setting a view shows it the current state.
  void setView(ViewerView* view);

  // Shows message `number` on its first page. With a subject (the find, key word and search
  // modes) the shown text is "Subject: ", the trimmed subject, two line ends and the stored
  // text. The hits of `hits` are marked in the shown text; with hits the first is selected,
  // on its own page. Returns false, showing nothing, when the message has no stored text.
  bool showMessage(uint32_t number, const std::optional<std::string>& subject = std::nullopt,
                   const HitSource& hits = HitSource::none());
  // Shows a text that is not read from the archive (page and hit rules as above).
  void showText(std::string shown, const HitSource& hits = HitSource::none());
  // Shows nothing: no text, no page or hit buttons.
  void clear();

  // Turn one page; false (nothing changes) on the last or first page.
  bool nextPage();
  bool previousPage();
  // Shows page `page` (1-based) with no hit selected unless the current hit lies on it; false
  // when there is no such page.
  bool goToPage(int page);
  // Select the next or previous hit, turning to its page; false at either end.
  bool nextHit();
  bool previousHit();

  uint32_t messageNumber() const { return number_; }
  const std::string& shownText() const { return shown_; }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  int currentPage() const { return page_ + 1; }  // 0 when nothing is shown
  const std::vector<ViewerPage>& pages() const { return pages_; }
  // The text of the current page, as the view shows it.
  const std::string& currentPageText() const { return pageText_; }
  const HitList& hits() const { return hits_; }
  int currentHit() const { return hit_ + 1; }  // 1-based; 0 without hits
  // The selection in the current page's text: 0-based first character and length (0: none).
  size_t selectionFirst() const { return selFirst_; }
  size_t selectionLength() const { return selLength_; }
  ViewerControls controls() const;

 private:
  void buildHits(const HitSource& source);
  void turnTo(int page);
  void selectCurrentHit();
  void updateSelection();
  void tellControls();

  Session& s_;
  ViewerView* view_ = nullptr;
  uint32_t number_ = 0;
  std::string shown_;
  std::vector<ViewerPage> pages_;
  int page_ = -1;
  std::string pageText_;
  HitList hits_;
  int hit_ = -1;
  size_t selFirst_ = 0, selLength_ = 0;
};

}  // namespace qv

namespace qv {

// The "Original" view of an imported Internet message: the message decoded again from its
// original bytes (every encoding and charset, in UTF-8 for the screen), its header lines, and
// its attachments with name, type and size.
struct OriginalView {
  struct Attachment {
    std::string name;  // UTF-8; empty when the message names none
    std::string type;  // "type/subtype"
    uint64_t size = 0;
  };
  bool available = false;  // false: the message has no original
  std::vector<std::pair<std::string, std::string>> headers;
  std::string text;  // LF line ends
  std::vector<Attachment> attachments;
};

// The original view of message `number` of the current database.
OriginalView loadOriginalView(Session& s, uint32_t number);

// Writes attachment `index` of message `number` decoded to the file at `path`. False when
// the message has no original or no such attachment, or the file cannot be written.
bool saveOriginalAttachment(Session& s, uint32_t number, size_t index, const std::string& path);

}  // namespace qv
