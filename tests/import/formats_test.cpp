// The format catalogue and the per-file dispatch, with readers registered by the test.
#include "import/formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import/fake_readers.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/session.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

TEST(FormatCatalogue, ListIsSlotOrderWithoutReservedSlots) {
  uint8_t current = 0;
  std::string name;
  std::vector<FormatEntry> list = formatList(current, name);
  EXPECT_EQ(current, 17);
  EXPECT_EQ(name, "WinCIM");
  // The catalogue's forty formats and the reader of today's mail in slot 41.
  ASSERT_EQ(list.size(), 41u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].TYPENUMBER, i + 1);
    EXPECT_EQ(list[i].TYPESTRING.size(), 22u);
    EXPECT_NE(list[i].TYPESTRING.substr(0, 6), "Reserv");
  }
  EXPECT_EQ(list[10].TYPESTRING, "NavCIS 1.7x-          ");
  EXPECT_EQ(list[22].TYPESTRING, "Outlook Express 4 Mail");
  EXPECT_EQ(list[40].TYPESTRING, "Internet Mail (MIME)  ");

  current = 19;
  formatList(current, name);
  EXPECT_EQ(name, "TAPCIS 6.x");
  EXPECT_EQ(formatTableText().substr(10 * 25, 25), "NavCIS 1.7x-          011");
}

TEST(FormatCatalogue, NamesCompareWholeWithTrailingBlanksIgnored) {
  EXPECT_EQ(formatNumber("NavCIS 1.7x-"), 11);
  EXPECT_EQ(formatNumber("NavCIS 1.7x-      "), 11);
  EXPECT_EQ(formatNumber("NavCIS 1.7x"), 0);  // the hyphen belongs to the name
  EXPECT_EQ(formatNumber("navcis 1.7x-"), 0);
  EXPECT_EQ(formatNumber("Reserv"), 0);
  EXPECT_EQ(formatNumber("OzWin I"), 13);
  EXPECT_EQ(formatNumber("OzWin II"), 14);
  ImportSettings s;
  s.format = 6;
  s.formatName = "Pegasus";  // the name wins, as the dispatch goes by name
  EXPECT_EQ(runFormat(s), 20);
  s.formatName.clear();
  s.format = 0;
  EXPECT_EQ(runFormat(s), 17);
}

TEST(FormatCatalogue, DefaultsPerFormat) {
  struct Case {
    uint8_t format;
    const char* mask;
    uint8_t method;
    bool fileOnly, mail, forum, news, mailOrForum;
  };
  const Case cases[] = {
      {1, "*.ATO", kSelFiles, true, true, true, false, true},
      {3, "FCABINET.DAT", kSelFiles, true, true, true, false, false},
      {4, "*.THD;*.MSG;*.PLX", kSelDirectory, false, true, true, false, false},
      {16, "*.", kSelFiles, false, true, true, true, false},
      {17, "*.THD;*.MSG;*.PLX", kSelDirectory, false, true, true, false, false},
      {19, "*.MSG;*.OLD", kSelFiles, true, true, true, false, true},
      {25, "*.SAV", kSelFiles, false, true, true, false, false},
      {31, "MESSAGE.DBF", kSelFiles, true, true, false, true, false},
      {37, "*.*", kSelFiles, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    FormatInfo f = formatInfo(c.format);
    SCOPED_TRACE(f.name);
    EXPECT_EQ(defaultMask(c.format, "*.KEEP"), c.mask);
    EXPECT_EQ(f.defaultSelMethod, c.method);
    EXPECT_EQ(f.fileSelectionOnly, c.fileOnly);
    EXPECT_EQ(f.mail, c.mail);
    EXPECT_EQ(f.forum, c.forum);
    EXPECT_EQ(f.news, c.news);
    EXPECT_EQ(f.namesNoForum, c.mailOrForum);
  }
  // Outlook folders have no mask: the list stays as it was.
  EXPECT_EQ(defaultMask(source_format::kOutlookMail, "*.KEEP"), "*.KEEP");
  EXPECT_TRUE(formatInfo(source_format::kOutlookMail).fileSelectionOnly);
  EXPECT_TRUE(formatInfo(45).reserved());
}

TEST(FormatCatalogue, TableFilePerTargetType) {
  ImportSettings mail, forum;
  mail.mail = true;
  forum.forum = true;
  EXPECT_EQ(dbaseTableFile(source_format::kCisComm, targetTypeOf(mail)), 21);
  EXPECT_EQ(dbaseTableFile(source_format::kCisComm, targetTypeOf(forum)), 20);
  EXPECT_EQ(dbaseTableFile(10, 2), 11);
  EXPECT_EQ(dbaseTableFile(11, 1), 11);
  EXPECT_EQ(dbaseTableFile(31, 2), 40);
  EXPECT_EQ(dbaseTableFile(17, 1), 0);
}

class DispatchTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  test::NullSink sink{s};
  ImportSettings settings;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), 0) << error;
  }

  std::string file(const std::string& name, const std::string& bytes) {
    test::writeFile(dir / name, bytes);
    return dir / name;
  }
};

