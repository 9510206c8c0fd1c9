// The message viewer: paging of the shown text, the hit list and stepping through it.
#include "browse/viewer.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include "readers/internet/mime_message.h"
#include "storage/file_access.h"
#include "storage/message_text.h"
#include "storage/originals.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/tokenizer.h"

namespace qv {

namespace {

// Texts up to this many characters stay on one page; cutPages measures the whole shown text,
// subject line included.
constexpr size_t kOnePage = 24000;
// Up to this length a text gets two pages; anything longer gets three, and the third page has no
// upper bound.
constexpr size_t kTwoPages = 48000;
// Blank searches for the cuts, 1-based and inclusive; without a blank the cut is one past.
constexpr size_t kFirstCutFrom = 23950, kFirstCutTo = 23980;
constexpr size_t kSecondCutFrom = 47060, kSecondCutTo = 47100;

// The 0-based index where the page after a cut begins.
size_t cutAt(std::string_view shown, size_t from, size_t to) {
  // p is 1-based, so shown[p - 1] tests character p; the size bound keeps the read in range.
  // Example: a blank at position 23955 returns index 23954, so that blank opens the next page.
  for (size_t p = from; p <= to && p <= shown.size(); ++p)
    if (shown[p - 1] == ' ') return p - 1;
  // With no blank in the range the cut falls at index `to`, which is 1-based position to + 1, e.g.
  // 23981 for the first cut.
  return to;
}

bool isDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// Word characters of the whole-word test. The digits all count in a word search: taking only
// "1" would let "abc" be a whole word inside "abc2" but not inside "abc1".
bool isFindWordChar(uint8_t c, bool numberSearch) {
  if (isDigit(c)) return true;
  if (numberSearch) return false;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 128 && c <= 133);
}

}  // namespace

HitList findHits(std::string_view text, const FindSettings& settings) {
  HitList out;
  // Only trailing blanks are dropped; leading blanks stay part of the searched text.
  std::string_view wanted = trimRight(settings.text);
  // An empty find text, or one longer than the text, cannot match, so the list stays empty.
  if (wanted.empty() || wanted.size() > text.size()) return out;
  // A find text of digits only makes letters non-word characters, so "12" is a whole word inside
  // "x12" but not inside "123".
  const bool numberSearch =
      std::all_of(wanted.begin(), wanted.end(), [](char c) { return isDigit(uint8_t(c)); });
  std::string hay, needle;
  // hay and needle own the upper-cased copies that text and wanted then view, so they must outlive
  // the search loop.
  if (!settings.matchCase) {
    hay = upper1252(text);
    needle = upper1252(wanted);
    text = hay;
    wanted = needle;
  }
  const std::boyer_moore_horspool_searcher searcher(wanted.begin(), wanted.end());
  auto it = text.begin();
  while (true) {
    auto found = std::search(it, text.end(), searcher);
    if (found == text.end()) break;
    const size_t a = static_cast<size_t>(found - text.begin());
    const size_t b = a + wanted.size();  // one past the match
    // Only the characters just outside [a, b) are tested; the start and end of the text count as
    // word boundaries.
    const bool whole = !settings.wholeWords ||
                       ((a == 0 || !isFindWordChar(uint8_t(text[a - 1]), numberSearch)) &&
                        (b == text.size() || !isFindWordChar(uint8_t(text[b]), numberSearch)));
    // A whole match resumes the search at its end, so hits never overlap; a rejected match resumes
    // one character later. Example: "abc" with wholeWords in "abc2 abc" rejects the match at 0,
    // which is followed by '2', and then yields the hit {6, 8}.
    if (whole) {
      // A match at index a of length n is stored 1-based inclusive as {a + 1, a + n}.
      out.push_back({static_cast<int32_t>(a + 1), static_cast<int32_t>(b)});
      it = text.begin() + static_cast<std::ptrdiff_t>(b);
    } else {
      it = found + 1;
    }
  }
  return out;
}

HitList phraseHits(std::string_view text, const std::vector<std::string>& phrase,
                   const WordTables& t) {
  HitList out;
  std::vector<std::string> want;
  for (const std::string& w : phrase) {
    std::string_view v = trimRight(w);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    // Each phrase word is trimmed on both sides and upper-cased once; words left empty are
    // dropped, so a phrase of blanks only yields no hits.
    if (!v.empty()) want.push_back(upper1252(v));
  }
  if (want.empty()) return out;
  const auto& up = upperTable();
  size_t expected = 0, start = 0;
  // Tokens arrive as 0-based inclusive [a, b]; expected counts the phrase words matched so far and
  // start keeps where the first of them began.
  forEachToken(text, t, [&](size_t a, size_t b) {
    const std::string& w = want[expected];
    // The length test runs first, so only tokens exactly as long as the wanted word are compared
    // byte by byte through the upper-case table.
    bool same = b - a + 1 == w.size();
    for (size_t k = 0; same && k < w.size(); ++k) same = up[uint8_t(text[a + k])] == uint8_t(w[k]);
    if (!same) {
      // The word that broke a partial match is not tried as the first word again.
      expected = 0;
      return;
    }
    if (expected == 0) start = a;
    if (++expected == want.size()) {
      // The run is stored 1-based inclusive, start + 1 to b + 1; expected then returns to 0 so the
      // next token may begin a new hit.
      out.push_back({static_cast<int32_t>(start + 1), static_cast<int32_t>(b + 1)});
      expected = 0;
    }
  });
  return out;
}

