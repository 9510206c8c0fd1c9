// The tokenizer and the parts of a message text that get indexed.
#include "wordindex/tokenizer.h"

#include <algorithm>

#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// Casts to unsigned so that bytes above 127 index the 256-entry tables without going negative.
uint8_t byteAt(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

// Upper-cases only the first prefix.size() bytes of s, so `prefix` must already be upper case; a
// shorter s gives false.
bool startsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && upper1252(s.substr(0, prefix.size())) == prefix;
}

// The lines of `text` with their start offsets; a line ends before CR LF or a lone LF.
struct Line {
  size_t start;
  std::string_view text;
};
// Offsets stay absolute in `text`, and a CR before the LF is left out of the line text; for
// example "a\r\nb" from 0 gives {0,"a"} and {3,"b"}.
std::vector<Line> linesOf(std::string_view text, size_t from, size_t maxLines) {
  std::vector<Line> out;
  size_t p = from;
  while (p < text.size() && out.size() < maxLines) {
    size_t nl = text.find('\n', p);
    size_t stop = nl == std::string_view::npos ? text.size() : nl;
    // The stop > p test keeps an empty line from reading the byte before its own start.
    size_t e = stop > p && text[stop - 1] == '\r' ? stop - 1 : stop;
    out.push_back({p, text.substr(p, e - p)});
    if (nl == std::string_view::npos) break;
    p = nl + 1;
  }
  return out;
}

// The offset just after the first empty line at or after `from`; npos when there is none.
size_t afterEmptyLine(std::string_view text, size_t from) {
  size_t crlf = text.find("\r\n\r\n", from);
  size_t lf = text.find("\n\n", from);
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::string_view::npos;
  // Whichever separator comes first wins. "\r\n\r\n" holds no "\n\n", so for "H\r\n\r\nB" only
  // crlf is found, at 1, and the result is 5.
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf))
    return crlf + 4;
  return lf + 2;
}

}  // namespace

// WordTables holds references, so the result refers into the session's config and must not outlive
// it.
WordTables sessionTables(const Session& s) {
  const Config& c = s.config;
  return {c.isJunkHash, c.startWordHash, c.inWordHash, c.endWordHash};
}

// Goes through std::function, for callers outside the indexer's inner loop.
void tokenize(std::string_view text, const WordTables& t,
              const std::function<void(size_t, size_t)>& emit) {
  forEachToken(text, t, emit);
}

const std::array<uint8_t, 256>& upperTable() {
  // Filled once, on the first call; the static's initialization runs only once even with several
  // threads.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> out{};
    for (int c = 0; c < 256; ++c) out[static_cast<size_t>(c)] = upper1252(static_cast<uint8_t>(c));
    return out;
  }();
  return table;
}

std::vector<std::string> words(std::string_view text, const WordTables& t) {
  std::vector<std::string> out;
  tokenize(text, t,
           [&](size_t a, size_t b) { out.push_back(upper1252(text.substr(a, b - a + 1))); });
  return out;
}

bool indexable(std::string_view word, const WordTables& t, bool indexNumbers,
               const std::set<std::string, std::less<>>* stop) {
  // Cheapest checks first. Only the first byte is tested against the junk table, and the stop
  // lookup takes the string_view directly through the transparent std::less<>.
  if (word.size() < 2 || word.size() > kMaxWordLength) return false;
  if (!indexNumbers && t.junk[byteAt(word, 0)] == 1) return false;
  if (word[0] == '^') return false;
  return !(stop && stop->count(word));
}

std::string_view cutFooter(std::string_view text, const WordTables& t) {
  size_t end = text.size();
  while (end > 0 && t.start[byteAt(text, end - 1)]) --end;
  if (end > 0) {
    size_t first = end - 1;
    while (first > 0 && !t.inside[byteAt(text, first - 1)]) --first;
    if (startsNoCase(text.substr(first, end - first), "REPL")) {
      size_t nl = text.rfind('\n', first);
      // Keeps the text up to and including the last LF before that word, or nothing when there is
      // no LF before it.
      text = text.substr(0, nl == std::string_view::npos ? 0 : nl + 1);
    }
  }
  // Trailing blank lines are no paragraph break of their own.
  end = text.size();
  while (end > 0 && byteAt(text, end - 1) < '0') --end;
  // Walks back over runs of bytes below '0'. For "Hi\n\n-- \nBob" the run "\n\n-- \n" holds three
  // LFs, so "Hi" is returned.
  size_t k = end;
  while (k > 0) {
    if (byteAt(text, k - 1) >= '0') {
      --k;
      continue;
    }
    int lineFeeds = 0;
    while (k > 0 && byteAt(text, k - 1) < '0') {
      if (text[k - 1] == '\n') ++lineFeeds;
      --k;
    }
    // The k > 0 test keeps a text that begins with such a run from being cut to nothing.
    if (lineFeeds > 1 && k > 0) return text.substr(0, k);
  }
  return text.substr(0, end);
}

