// The page over an in-memory list of message numbers moves as pages over a key move.
#include <gtest/gtest.h>

#include <numeric>

#include "browse/number_pager.h"

namespace qv {
namespace {

TEST(NumberPager, PageMovesKeepTheLineAndTheEndsSelectTheFirstOrLastLine) {
  std::vector<uint32_t> n(25);
  std::iota(n.begin(), n.end(), 100u);
  NumberPager p(n, 10);
  auto at = [&] { return std::make_pair(p.top(), p.selected()); };
  using Place = std::pair<size_t, int>;

  p.first();
  EXPECT_EQ(at(), Place(0, 0));
  p.select(3);
  p.pageDown();
  EXPECT_EQ(at(), Place(10, 3));
  p.pageDown();  // the last full page
  EXPECT_EQ(at(), Place(15, 3));
  EXPECT_EQ(p.number(3), 118u);
  p.pageDown();  // at the end: the last line
  EXPECT_EQ(at(), Place(15, 9));
  p.nextRecord();  // nothing after the last entry
  EXPECT_EQ(at(), Place(15, 9));
  p.select(4);
  p.pageUp();
  EXPECT_EQ(at(), Place(5, 4));
  p.pageUp();
  EXPECT_EQ(at(), Place(0, 4));
  p.pageUp();  // at the top: the first line
  EXPECT_EQ(at(), Place(0, 0));
  p.previousRecord();
  EXPECT_EQ(at(), Place(0, 0));
  p.select(9);
  p.nextRecord();  // the page scrolls by one
  EXPECT_EQ(at(), Place(1, 9));
  p.last();
  EXPECT_EQ(at(), Place(15, 9));
  p.showEntry(2);
  EXPECT_EQ(at(), Place(2, 0));
  p.showEntry(24);
  EXPECT_EQ(at(), Place(15, 9));

  n.resize(12);  // entries gone: the place is clamped
  p.refresh();
  EXPECT_EQ(p.count(), 0u);
  EXPECT_EQ(p.selected(), -1);
  p.last();
  EXPECT_EQ(at(), Place(2, 9));

  std::vector<uint32_t> few{7, 8, 9};
  NumberPager short_(few, 10);
  short_.pageDown();
  EXPECT_EQ(short_.selected(), 2);
  EXPECT_EQ(short_.count(), 3u);
  std::vector<uint32_t> none;
  NumberPager empty(none, 10);
  empty.last();
  EXPECT_EQ(empty.selected(), -1);
}

}  // namespace
}  // namespace qv
