// What the forum readers of the binary and table formats share: the cleaning of a message
// text's start and end, the line-break markers of the CompuServe clients' texts, and a
// bounds-checked cursor over the bytes of a binary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::forum {

// Removes every CR, LF, "@b" and "@l" from the end of `text`, then from its start. A mail
// (kind other than 1) whose first characters look like an Internet header line loses its
// header block as well.
std::string StripChar(uint8_t kind, std::string text);

// The text of a CompuServe client's message: at most 63998 characters, trailing blanks
// removed, the "@l" and "@b" line-break markers and bare LF line ends turned into CR LF, then
// StripChar with the message kind (1 forum, 2 mail).
std::string ConvertCimText(uint8_t kind, std::string_view bytes);

// Text without a leading "CIS:" (any letter case).
std::string withoutCisPrefix(std::string_view name);

// Reads little-endian numbers and length-prefixed strings from a byte range. A read past the
// end sets failed() and gives zeros and empty strings from then on.
class ByteCursor {
 public:
  ByteCursor(std::string_view bytes, size_t at = 0) : bytes_(bytes), at_(at) {}

  bool failed() const { return failed_; }
  size_t position() const { return at_; }
  size_t remaining() const { return failed_ || at_ >= bytes_.size() ? 0 : bytes_.size() - at_; }

  void skip(size_t n);
  uint8_t byte();
  uint16_t u16();
  uint32_t u32();
  // One length byte L and L bytes, of which at most `keep` are returned.
  std::string string(size_t keep);
  // `n` bytes as they are.
  std::string_view take(size_t n);
  // The rest of the bytes.
  std::string_view rest();

 private:
  bool need(size_t n);

  std::string_view bytes_;
  size_t at_;
  bool failed_ = false;
};

}  // namespace qv::forum

namespace qv::forum {

// The day number of a date stored as day, month and year bytes; 0 when they make no date.
int32_t checkedDate(int year, int month, int day);
// The time of hours, minutes and seconds; 0 when they make no time of day.
int32_t checkedTime(int hours, int minutes, int seconds);

}  // namespace qv::forum

#include <vector>

#include "import/reader_api.h"

namespace qv::forum {

struct MailReceiver {
  std::string name;
  std::string address;
  std::string kind;  // "TO", "CC", "BC"
};

// Quotes around a name dropped, a name that only repeats the address cleared, the address
// cleaned.
void cleanMailPerson(std::string& name, std::string& address);

// Posts a mail of the CompuServe clients by its receivers: a received mail once, to the owner
// (further receivers go to the temporary receiver list, with their own kind or, with
// `receivedAsCopies`, as "CC"); a sent mail once per receiver, each further one under the next
// number of the run counter. A sent mail without receivers is skipped. False when a write
// failed.
bool postByReceivers(ReadSink& sink, NHR nhr, const std::vector<MailReceiver>& list,
                     const std::string& text, bool receivedAsCopies);

}  // namespace qv::forum
