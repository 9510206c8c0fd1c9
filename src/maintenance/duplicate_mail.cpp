// Duplicate mail candidates and their marking.
#include "maintenance/duplicate_mail.h"

#include <algorithm>
#include <tuple>

namespace qv {

namespace {

constexpr int32_t kMinute = 6000;
constexpr size_t kMaxLengthDifference = 20;

// Trailing white space, line ends included: one source ends a text with an empty line where
// another does not.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\r' || s.back() == '\n' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

int32_t roundToMinute(int32_t time) {
  if (time <= 0) return time;
  // The stored form counts from 1, so the minute starts at a multiple of 6000 plus one.
  const int32_t hundredths = time - 1;
  return hundredths - hundredths % kMinute + 1;
}

bool duplicateTexts(std::string_view a, std::string_view b) {
  a = trimBlanks(a);
  b = trimBlanks(b);
  if (a.size() > b.size()) std::swap(a, b);
  return b.size() - a.size() < kMaxLengthDifference && b.substr(0, a.size()) == a;
}

void DuplicateMail::see(const DuplicateCandidate& mail,
                        const std::function<std::string(uint32_t)>& textStart) {
  if (havePrev_ && mail.subject == prev_.subject && mail.date == prev_.date &&
      mail.time == prev_.time) {
    if (!prevListed_) {
      list_.push_back(prev_);
      list_.back().textStart = textStart(prev_.id);
      prevListed_ = true;
    }
    list_.push_back(mail);
    list_.back().textStart = textStart(mail.id);
    return;
  }
  prev_ = mail;
  havePrev_ = true;
  prevListed_ = false;
}

size_t DuplicateMail::mark(const std::function<std::string(uint32_t)>& text) {
  auto sortKey = [](const DuplicateCandidate& c) {
    return std::tie(c.subject, c.date, c.time, c.from, c.to, c.textStart);
  };
  std::stable_sort(list_.begin(), list_.end(),
                   [&](const DuplicateCandidate& a, const DuplicateCandidate& b) {
                     return sortKey(a) < sortKey(b);
                   });
  marked_ = 0;
  const DuplicateCandidate* prev = nullptr;
  std::string prevText;
  for (DuplicateCandidate& c : list_) {
    // A copy already marked for deletion is never the one kept.
    if (c.status == 2) continue;
    if (!prev || sortKey(*prev) != sortKey(c)) {
      prev = &c;
      prevText = text(c.id);
      continue;
    }
    std::string own = text(c.id);
    if (duplicateTexts(prevText, own)) {
      // A Keep copy is never marked; the copy before it stays the one compared with.
      if (c.status != 1) {
        c.duplicate = true;
        ++marked_;
      }
    } else {
      prev = &c;
      prevText = std::move(own);
    }
  }
  return marked_;
}

}  // namespace qv
