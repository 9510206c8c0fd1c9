// Cutting GoldenCompass files into messages and undoing the markers of their text lines.
#include "readers/capture/golden_compass_reader.h"

#include <memory>

namespace qv::capture {

namespace {

// Lines end with CR LF; a lone LF stays in the line, where the markers below cut it.
const LineRules kRules{false, false, false};

// True when s ends with suffix; an empty suffix always matches.
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Splits one stored line into text lines. A leading "@l" and a closing "@b" or "@l" are dropped
// first, then each marker cuts, so "ab@b\ncd" gives "ab" and "cd"; an empty line gives one empty
// line.
std::vector<std::string> goldenTextLines(std::string_view line) {
  if (line.empty()) return {std::string()};
  if (line.substr(0, 2) == "@l") line.remove_prefix(2);
  // Only lines of three or more characters lose a closing marker, so a line left as "@b" keeps it
  // as text.
  if (line.size() >= 3) {
    if (endsWith(line, "@b") || endsWith(line, "@l"))
      line.remove_suffix(2);
    else if (endsWith(line, "@b\n"))
      line.remove_suffix(3);
  }
  // Longer markers are tried first, so "@b\n@l" is not cut as "@b\n" with "@l" left over to start
  // the next line.
  static constexpr std::string_view kMarkers[] = {"@b\n@l", "@b\r\n", "@l\r\n",
                                                  "@b\n",   "\n@l",   "\n"};
  std::vector<std::string> out;
  size_t from = 0;
  size_t i = 0;
  while (i < line.size()) {
    std::string_view marker;
    for (std::string_view m : kMarkers) {
      if (line.substr(i, m.size()) == m) {
        marker = m;
        break;
      }
    }
    if (marker.empty()) {
      ++i;
      continue;
    }
    out.emplace_back(line.substr(from, i - from));
    // At the very start of the line this marker stands for two line ends.
    if (i == 0 && marker.size() == 5) out.emplace_back();
    i += marker.size();
    from = i;
  }
  out.emplace_back(line.substr(from));
  return out;
}

GoldenCompassReader::GoldenCompassReader(ReadSink& sink, std::string path)
    : ReaderFrame(sink, std::move(path), source_format::kGoldenCompass, false),
      message_(sink, source_format::kGoldenCompass) {}

void GoldenCompassReader::startFile() {
  // The run's target type sets the kind for the whole file: mail gives 2, anything else forum 1.
  kind_ = sink().settings().mail ? 2 : 1;
  message_.forumName = sink().databaseName(sink().settings().forumDatabase);
  started_ = false;
}

// True when fewer than three bytes remain (the file position counts from 1) or the window is at
// its end.
bool GoldenCompassReader::nearEnd() {
  return window().fileSize() - (window().filePosition() - 1) < 3 || window().atEnd();
}

// Returns false only when the file is used up. A skipped message still returns true, so the caller
// goes on.
bool GoldenCompassReader::readMessage() {
  if (!started_) {
    // Lines before the first message are no part of any.
    while (!window().atEnd() && !window().startsWith("#:")) skipLine(kRules);
    started_ = true;
  }
  if (nearEnd()) return false;
  message_.clear();
  bool cutShort = false;
  for (;;) {
    LineList one;
    LineRead r = readLine(one, kRules);
    std::string full;
    for (size_t e = 1; e <= one.size(); ++e) full += one.line(e);
    // The entries of one source line are joined again and added unlimited, so a long line stays
    // whole.
    message_.addLine(full, true);
    // A line without a normal break ends the message; if the window failed, the message is counted
    // as skipped.
    if (r.end != LineEnd::kBreak) {
      cutShort = window().failed();
      break;
    }
    if (nearEnd() || window().startsWith("#:")) break;
  }
  NHR nhr{};
  size_t firstText = 0;
  if (cutShort || !message_.read(kind_, nhr, firstText)) {
    sink().countSkipped();
    return true;
  }
  return sink().writeMessage(nhr, messageText(firstText, kind_ == 2));
}

// Each text line is cut at its markers into a fresh message, so text() works on plain lines
// numbered from 1.
std::string GoldenCompassReader::messageText(size_t first, bool mail) {
  CaptureMessage text(sink(), source_format::kGoldenCompass);
  for (size_t n = first; n <= message_.lineCount(); ++n)
    for (const std::string& l : goldenTextLines(message_.fullLine(n))) text.addLine(l, true);
  return text.text(1, mail);
}

}  // namespace qv::capture
