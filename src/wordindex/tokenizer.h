// What a word is: the tokenizer over the four character tables, the indexing filter, the text
// of a message that gets indexed, and the word positions the viewer marks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/config.h"

namespace qv {

class Session;

inline constexpr size_t kMaxWordLength = 40;

// The tables of a word definition: a non-zero entry in `start` keeps the byte from starting a
// word, in `inside` ends the word before it, in `end` trims it from a word's end; a junk entry
// of 1 marks a number character.
struct WordTables {
  const CharTable& junk;
  const CharTable& start;
  const CharTable& inside;
  const CharTable& end;
};
// The tables in use by the session.
WordTables sessionTables(const Session& s);

// Calls `emit(first, last)` for every word of `text` (0-based, inclusive), in text order.
// Trailing blanks of the text are not looked at. The template serves the indexer's inner loop,
// where a call through std::function per word costs more than the scan itself.
template <class Emit>
void forEachToken(std::string_view text, const WordTables& t, Emit&& emit) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t len = text.size();
  while (len > 0 && p[len - 1] == ' ') --len;
  size_t i = 0;
  while (i < len) {
    while (i < len && t.start[p[i]]) ++i;
    if (i >= len) break;
    // `end` is one past the word's last character, so that "no word" is end == i.
    size_t end = len;
    uint8_t previous = p[i];
    for (size_t j = i + 1; j < len; ++j) {
      uint8_t c = p[j];
      if (c == '.' && previous == '.') {
        end = j - 1;
        break;
      }
      previous = c;
      if (t.inside[c]) {
        end = j;
        break;
      }
    }
    while (end > i && t.end[p[end - 1]]) --end;
    if (end == i) {
      ++i;
      continue;
    }
    emit(i, end - 1);
    i = end;
  }
}
void tokenize(std::string_view text, const WordTables& t,
              const std::function<void(size_t first, size_t last)>& emit);

// The upper-case form of every code page 1252 byte.
const std::array<uint8_t, 256>& upperTable();
// The words of `text`, upper-cased, in text order (duplicates kept).
std::vector<std::string> words(std::string_view text, const WordTables& t);

// Whether the indexer stores `word` (already upper-cased): 2 to 40 characters, not starting
// with a number character unless numbers are indexed, not starting with "^", not on `stop`.
bool indexable(std::string_view word, const WordTables& t, bool indexNumbers,
               const std::set<std::string, std::less<>>* stop = nullptr);

// The text without its footer: a trailing line whose last word starts with "REPL" goes, then
// the last paragraph after an empty (or punctuation-only) line.
std::string_view cutFooter(std::string_view text, const WordTables& t);

// The part of a mail text to index: after its Internet header (the plain-text part of a
// multipart body), and before a uuencoded attachment when the header announces one. A text
// without a header in its first 30 lines is indexed whole.
std::string_view mailBody(std::string_view text);

// Where each occurrence of `word` (or of any word of `list`) stands in `text`: 1-based first
// and last positions, in text order. Words compare without regard to letter case.
using WordPositions = std::vector<std::pair<int32_t, int32_t>>;
void BUILDWORDPOSQ(WordPositions& out, size_t length, const char* text, std::string_view word,
                   const WordTables& t);
void BUILDWORDPOSQ1(WordPositions& out, size_t length, const char* text,
                    const std::vector<std::string>& list, const WordTables& t);

}  // namespace qv