std::vector<ViewerPage> cutPages(std::string_view shown) {
  const size_t n = shown.size();
  // Example: 30000 characters give two pages, the first ending at the first blank found from 23950
  // to 23980.
  if (n <= kOnePage) return {{0, n}};
  const size_t first = cutAt(shown, kFirstCutFrom, kFirstCutTo);
  if (n <= kTwoPages) return {{0, first}, {first, n}};
  const size_t second = cutAt(shown, kSecondCutFrom, kSecondCutTo);
  // Every character past the second cut stays on the third page; there is never a fourth.
  return {{0, first}, {first, second}, {second, n}};
}

std::string pageText(std::string_view shown, const std::vector<ViewerPage>& pages, size_t index) {
  const ViewerPage& p = pages[index];
  std::string out;
  // Room for both marks is reserved, though only pages after the first get the continued mark and
  // only pages before the last get the more mark.
  out.reserve(p.last - p.first + kContinuedMark.size() + kMoreMark.size());
  if (index > 0) out += kContinuedMark;
  out += shown.substr(p.first, p.last - p.first);
  if (index + 1 < pages.size()) out += kMoreMark;
  return out;
}

// ---- the viewer

void MessageViewer::setView(ViewerView* view) {
  // A null view only disconnects; a new view gets the whole current state in the order ViewerView
  // expects: text, then selection, then controls.
  view_ = view;
  if (!view_) return;
  view_->showText(pageText_);
  view_->showSelection(selFirst_, selLength_);
  view_->showControls(controls());
}

bool MessageViewer::showMessage(uint32_t number, const std::optional<std::string>& subject,
                                const HitSource& hits) {
  // The text file is opened shared only for this read and closed before either branch, so it is
  // not left open whether or not the message was found.
  OP_CLOSE(s_, kOpOpenShared, {kMsgText});
  const bool found = readText(s_, number);
  std::string stored = found ? s_.file(kMsgText)->text() : std::string();
  OP_CLOSE(s_, kOpClose, {kMsgText});
  if (!found) {
    // clear resets number_ to 0, so the number is set after it; messageNumber then reports the
    // message that had no text.
    clear();
    number_ = number;
    return false;
  }
  std::string shown;
  if (subject) {
    std::string_view v = trimRight(*subject);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    // The 13 extra bytes are the 9 of "Subject: " and the 4 of the two CR LF line ends.
    shown.reserve(stored.size() + v.size() + 13);
    shown.append("Subject: ").append(v).append("\r\n\r\n");
  }
  shown += stored;
  showText(std::move(shown), hits);
  // showText zeroes number_, so the number can only be set once it returns.
  number_ = number;
  return true;
}

void MessageViewer::showText(std::string shown, const HitSource& hits) {
  // A text shown directly has no message number.
  number_ = 0;
  shown_ = std::move(shown);
  pages_ = cutPages(shown_);
  buildHits(hits);
  // hit_ and page_ start at -1, so selectCurrentHit always sees a page change and calls turnTo,
  // which sends the page text before the selection.
  hit_ = -1;
  page_ = -1;
  if (!hits_.empty()) {
    hit_ = 0;
    selectCurrentHit();
  } else {
    turnTo(0);
  }
  tellControls();
}

void MessageViewer::clear() {
  number_ = 0;
  shown_.clear();
  pages_.clear();
  hits_.clear();
  hit_ = -1;
  page_ = -1;
  pageText_.clear();
  selFirst_ = selLength_ = 0;
  if (view_) {
    view_->showText(pageText_);
    view_->showSelection(0, 0);
  }
  tellControls();
}

void MessageViewer::buildHits(const HitSource& source) {
  hits_.clear();
  switch (source.kind) {
    case HitSource::Kind::kNone:
      break;
    case HitSource::Kind::kFind:
      hits_ = findHits(shown_, source.find);
      break;
    case HitSource::Kind::kKeyWord:
    // Key word and search sources share one path: BUILDWORDPOSQ1 gives the word positions over the
    // whole shown text, and each pair is copied into a hit.
    case HitSource::Kind::kSearch: {
      WordPositions positions;
      BUILDWORDPOSQ1(positions, shown_.size(), shown_.data(), source.words, sessionTables(s_));
      for (const auto& [a, b] : positions) hits_.push_back({a, b});
      break;
    }
    case HitSource::Kind::kPhrase:
      hits_ = phraseHits(shown_, source.words, sessionTables(s_));
      break;
  }
}

bool MessageViewer::nextPage() {
  // page_ is -1 when nothing is shown, which leaves no page to turn to.
  if (page_ < 0 || page_ + 1 >= pageCount()) return false;
  turnTo(page_ + 1);
  tellControls();
  return true;
}

