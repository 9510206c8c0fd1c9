// Body decoding of Internet messages: multipart bodies, text/enriched, and joining the kept
// lines into the stored message text.
#include "readers/internet/mime.h"

#include "readers/internet/html_to_text.h"
#include "storage/records.h"
#include "storage/text.h"

namespace qv {

namespace {

// Columns 13-35 of an upper-cased Content-Type line, where the part's type is looked for.
std::string_view typeWindow(std::string_view upperLine) {
  // Lines of 12 characters or fewer have no window. "CONTENT-TYPE" is 12 characters long, so the
  // window starts right after the field name and holds at most 23 characters, fewer when the line
  // ends sooner.
  if (upperLine.size() <= 12) return {};
  return upperLine.substr(12, 23);
}

}  // namespace

// ASCII capitals and the code points 0xC0-0xDE (except 0xD7) gain 32, so 'A' (0x41) becomes 0x61.
// 0x8A, 0x8C and 0x8E gain 16, and 0x9F maps to 0xFF. Every other byte is copied unchanged.
std::string lowerText(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    uint8_t c = static_cast<uint8_t>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      c = static_cast<uint8_t>(c + 32);
    } else if (c == 0x8A || c == 0x8C || c == 0x8E) {
      c = static_cast<uint8_t>(c + 16);
    } else if (c == 0x9F) {
      c = 0xFF;
    }
    ch = static_cast<char>(c);
  }
  return out;
}

// The loop bound pos + 10 <= size means at least one character must follow "BOUNDARY=". The match
// position comes from the upper-cased copy, but the value is cut from the original line, so the
// boundary keeps its letter case.
uint8_t FindBoundary(std::string_view line, size_t start, std::string& boundary) {
  if (line.size() < 10 || start < 1) return 1;
  std::string upper = upper1252(line);
  size_t at = std::string::npos;
  for (size_t pos = start - 1; pos + 10 <= line.size(); ++pos) {
    if (std::string_view(upper).substr(pos, 9) == "BOUNDARY=") {
      at = pos;
      break;
    }
  }
  if (at == std::string::npos) return 1;
  std::string_view value = trimRight(line.substr(at + 9));
  if (!value.empty() && value.front() == '"') {
    // A quoted value ends at its closing quote; parameters may follow it on the same line.
    value.remove_prefix(1);
    size_t close = value.find('"');
    if (close != std::string_view::npos) value = value.substr(0, close);
  } else {
    // An unquoted value ends at the first ';', space or tab, so "boundary=abc;charset=x" gives
    // "abc".
    size_t end = value.find_first_of("; \t");
    if (end != std::string_view::npos) value = value.substr(0, end);
  }
  while (value.size() > 2 && (value.back() == '"' || value.back() == ';')) value.remove_suffix(1);
  if (value.empty()) return 1;
  boundary.assign(value.substr(0, kMaxBoundaryLength));
  return 0;
}