// Each FileStart takes the next entry of files(), whose second member is the size that position()
// is credited with. ScriptedFormat sets a reader for slot 36 that records the code of each call it
// gets.
TEST_F(DispatchTest, MissingFileIsSkippedAndTheNextIsRead) {
  test::ScriptedFormat fake(36, {"one", "two"});
  settings.format = 36;
  FileDispatch d(s, sink, settings);
  d.files().push_back({dir / "gone.txt", 0});
  d.files().push_back({file("a.txt", "12345"), 5});

  // The missing first file gets one message box naming its path. It is then passed over, so the
  // next FileStart goes on to a.txt.
  EXPECT_EQ(d.FileStart(), FileDispatch::Start::kSkipped);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "The file " + (dir / "gone.txt") + " does not exist and will be skipped!");
  EXPECT_EQ(runtime.shown()[0].title, " Import Error ");

  EXPECT_EQ(d.FileStart(), FileDispatch::Start::kReading);
  // FileStart puts the path of the file being read into the session's outsideFileName.
  EXPECT_EQ(s.outsideFileName, dir / "a.txt");
  EXPECT_EQ(d.FileStep(), FileDispatch::Step::kContinue);
  EXPECT_EQ(d.FileStep(), FileDispatch::Step::kFileDone);
  // The reader gets 199 on its first call and 99 on each later one. Its two scripted messages give
  // one kContinue and then kFileDone.
  EXPECT_EQ(fake.calls(), (std::vector<int>{199, 99, 99}));
  EXPECT_EQ(d.FileStart(), FileDispatch::Start::kNoneLeft);
  // The skipped file was entered with size 0 and a.txt with 5, so the finished list stands at 5.
  EXPECT_DOUBLE_EQ(d.position(), 5.0);

  // Unattended, the skip goes to the task log only.
  runtime.clearShown();
  // In taskMode 2 the skip shows no message box.
  s.taskMode = 2;
  FileDispatch quiet(s, sink, settings);
  quiet.files().push_back({dir / "gone.txt", 0});
  EXPECT_EQ(quiet.FileStart(), FileDispatch::Start::kSkipped);
  EXPECT_TRUE(runtime.shown().empty());
}

// The scripted format for slot 38 is not registered, so its first file is refused with a message
// naming "CompuServe 2000". The whole list is then given up, and b.txt is never started.
TEST_F(DispatchTest, FormatWithoutReaderRefusesNamingIt) {
  test::ScriptedFormat none(38, {}, /*registered=*/false);
  settings.format = 38;
  FileDispatch d(s, sink, settings);
  d.files().push_back({file("a.txt", "x"), 1});
  d.files().push_back({file("b.txt", "x"), 1});
  EXPECT_EQ(d.FileStart(), FileDispatch::Start::kRefused);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_NE(runtime.shown()[0].text.find("CompuServe 2000"), std::string::npos);
  EXPECT_EQ(d.FileStart(), FileDispatch::Start::kNoneLeft);
}