bool MessageViewer::previousPage() {
  if (page_ <= 0) return false;
  turnTo(page_ - 1);
  tellControls();
  return true;
}

bool MessageViewer::goToPage(int page) {
  if (page < 1 || page > pageCount()) return false;
  // Asking for the page already shown returns true without telling the view again.
  if (page - 1 != page_) {
    turnTo(page - 1);
    tellControls();
  }
  return true;
}

bool MessageViewer::nextHit() {
  // hit_ is -1 without hits, so both stepping calls then return false.
  if (hit_ < 0 || hit_ + 1 >= static_cast<int>(hits_.size())) return false;
  ++hit_;
  selectCurrentHit();
  tellControls();
  return true;
}

bool MessageViewer::previousHit() {
  if (hit_ <= 0) return false;
  --hit_;
  selectCurrentHit();
  tellControls();
  return true;
}

void MessageViewer::turnTo(int page) {
  page_ = page;
  pageText_ = pageText(shown_, pages_, static_cast<size_t>(page));
  if (view_) view_->showText(pageText_);
  updateSelection();
}

void MessageViewer::selectCurrentHit() {
  const auto start = static_cast<size_t>(hits_[static_cast<size_t>(hit_)].STARTPOS - 1);
  int page = 0;
  while (page + 1 < pageCount() && start >= pages_[static_cast<size_t>(page)].last) ++page;
  // On the same page only the selection is resent; turnTo would also resend the text.
  if (page != page_)
    turnTo(page);
  else
    updateSelection();
}

// A hit is selected on the page where it starts; a hit that runs over a cut is marked up to
// the end of that page's own text.
void MessageViewer::updateSelection() {
  selFirst_ = selLength_ = 0;
  if (hit_ >= 0 && page_ >= 0) {
    const Hit& h = hits_[static_cast<size_t>(hit_)];
    const ViewerPage& p = pages_[static_cast<size_t>(page_)];
    const auto start = static_cast<size_t>(h.STARTPOS - 1);
    // ENDPOS, 1-based inclusive, is already the 0-based exclusive end; it is clipped to the page
    // end. Example: a hit from 23950 to 23960 on page [0, 23954) selects indices 23949 to 23953,
    // five characters.
    const auto end = std::min(static_cast<size_t>(h.ENDPOS), p.last);
    // A hit starting on another page leaves the selection empty, as after goToPage to a page
    // without the current hit.
    if (start >= p.first && start < p.last && end > start) {
      // Every page after the first begins with the continued mark, so the offset into the page
      // text grows by its length.
      selFirst_ = (page_ > 0 ? kContinuedMark.size() : 0) + (start - p.first);
      selLength_ = end - start;
    }
  }
  if (view_) view_->showSelection(selFirst_, selLength_);
}

ViewerControls MessageViewer::controls() const {
  ViewerControls c;
  // Page buttons need two or more pages and hit buttons at least one hit; each enabled flag also
  // requires its visible flag.
  c.pageButtonsVisible = pageCount() > 1;
  c.previousPageEnabled = c.pageButtonsVisible && page_ > 0;
  c.nextPageEnabled = c.pageButtonsVisible && page_ + 1 < pageCount();
  c.hitCount = static_cast<int>(hits_.size());
  c.hitButtonsVisible = c.hitCount > 0;
  c.previousHitEnabled = c.hitButtonsVisible && hit_ > 0;
  c.nextHitEnabled = c.hitButtonsVisible && hit_ + 1 < c.hitCount;
  return c;
}

void MessageViewer::tellControls() {
  if (view_) view_->showControls(controls());
}

}  // namespace qv

namespace qv {

OriginalView loadOriginalView(Session& s, uint32_t number) {
  OriginalView view;
  OriginalsStore store;
  Original original;
  DecodedMail mail;
  // Any failure (the store not opening, no original for the number, undecodable bytes) returns the
  // view with available false and nothing filled in.
  if (!store.open(OriginalsStore::currentPath(s), false) || !store.get(number, original) ||
      !decodeRawMessage(original.bytes, mail))
    return view;
  view.available = true;
  // Header names and values are moved out of the decoded mail, which is not read again.
  for (MimeHeader& h : mail.headers) view.headers.emplace_back(std::move(h.name), std::move(h.value));
  view.text = std::move(mail.text);
  for (const MimeAttachment& a : mail.attachments)
    view.attachments.push_back({a.filename, a.contentType, a.size});
  return view;
}

bool saveOriginalAttachment(Session& s, uint32_t number, size_t index, const std::string& path) {
  OriginalsStore store;
  Original original;
  std::string content;
  if (!store.open(OriginalsStore::currentPath(s), false) || !store.get(number, original) ||
      !attachmentContent(original.bytes, index, content))
    return false;
  // The file is truncated on open, so an existing file at path is overwritten.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The result is the stream state after the flush, so a failed open or write yields false.
  return static_cast<bool>(out.flush());
}

}  // namespace qv
