// The headless runtime's timers and the layout of banded reports into pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/headless_runtime.h"
#include "runtime/report.h"

namespace qv {
namespace {

TEST(HeadlessTimers, FireInStartOrderUntilStopped) {
  HeadlessRuntime rt;
  std::vector<std::string> ticks;
  int a = rt.startTimer(500, [&] { ticks.push_back("a"); });
  int b = rt.startTimer(100, [&] { ticks.push_back("b"); });
  EXPECT_NE(a, b);
  EXPECT_EQ(rt.timerInterval(b), 100);
  EXPECT_TRUE(ticks.empty());  // nothing fires by itself

  EXPECT_EQ(rt.runTimers(), 2);
  EXPECT_EQ(rt.runTimers(), 2);
  EXPECT_EQ(ticks, (std::vector<std::string>{"a", "b", "a", "b"}));

  rt.stopTimer(a);
  rt.stopTimer(a);    // twice: no effect
  rt.stopTimer(999);  // unknown: no effect
  ticks.clear();
  EXPECT_EQ(rt.runTimers(), 1);
  EXPECT_EQ(ticks, std::vector<std::string>{"b"});
  EXPECT_EQ(rt.timerInterval(a), -1);

  // Ids are not reused after a stop.
  int c = rt.startTimer(10, [] {});
  EXPECT_GT(c, b);
}

TEST(HeadlessTimers, TickMayStopTimersAndStartNewOnes) {
  HeadlessRuntime rt;
  std::vector<std::string> ticks;
  int second = 0;
  int first = 0;
  first = rt.startTimer(1, [&] {
    ticks.push_back("first");
    rt.stopTimer(first);   // its own timer
    rt.stopTimer(second);  // a later one, which must then not fire this round
    rt.startTimer(1, [&] { ticks.push_back("new"); });
  });
  second = rt.startTimer(1, [&] { ticks.push_back("second"); });

  EXPECT_EQ(rt.runTimers(), 1);
  EXPECT_EQ(ticks, std::vector<std::string>{"first"});
  EXPECT_EQ(rt.runTimers(), 1);
  EXPECT_EQ(ticks, (std::vector<std::string>{"first", "new"}));
  EXPECT_EQ(rt.runningTimers(), 1u);
}

Report twoGroupReport() {
  Report r;
  r.title = "Folders";
  r.pageHeader = {"Quorvane report {page}/{pages}", "----"};
  r.groups = {{"Group A", {"a1", "a2", "a3"}, "3 in A"}, {"Group B", {"b1", "b2"}, ""}};
  r.pageFooter = "- {page} -";
  return r;
}

TEST(ReportLayout, RepeatsHeaderAndFooterOnEveryPageAndKeepsGroupHeaderWithItsLines) {
  // 8 lines a page: 2 header lines, 5 body lines, the footer.
  // Body: Folders, Group A, a1, a2, a3 | 3 in A, Group B, b1, b2.
  const auto pages = layoutReport(twoGroupReport(), 8);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"Quorvane report 1/2", "----", "Folders", "Group A",
                                                "a1", "a2", "a3", "- 1 -"}));
  EXPECT_EQ(pages[1], (std::vector<std::string>{"Quorvane report 2/2", "----", "3 in A", "Group B",
                                                "b1", "b2", "", "- 2 -"}));

  // One line fewer: "Group B" would be the last body line of page 1 were it not moved on.
  auto r = twoGroupReport();
  r.groups[0].footer.clear();
  r.groups[0].details.pop_back();         // body: Folders, Group A, a1, a2, [Group B moves], b1, b2
  const auto moved = layoutReport(r, 7);  // 4 body lines
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0], (std::vector<std::string>{"Quorvane report 1/2", "----", "Folders", "Group A",
                                                "a1", "a2", "- 1 -"}));
  EXPECT_EQ(moved[1][2], "Group B");
  EXPECT_EQ(moved[1][3], "b1");
}

TEST(ReportLayout, EmptyReportAndTooShortPages) {
  Report empty;
  const auto one = layoutReport(empty, 5);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (std::vector<std::string>{"", "", "", "", "Page 1 of 1"}));

  // A page shorter than its header and footer still makes progress, every page the same height.
  const auto tight = layoutReport(twoGroupReport(), 1);
  ASSERT_GT(tight.size(), 1u);
  for (const auto& page : tight) {
    ASSERT_EQ(page.size(), 5u);
    EXPECT_EQ(page[1], "----");
  }
  EXPECT_EQ(tight.back().back(), "- " + std::to_string(tight.size()) + " -");
}

TEST(HeadlessPrint, KeepsThePagesOfEachReport) {
  HeadlessRuntime rt;
  rt.setPageLines(8);
  EXPECT_TRUE(rt.printReport(twoGroupReport()));
  Report small;
  small.groups = {{"", {"x"}, ""}};
  EXPECT_TRUE(rt.printReport(small));
  ASSERT_EQ(rt.printed().size(), 2u);
  EXPECT_EQ(rt.printed()[0].size(), 2u);
  ASSERT_EQ(rt.printed()[1].size(), 1u);
  EXPECT_EQ(rt.printed()[1][0].front(), "x");
  EXPECT_EQ(rt.printed()[1][0].back(), "Page 1 of 1");
}

}  // namespace
}  // namespace qv
