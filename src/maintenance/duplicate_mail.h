// Duplicate mail: the rounding of mail times to the minute, the candidate list of mails that
// share subject, date and time, and the marking of all but one copy of each duplicate set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

// A time (hundredths of a second since midnight plus one) at the start of its minute; 0 (no
// time) stays 0.
int32_t roundToMinute(int32_t time);

// Whether two mail texts are copies of one mail: without trailing blanks and line ends, the
// shorter equals the beginning of the longer, and their lengths differ by fewer than 20
// characters.
bool duplicateTexts(std::string_view a, std::string_view b);

struct DuplicateCandidate {
  uint32_t id = 0;
  std::string subject;  // upper case, 50 characters at most, no trailing blanks
  int32_t date = 0;
  int32_t time = 0;
  uint32_t from = 0;
  uint32_t to = 0;
  uint8_t status = 0;
  std::string textStart;  // the first 30 characters of the text
  bool duplicate = false;
};

class DuplicateMail {
 public:
  // The walk over the mails in subject order: call with each mail in turn. A mail that has
  // the same subject (letter case ignored), date and time as the one before joins the
  // candidates, the one before too (once). `textStart` is asked only for candidates.
  void see(const DuplicateCandidate& mail, const std::function<std::string(uint32_t)>& textStart);

  // Sorts the candidates and marks the duplicates; `text` reads a mail's full text. An entry
  // already Delete is never the copy kept; the caller leaves Keep mails unchanged.
  // Returns the number of entries marked.
  size_t mark(const std::function<std::string(uint32_t)>& text);

  const std::vector<DuplicateCandidate>& candidates() const { return list_; }
  size_t marked() const { return marked_; }

 private:
  std::vector<DuplicateCandidate> list_;
  DuplicateCandidate prev_;
  bool havePrev_ = false;
  bool prevListed_ = false;
  size_t marked_ = 0;
};

}  // namespace qv
