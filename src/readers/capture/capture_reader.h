// Readers of the plain-text capture files of the CompuServe offline readers: TAPCIS 5.x and
// 6.x, AUTOSIG, OzCIS, OzWin I and II (header lines "#:", "Sb:", "Fm:", "To:" or "Date:",
// "From:", "Subj:") and the NavCIS Save format (labelled "Subject:", "From:", "To:" lines).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "import/format_numbers.h"
#include "import/reader_api.h"
#include "readers/internet/line_list.h"

namespace qv::capture {

// Widest source line read (the rest of a longer line is dropped), and how many 400-character
// entries of it are kept.
inline constexpr size_t kSourceLineWidth = 64000;
inline constexpr size_t kEntriesPerLine = 3;
// The line window: the line entries one call of the reader works through. A call ends after the
// message that fills it (or after the lines before the first message that fill it).
inline constexpr size_t kWindowEntries = 2500;
// Line entries one message keeps. A message may reach beyond the window, so that its text is
// stored whole up to the text limit; further entries of a longer message are dropped, since its
// stored text is far shorter and hostile input must not fill the memory.
inline constexpr size_t kMessageEntries = 25000;

// DOS code page 850 to Windows code page 1252; the box-drawing characters and the few that
// 1252 lacks become blanks, 242 (a double low line) becomes "=".
std::string cp850To1252(std::string_view line);

// Cuts a source line into at most `maxEntries` entries of 400 characters (with three, 1000
// characters give 400, 400 and 200; the rest of a longer line is dropped). All but the last are
// marked as split; an empty line gives one empty entry.
void addSourceLine(LineList& lines, std::string_view line, size_t maxEntries = kEntriesPerLine);

// Reads a text file line by line (LF or CR LF; lines cut at 64000 characters), keeping the
// byte position reached.
class SourceLines {
 public:
  bool open(const std::string& path);
  // False at the end of the file or on a read error.
  bool next(std::string& line);
  uint64_t position() const { return position_; }

 private:
  std::ifstream in_;
  uint64_t position_ = 0;
  bool failed_ = true;
};

// The message kind of a capture file of `format`: 1 forum, 2 mail, 0 not recognised.
// `mailRun` is the target database type the TAPCIS and AUTOSIG files take their kind from.
uint8_t captureFileKind(uint8_t format, const std::string& path, bool mailRun);

// One message of a capture file: its line entries and the reading of its header lines into
// the temporary import record, by the rules of its format.
class CaptureMessage {
 public:
  CaptureMessage(ReadSink& sink, uint8_t format) : sink_(sink), format_(format) {}

  void clear();
  // Adds a source line: at most three entries, or as many as it needs when `unlimited`. A
  // message full at kMessageEntries entries takes no further lines; a line that does not fit
  // whole keeps the entries that fit.
  void addLine(std::string_view line, bool unlimited = false);
  size_t lineCount() const { return lineStarts_.size(); }
  size_t entryCount() const { return lines_.size(); }
  // The first entry of source line `n` (1-based), empty beyond the message.
  std::string_view line(size_t n) const;
  // The whole source line `n`, its entries joined.
  std::string fullLine(size_t n) const;

  // Reads the header of a message of `kind` (1 forum, 2 mail) and offers it to the run: false
  // when the message is not taken (wrong kind for the run, header lines missing, refused by
  // the target lookup, already imported). `firstText` receives the first text line.
  bool read(uint8_t kind, NHR& nhr, size_t& firstText);
  // The stored text from source line `first` on: leading blank lines skipped, a mail's
  // Internet header block dropped, the lines joined.
  std::string text(size_t first, bool mail) const;

  // The chosen forum database's name, for the formats whose files do not name the forum.
  std::string forumName;

 private:
  bool forumMessage(NHR& nhr, size_t& firstText);
  bool mailMessage(NHR& nhr, size_t& firstText);
  bool navForumMessage(NHR& nhr, size_t& firstText);
  bool navMailMessage(NHR& nhr, size_t& firstText);
  void setOwnerAsSender(NHR& nhr);
  void setOwnerAsReceiver(NHR& nhr);
  bool blankLine(size_t n) const;
  // The date of the second header line, by the format's rule; `end` receives the position of
  // the date's last character.
  int32_t headerLineDate(std::string_view line, size_t* end = nullptr) const;
  // TAPCIS 5.x and GoldenCompass end header lines with "@b".
  bool atMarkers() const {
    return format_ == source_format::kTapcis5 || format_ == source_format::kGoldenCompass;
  }

  ReadSink& sink_;
  uint8_t format_;
  LineList lines_;
  std::vector<size_t> lineStarts_;  // entry index (1-based) of each source line
};

// The reader of one capture text file (every format above but GoldenCompass).
class CaptureReader : public Reader {
 public:
  CaptureReader(ReadSink& sink, uint8_t format, std::string path);

  uint8_t step(uint8_t& status, double& position) override;
  uint8_t fileKind() override;

 private:
  bool converts() const;
  bool isStartLine(std::string_view line) const;
  enum class Next : uint8_t { kMessage, kNone, kWindowFull };
  // Collects the lines of the next message: kNone when the file holds no further message,
  // kWindowFull when a window of lines before the first message was passed without finding it.
  Next nextMessage();
  void handleMessage();

  ReadSink& sink_;
  uint8_t format_;
  std::string path_;
  SourceLines source_;
  uint8_t kind_ = 0;  // 1 forum, 2 mail
  bool kindKnown_ = false;
  CaptureMessage message_;
  std::string pending_;  // the first line of the next message, read ahead
  bool havePending_ = false;
  std::string lookahead_;  // NavCIS: a line read to test the start pair
  bool haveLookahead_ = false;
  bool exhausted_ = false;
  size_t callEntries_ = 0;  // line entries of the window worked through in this call
  bool failed_ = false;     // a temporary record could not be written: the run aborts
};

}  // namespace qv::capture