// The loop stops adding once out reaches kMaxTextLength. A '<' with no closing '>' ends the text
// there. For example, "<bold>Hi</bold><<x" becomes "Hi<x".
void EnrichedToText(std::string& text) {
  std::string out;
  bool inParam = false;
  for (size_t i = 0; i < text.size() && out.size() < kMaxTextLength; ++i) {
    char c = text[i];
    if (c != '<') {
      if (!inParam) out += c;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '<') {
      if (!inParam) out += '<';
      ++i;
      continue;
    }
    size_t close = text.find('>', i + 1);
    std::string_view command = std::string_view(text).substr(
        i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    std::string name = upper1252(command);
    // While inside a parameter, both "<param>" and "</param>" end it. Everything between them,
    // commands and text alike, is dropped.
    if (inParam) {
      std::string_view bare = name;
      if (bare.starts_with('/')) bare.remove_prefix(1);
      if (bare.starts_with("PARAM")) inParam = false;
    } else if (name.starts_with("PARAM")) {
      inParam = true;
    }
    if (close == std::string::npos) break;
    i = close;
  }
  text = std::move(out);
}

bool holdsBoundary(std::string_view line, std::string_view boundary) {
  if (boundary.empty() || line.size() < boundary.size()) return false;
  if (line.size() == boundary.size()) return equalsNoCase(line, boundary);
  // A longer line matches when it contains the boundary anywhere, case ignored, so "--abc--" holds
  // "abc".
  return upper1252(line).find(upper1252(boundary)) != std::string::npos;
}

void MimeBody::reset() {
  contentClass_ = kPlainText;
  boundary_.clear();
  expectingBoundary_ = false;
  insidePart_ = false;
  partAccepted_ = false;
}

void MimeBody::setBoundary(std::string_view value) {
  boundary_.assign(value.substr(0, kMaxBoundaryLength));
}

// Lines before the first boundary are kept because removing starts false. Each boundary line, each
// part-header line and the blank line ending a header are all removed. The body of a non-text part
// is removed because removing stays set. A text/plain or text/html header clears removing, so that
// part's body is kept. The next boundary then sets done, and every later line is dropped.
uint8_t MimeBody::FilterParts(LineList& lines, size_t first) {
  bool inPartHeader = false;
  bool textChosen = false;
  bool htmlChosen = false;
  bool removing = false;
  bool done = false;
  bool nestedPending = false;
  // The condition i >= 1 makes a first of 0 mark nothing.
  for (size_t i = first; i >= 1 && i <= lines.size(); ++i) {
    if (done) {
      lines.markRemoved(i);
      continue;
    }
    if (inPartHeader) {
      std::string text = lines.line(i);
      lines.markRemoved(i);
      if (isBlankLine(text)) {
        inPartHeader = false;
        nestedPending = false;
        continue;
      }
      std::string upper = upper1252(text);
      if (upper.starts_with("CONTENT-TYPE")) {
        std::string_view window = typeWindow(upper);
        size_t alternative = window.find("MULTIPART/ALTERNATIVE");
        size_t related = window.find("MULTIPART/RELATED");
        if (window.find("TEXT/PLAIN") != std::string_view::npos) {
          textChosen = true;
          htmlChosen = false;
          removing = false;
        } else if (window.find("TEXT/HTML") != std::string_view::npos) {
          textChosen = true;
          htmlChosen = true;
          removing = false;
        } else if (alternative != std::string_view::npos || related != std::string_view::npos) {
          // The boundary parameter is looked for after the type name (column numbers from 1).
          size_t after =
              alternative != std::string_view::npos ? 12 + alternative + 21 : 12 + related + 17;
          std::string nested;
          if (FindBoundary(text, after + 1, nested) == 0) {
            boundary_ = nested;
            nestedPending = false;
          } else {
            nestedPending = true;
          }
        }
      } else if (nestedPending && text.size() > 9) {
        std::string nested;
        if (FindBoundary(text, 1, nested) == 0) {
          boundary_ = nested;
          nestedPending = false;
        }
      }
      continue;
    }
    if (holdsBoundary(lines.line(i), boundary_)) {
      if (textChosen) {
        done = true;
      } else {
        inPartHeader = true;
        removing = true;
      }
      lines.markRemoved(i);
      continue;
    }
    if (removing) lines.markRemoved(i);
  }
  return htmlChosen ? 1 : 0;
}

uint8_t MimeBody::FilterPartLine(std::string_view line) {
  if (expectingBoundary_) {
    std::string nested;
    if (upper1252(line).find("BOUNDARY=") == std::string::npos ||
        FindBoundary(line, 1, nested) != 0)
      return 0;
    boundary_ = nested;
    expectingBoundary_ = false;
    insidePart_ = false;
    return 2;
  }
  // Boundary lines must be longer than 9 characters. The first boundary opens a part. A second
  // boundary while still inside a part means the accepted part has ended.
  if (line.size() > 9 && holdsBoundary(line, boundary_)) {
    if (insidePart_) return 3;
    insidePart_ = true;
    return 1;
  }
  // The preamble, and every line after a text part's Content-Type, is kept. So are header lines
  // other than Content-Type.
  if (!insidePart_ || partAccepted_) return 1;
  std::string upper = upper1252(line);
  if (!upper.starts_with("CONTENT-TYPE")) return 1;
  std::string_view window = typeWindow(upper);
  if (window.find("TEXT/PLAIN") != std::string_view::npos ||
      window.find("TEXT/HTML") != std::string_view::npos) {
    partAccepted_ = true;
    return 1;
  }
  if (window.find("MULTIPART/ALTERNATIVE") != std::string_view::npos ||
      window.find("MULTIPART/RELATED") != std::string_view::npos) {
    // The nested boundary often stands on this very line; waiting for a later line holding
    // "BOUNDARY=" would then drop the whole rest of the body.
    std::string nested;
    if (upper.find("BOUNDARY=") != std::string::npos && FindBoundary(line, 1, nested) == 0) {
      boundary_ = nested;
      insidePart_ = false;
      return 2;
    }
    expectingBoundary_ = true;
  }
  // Content-Type lines of other types (attachments, images) are dropped one line at a time.
  // Nothing here drops the body of such a part.
  return 0;
}

std::string MimeBody::BuildBody(const LineList& lines, uint8_t contentClass, size_t first,
                                size_t last) const {
  std::string text;
  if (last > lines.size()) last = lines.size();
  if (format_ == source_format::kAol || format_ == source_format::kCompuServe2000) {
    // This loop adds no line breaks. Each line is cut to the room left, so the text never exceeds
    // kMaxTextLength before AolHtmlToText runs.
    for (size_t i = first; i >= 1 && i <= last && text.size() < kMaxTextLength; ++i) {
      if (lines.isRemoved(i)) continue;
      text += std::string_view(lines.line(i)).substr(0, kMaxTextLength - text.size());
    }
    AolHtmlToText(text);
    return text;
  }
  // kCut keeps room for the final CR LF. For example, with text at 63990 and a 20-character line,
  // 63990 + 20 + 2 >= 64000, so only 8 characters are added plus CR LF, giving exactly 64000.
  constexpr size_t kCut = kMaxTextLength - 2;
  for (size_t i = first; i >= 1 && i <= last; ++i) {
    if (lines.isRemoved(i)) continue;
    const std::string& line = lines.line(i);
    if (text.size() + line.size() + 2 >= kMaxTextLength) {
      if (text.size() < kCut) {
        text += std::string_view(line).substr(0, kCut - text.size());
        text += "\r\n";
      }
      break;
    }
    text += line;
    // A split entry continues on the next one, the first line of the body included.
    if (!lines.isSplit(i)) text += "\r\n";
  }
  if (contentClass == kHtmlText) {
    HtmlToText(text);
  } else if (contentClass == kEnrichedText) {
    EnrichedToText(text);
  } else if (upper1252(std::string_view(text).substr(0, 8)).find("HTML") != std::string::npos) {
    HtmlToText(text);
  }
  return text;
}

}  // namespace qv
