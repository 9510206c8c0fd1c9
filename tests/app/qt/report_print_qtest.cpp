// The Qt runtime prints a report to a PDF file without a dialog, and runs its timers on the event
// loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPrinter>
#include <cstdio>
#include <filesystem>

#include "app/qt/qt_runtime.h"
#include "runtime/report.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

class QtRuntimeServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
  }
};

TEST_F(QtRuntimeServicesTest, PrintsAManyPageReportToPdf) {
  test::TempDir dir;
  const std::string path = dir / "report.pdf";
  Report r;
  r.title = "Folders";
  r.pageHeader = {"Quorvane \xe9t\xe9 {page}"};  // code page 1252 text
  ReportGroup g{"Group A", {}, "end of A"};
  for (int i = 0; i < 300; ++i) g.details.push_back("line " + std::to_string(i));
  r.groups = {g};

  QtRuntime rt;
  rt.setPrintToPdf(QString::fromStdString(path));
  ASSERT_TRUE(rt.printReport(r));
  const std::string pdf = test::readFile(path);
  ASSERT_GE(pdf.size(), 4u);
  EXPECT_EQ(pdf.substr(0, 4), "%PDF");
  // 300 lines do not fit one page.
  EXPECT_NE(pdf.find("/Count "), std::string::npos);
  EXPECT_EQ(pdf.find("/Count 1\n"), std::string::npos);
  EXPECT_EQ(pdf.find("/Count 1 "), std::string::npos);

  // An output file that cannot be written fails instead of hanging or crashing.
  rt.setPrintToPdf(QString::fromStdString(dir / "missing/dir/report.pdf"));
  EXPECT_FALSE(rt.printReport(r));
}

// What "Print Setup ..." chose holds for the reports printed after it.
TEST_F(QtRuntimeServicesTest, ReportsTakeThePageSetUp) {
  test::TempDir dir;
  Report r;
  r.groups = {ReportGroup{"Group", {"one line"}, ""}};
  auto mediaBox = [&](const std::string& path) {
    const std::string pdf = test::readFile(path);
    size_t at = pdf.find("/MediaBox [");
    EXPECT_NE(at, std::string::npos);
    double x0 = 0, y0 = 0, w = 0, h = 0;
    std::sscanf(pdf.c_str() + at + 11, "%lf %lf %lf %lf", &x0, &y0, &w, &h);
    return std::make_pair(w, h);
  };
  QtRuntime rt;
  rt.setPrintToPdf(QString::fromStdString(dir / "portrait.pdf"));
  ASSERT_TRUE(rt.printReport(r));
  auto [pw, ph] = mediaBox(dir / "portrait.pdf");
  EXPECT_LT(pw, ph);

  rt.pageSetup().setPageOrientation(QPageLayout::Landscape);
  rt.setPrintToPdf(QString::fromStdString(dir / "landscape.pdf"));
  ASSERT_TRUE(rt.printReport(r));
  auto [lw, lh] = mediaBox(dir / "landscape.pdf");
  EXPECT_GT(lw, lh);
}

TEST_F(QtRuntimeServicesTest, TimerTicksUntilStoppedFromItsOwnTick) {
  QtRuntime rt;
  int ticks = 0;
  int id = 0;
  id = rt.startTimer(5, [&] {
    if (++ticks == 3) rt.stopTimer(id);
  });
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace qv
