// A page of an in-memory list of message numbers (a key word's postings, the search result
// set, a topic's messages), moved the way the browse-list binding moves its pages over a key:
// page moves keep the selected line and, at either end, select the first or the last line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class NumberPager {
 public:
  // `numbers` must outlive the pager; it may change between moves (refresh() then clamps).
  NumberPager(const std::vector<uint32_t>& numbers, int pageSize)
      : n_(numbers), page_(static_cast<size_t>(std::max(1, pageSize))) {}

  void setPageSize(int pageSize) { page_ = static_cast<size_t>(std::max(1, pageSize)); }

  void first() { show(0, 0); }
  void last() { show(maxTop(), static_cast<int>(page_) - 1); }
  void pageDown() {
    if (top_ >= maxTop()) show(top_, static_cast<int>(page_) - 1);
    else show(std::min(top_ + page_, maxTop()), sel_);
  }
  void pageUp() {
    if (top_ == 0) show(0, 0);
    else show(top_ > page_ ? top_ - page_ : 0, sel_);
  }
  void nextRecord() {
    if (sel_ + 1 < static_cast<int>(count())) show(top_, sel_ + 1);
    else if (top_ + count() < n_.size()) show(top_ + 1, sel_);
  }
  void previousRecord() {
    if (sel_ > 0) show(top_, sel_ - 1);
    else if (top_ > 0) show(top_ - 1, 0);
  }
  // Entry `at` on the page, as near the top as the end of the list allows, and selected.
  void showEntry(size_t at) {
    const size_t top = std::min(at, maxTop());
    show(top, static_cast<int>(at - std::min(at, top)));
  }
  void select(int row) {
    if (row >= 0 && row < static_cast<int>(count())) sel_ = row;
  }
  // Keeps the place after the list changed.
  void refresh() { show(top_, sel_); }

  size_t top() const { return top_; }
  int selected() const { return count() ? sel_ : -1; }
  size_t count() const { return std::min(page_, n_.size() - std::min(top_, n_.size())); }
  uint32_t number(size_t row) const { return n_[top_ + row]; }

 private:
  size_t maxTop() const { return n_.size() > page_ ? n_.size() - page_ : 0; }
  void show(size_t top, int sel) {
    top_ = std::min(top, n_.size());
    sel_ = std::clamp(sel, 0, std::max(0, static_cast<int>(count()) - 1));
  }

  const std::vector<uint32_t>& n_;
  size_t page_;
  size_t top_ = 0;
  int sel_ = 0;
};

}  // namespace qv