// With kind 0 the reader reports the file as neither forum nor mail, so the file is skipped with a
// warning titled "Warning!".
TEST_F(DispatchTest, TextFileOfUnknownKindIsSkipped) {
  test::ScriptedFormat fake(15, {"m"}, true, /*kind=*/0);
  settings.format = 15;
  FileDispatch d(s, sink, settings);
  d.files().push_back({file("x.MSG", "garbage"), 7});
  EXPECT_EQ(d.FileStart(), FileDispatch::Start::kSkipped);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "Not a Forum message or mail file!\r\nMessages will not be imported!");
  EXPECT_EQ(runtime.shown()[0].title, "Warning!");

  // The same file starts reading once a scripted format for slot 15 reports kind 2.
  test::ScriptedFormat mail(15, {"m"}, true, /*kind=*/2);
  FileDispatch ok(s, sink, settings);
  ok.files().push_back({dir / "x.MSG", 7});
  EXPECT_EQ(ok.FileStart(), FileDispatch::Start::kReading);
}

TEST_F(DispatchTest, UnreadableFileIsSkippedWithTheReason) {
  // Root opens the file despite its permission bits, so the skip this test expects would not
  // happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string path = file("locked.ATO", "x");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  test::ScriptedFormat fake(1, {"m"}, true, 1);
  settings.format = 1;
  FileDispatch d(s, sink, settings);
  d.files().push_back({path, 1});
  EXPECT_EQ(d.FileStart(), FileDispatch::Start::kSkipped);
  ASSERT_EQ(runtime.shown().size(), 1u);
  // The message joins the path, the system's reason and the skip note with CRLF. The reader is
  // never called for a file that fails to open.
  EXPECT_EQ(runtime.shown()[0].text,
            path + " cannot be opened\r\nPermission denied\r\nThis file will be skipped!");
  EXPECT_TRUE(fake.calls().empty());
}

// kCompuServe34 reads each file in two passes, and stateText names the pass that is running.
TEST_F(DispatchTest, TwoPassFormatAndWholeFileReaders) {
  test::ScriptedFormat cs(source_format::kCompuServe34, {"a", "b"}, true, 1);
  settings.format = source_format::kCompuServe34;
  FileDispatch d(s, sink, settings);
  d.files().push_back({file("FCABINET.DAT", "x"), 1});
  ASSERT_EQ(d.FileStart(), FileDispatch::Start::kReading);
  EXPECT_EQ(d.stateText(), "Pre-import first pass");
  // The empty body drives FileStep until it returns anything but kContinue.
  while (d.FileStep() == FileDispatch::Step::kContinue) {
  }
  // The first pass runs to its end with 171, then the second with 99.
  EXPECT_EQ(cs.calls(), (std::vector<int>{171, 171, 171, 99, 99, 99}));
  EXPECT_EQ(d.stateText(), "Pre-import message conversion");

  // With kind 0 the same slot rejects FCABINET.DAT as not CompuServe 3 or 4, and the file is
  // skipped with that message.
  test::ScriptedFormat notCs(source_format::kCompuServe34, {"a"}, true, 0);
  FileDispatch n(s, sink, settings);
  n.files().push_back({dir / "FCABINET.DAT", 1});
  EXPECT_EQ(n.FileStart(), FileDispatch::Start::kSkipped);
  EXPECT_EQ(runtime.shown().back().text, dir / "FCABINET.DAT" +
                                             " is not a CompuServe 3 or 4 file!\r\n"
                                             "This file will be skipped!");

  test::ScriptedFormat wincim(17, {"a"});
  settings.format = 17;
  FileDispatch w(s, sink, settings);
  w.files().push_back({file("x.THD", "x"), 1});
  ASSERT_EQ(w.FileStart(), FileDispatch::Start::kReading);
  // For slot 17, FileStart calls no reader, and the two FileStep calls then give 199 and 99.
  EXPECT_TRUE(wincim.calls().empty());  // nothing is read at the start
  while (w.FileStep() == FileDispatch::Step::kContinue) {
  }
  EXPECT_EQ(wincim.calls(), (std::vector<int>{199, 99}));
}

}  // namespace
}  // namespace qv