std::string_view mailBody(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  std::vector<Line> lines = linesOf(text, 0, 30);
  const Line* header = nullptr;
  bool contentType = false;
  // Stops at the first line that carries any of the three fields. A Message-ID line ahead of
  // Content-Type therefore leaves contentType false.
  for (const Line& l : lines) {
    if (startsNoCase(l.text, "CONTENT-TYPE:")) {
      header = &l;
      contentType = true;
      break;
    }
    if (startsNoCase(l.text, "MESSAGE-ID:") || startsNoCase(l.text, "X-MAILER:")) {
      header = &l;
      break;
    }
  }
  if (!header) return text;
  // 13 is the length of "CONTENT-TYPE:".
  size_t after = header->start + (contentType ? 13 : 0);
  size_t from = npos, to = text.size();
  if (contentType) {
    std::string next40 = upper1252(text.substr(after, 40));
    if (next40.find("TEXT/PLAIN") == npos && next40.find("MULTI") != npos) {
      std::string next161 = upper1252(text.substr(after, 161));
      size_t b = next161.find("BOUNDARY=");
      if (b != npos) {
        // 9 is the length of "BOUNDARY=". The value may be quoted, and it ends at a quote, at a
        // line end or after 40 bytes.
        size_t p = after + b + 9;
        if (p < text.size() && text[p] == '"') ++p;
        size_t q = p;
        while (q < text.size() && q - p < 40 && text[q] != '"' && text[q] != '\r' &&
               text[q] != '\n')
          ++q;
        // Parts start with "--" plus the boundary. The search starts at q, so the boundary=
        // parameter itself is not matched.
        std::string boundary = "--" + std::string(text.substr(p, q - p));
        // The first part whose first 10 lines name plain text is the body.
        size_t part = text.find(boundary, q);
        while (part != npos) {
          size_t partStart = text.find('\n', part);
          if (partStart == npos) break;
          ++partStart;
          size_t nextBoundary = text.find(boundary, partStart);
          bool plain = false;
          for (const Line& l : linesOf(text, partStart, 10))
            if ((nextBoundary == npos || l.start < nextBoundary) &&
                upper1252(l.text).find("TEXT/PLAIN") != npos)
              plain = true;
          if (plain) {
            size_t body = afterEmptyLine(text, partStart);
            // The part's body starts after its own empty line when that lies inside the part;
            // otherwise it starts at the part's first line.
            from = body != npos && (nextBoundary == npos || body < nextBoundary) ? body : partStart;
            to = nextBoundary == npos ? text.size() : nextBoundary;
            break;
          }
          part = nextBoundary;
        }
      }
    }
  }
  // No plain-text part, or no multipart type: the body starts after the first empty line at or
  // after the header line, and there is no body when no empty line follows.
  if (from == npos) {
    from = afterEmptyLine(text, header->start);
    if (from == npos) return {};
  }
  // The marker may stand anywhere before the body. The body then ends at the first line that
  // starts with "begin" in lower case.
  if (upper1252(text.substr(0, from)).find("UUENCODE") != npos) {
    for (const Line& l : linesOf(text, from, SIZE_MAX)) {
      if (l.start >= to) break;
      if (l.text.substr(0, 5) == "begin") {
        to = l.start;
        break;
      }
    }
  }
  return text.substr(from, to > from ? to - from : 0);
}

void BUILDWORDPOSQ1(WordPositions& out, size_t length, const char* text,
                    const std::vector<std::string>& list, const WordTables& t) {
  out.clear();
  std::set<std::string, std::less<>> wanted;
  // Trimmed and upper-cased, so duplicate list entries collapse into one.
  for (const std::string& w : list) wanted.insert(upper1252(trimRight(w)));
  std::string_view s(text, length);
  tokenize(s, t, [&](size_t a, size_t b) {
    if (wanted.count(upper1252(s.substr(a, b - a + 1))))
      out.emplace_back(static_cast<int32_t>(a + 1), static_cast<int32_t>(b + 1));
  });
}

void BUILDWORDPOSQ(WordPositions& out, size_t length, const char* text, std::string_view word,
                   const WordTables& t) {
  // Single-word form of the list search.
  BUILDWORDPOSQ1(out, length, text, {std::string(word)}, t);
}

}  // namespace qv
