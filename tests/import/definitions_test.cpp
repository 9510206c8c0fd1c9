// Import definitions and their file specifications, the selection methods, the start check and
// the wizard's answers, on a fresh archive.
#include "import/definitions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "databases/databases.h"
#include "import/fake_readers.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/dates.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using test::TempDir;

class DefinitionsTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), 0) << error;
    s.today = [] { return dateFromYmd(2001, 3, 4); };
    s.clockTime = [] { return timeFromHms(9, 5, 0); };
  }

  // Every FLI record is read in IDKEY order and only those with the given ID are kept, each
  // FILESPEC with its blanks trimmed.
  std::vector<std::string> fliRecords(uint32_t id) {
    std::vector<std::string> out;
    OP_CLOSE(s, kOpOpenShared, {kFLI});
    StoreFile& f = *s.file(kFLI);
    f.set(FLI::IDKEY);
    while (f.next() == kStoreOk)
      if (f.rec<FLI>().ID == id) out.push_back(trimmed(f.rec<FLI>().FILESPEC));
    OP_CLOSE(s, kOpClose, {kFLI});
    return out;
  }

  // Opens the file, takes its record count and closes it again, so the count reflects what other
  // calls have written.
  int64_t records(int file) {
    OP_CLOSE(s, kOpOpenShared, {file});
    int64_t n = s.file(file)->records();
    OP_CLOSE(s, kOpClose, {file});
    return n;
  }
};

TEST_F(DefinitionsTest, FileSpecificationsRoundTrip) {
  // Each mask becomes its own FLI record, and loading joins them again with ";" in the order they
  // were stored.
  ASSERT_TRUE(saveFileSpecs(s, kSelDirectory, 7, false, "*.MSG;*.OLD", ""));
  EXPECT_EQ(fliRecords(7), (std::vector<std::string>{"*.MSG", "*.OLD"}));
  std::string masks, files;
  ASSERT_TRUE(loadFileSpecs(s, kSelDirectory, 7, false, masks, files));
  EXPECT_EQ(masks, "*.MSG;*.OLD");
  EXPECT_TRUE(files.empty());

  // A mask given twice in other letters is stored once; blank parts are left out.
  ASSERT_TRUE(saveFileSpecs(s, kSelTree, 8, false, "*.mbx; ;*.MBX;", ""));
  EXPECT_EQ(fliRecords(8), (std::vector<std::string>{"*.mbx"}));

  // Outlook folders are split at "##", so ";" inside a folder name survives.
  ASSERT_TRUE(saveFileSpecs(s, kSelFiles, 9, true, "", "Inbox;Old##Sent Items##Archive;2000"));
  ASSERT_TRUE(loadFileSpecs(s, kSelFiles, 9, true, masks, files));
  // Loaded back in sorted order and joined with "##": "Archive;2000" comes before "Inbox;Old",
  // which comes before "Sent Items".
  EXPECT_EQ(files, "Archive;2000##Inbox;Old##Sent Items");

  // Other file lists are split at ";".
  ASSERT_TRUE(saveFileSpecs(s, kSelFiles, 10, false, "", "b.mbx;a.mbx"));
  EXPECT_EQ(fliRecords(10).size(), 2u);

  // ID 11 has no records, so loading reports false.
  EXPECT_FALSE(loadFileSpecs(s, kSelFiles, 11, false, masks, files));
  // Deleting ID 9 removes only its records; the two masks of ID 7 stay.
  ASSERT_TRUE(deleteFileSpecs(s, 9));
  EXPECT_TRUE(fliRecords(9).empty());
  EXPECT_EQ(fliRecords(7).size(), 2u);
}

TEST_F(DefinitionsTest, InsertUpdateAndDeleteWithItsTaskSteps) {
  ImportDefinition def;
  def.description = "Nightly mail";
  // Only the format number is stored; readDefinition fills in formatName from it, "Generic Mail
  // Type 1" for 26.
  def.settings.format = 26;
  def.settings.selMethod = kSelDirectory;
  def.settings.directory = "/mail";
  def.settings.masks = {"*.MBX", "*.OLD"};
  def.settings.mail = true;
  def.settings.mailDatabase = 250777;
  def.settings.reimport = true;
  def.settings.mailTopic = 12;
  ASSERT_TRUE(insertDefinition(s, def));
  ASSERT_NE(def.id, 0u);

  ImportDefinition back;
  ASSERT_TRUE(readDefinition(s, def.id, back));
  EXPECT_EQ(back.description, "Nightly mail");
  EXPECT_EQ(back.settings.formatName, "Generic Mail Type 1");
  EXPECT_EQ(back.settings.masks, def.settings.masks);
  EXPECT_EQ(back.settings.directory, "/mail");
  EXPECT_TRUE(back.settings.mail && back.settings.reimport);
  EXPECT_EQ(back.settings.mailTopic, 12u);

  // The update replaces the whole mask list: "*.MBX" and "*.OLD" give way to the single "*.TXT".
  back.settings.masks = {"*.TXT"};
  back.description = "Renamed";
  ASSERT_TRUE(updateDefinition(s, back, true));
  ImportDefinition updated;
  ASSERT_TRUE(readDefinition(s, def.id, updated));
  EXPECT_EQ(updated.description, "Renamed");
  EXPECT_EQ(updated.settings.masks, (std::vector<std::string>{"*.TXT"}));

  // Two tasks run the definition, one task runs another: deleting removes one step of each.
  OP_CLOSE(s, kOpOpenShared, {kTIM});
  StoreFile& tim = *s.file(kTIM);
  // The steps are (task 1, def), (task 2, def) and (task 2, batch 99); after the delete only the
  // step for batch 99 is left, so kTIM holds one record.
  for (auto [task, batch] : {std::pair<uint32_t, uint32_t>{1, def.id}, {2, def.id}, {2, 99}}) {
    tim.clear();
    tim.rec<TIM>().TASKID = task;
    tim.rec<TIM>().BATCHID = batch;
    ASSERT_EQ(tim.add(), kStoreOk);
  }
  OP_CLOSE(s, kOpClose, {kTIM});
  ASSERT_TRUE(deleteDefinition(s, def.id));
  EXPECT_FALSE(readDefinition(s, def.id, back));
  EXPECT_TRUE(fliRecords(def.id).empty());
  EXPECT_EQ(records(kTIM), 1);
  // The only definition is gone, so the list is empty.
  EXPECT_TRUE(listDefinitions(s).empty());
}

TEST_F(DefinitionsTest, SelectionMethodsFindTheFiles) {
  fs::path top = dir.path() / "in";
  fs::create_directories(top / "sub" / "deeper");
  fs::create_directories(top / "other");
  // The top directory holds five files, one without an extension; e.Msg sits two levels down and
  // is never found by matchingFiles, which looks only in the top directory.
  for (const char* f : {"a.msg", "B.MSG", "c.old", "noext", "d.txt"})
    test::writeFile((top / f).string(), "x");
  test::writeFile((top / "sub" / "deeper" / "e.Msg").string(), "xyz");

  std::vector<RunFile> files = matchingFiles(top.string(), {"*.MSG", "*.OLD"});
  std::vector<std::string> names;
  for (const RunFile& f : files) names.push_back(fs::path(f.path).filename().string());
  // Masks match regardless of letter case and the names come back sorted, "B.MSG" before "a.msg"
  // since capitals sort first.
  EXPECT_EQ(names, (std::vector<std::string>{"B.MSG", "a.msg", "c.old"}));

  struct Case {
    const char* mask;
    size_t count;
  };
  // "*." matches only "noext", "*.*" all five files, "?.MSG" a.msg and B.MSG, and "*.ms" nothing,
  // since the extension must match in full.
  for (Case c : {Case{"*.", 1}, Case{"*.*", 5}, Case{"?.MSG", 2}, Case{"*.ms", 0}}) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(matchingFiles(top.string(), {c.mask}).size(), c.count);
  }
  // A file matched by two masks is read once.
  EXPECT_EQ(matchingFiles(top.string(), {"*.MSG", "a.*"}).size(), 2u);

  std::vector<std::string> tree = directoryTree(top.string());
  // The four directories are top, other, sub and sub/deeper, with top first and the deepest last.
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[0], top.string());
  EXPECT_EQ(tree[3], (top / "sub" / "deeper").string());
  // A link back up the tree is not followed twice.
  fs::create_directory_symlink(top, top / "sub" / "loop");
  EXPECT_EQ(directoryTree(top.string()).size(), 4u);

  // A chosen name that does not exist is still kept, with size 0; d.txt holds one byte.
  std::vector<RunFile> chosen = chosenFiles(top.string(), {"d.txt", "gone.txt"});
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].size, 1);
  EXPECT_EQ(chosen[1].size, 0);
  // An absolute file name replaces the directory, and the root "/" gets no second separator.
  EXPECT_EQ(joinPath("/", "x.msg"), "/x.msg");
  EXPECT_EQ(joinPath("/data", "x.msg"), "/data/x.msg");
  EXPECT_EQ(joinPath("/data", "/abs/x.msg"), "/abs/x.msg");
}

TEST_F(DefinitionsTest, SelectionDialogWarnsAndKeepsItsAnswer) {
  // The tree dialog starts with a blank mask, so select refuses with a warning; an overlong mask
  // is refused as well, and blanks around ";" are dropped from the accepted list.
  SelectionDialog tree(runtime, kSelTree, "Eudora format file(s)", "/", " ");
  EXPECT_EQ(tree.title(), " Directory Tree Selection Dialog - Eudora format file(s)");
  EXPECT_FALSE(tree.select());
  EXPECT_EQ(runtime.shown().back().text, "No file extension(s) specified");
  EXPECT_EQ(runtime.shown().back().title, "Warning!");
  tree.setMasks("*.TOOLONGMASK1");
  EXPECT_FALSE(tree.select());
  tree.setMasks("*.mbx ; *.toc");
  EXPECT_TRUE(tree.select());
  EXPECT_EQ(tree.maskList(), "*.mbx;*.toc");

  // The file dialog refuses until files are chosen, then joins their names with ";".
  SelectionDialog files(runtime, kSelFiles, "x", dir.path().string(), "*.*");
  EXPECT_FALSE(files.select());
  EXPECT_EQ(runtime.shown().back().text, "No file(s) selected");
  files.chooseFiles({"a", "b"});
  EXPECT_TRUE(files.select());
  EXPECT_EQ(files.fileList(), "a;b");
}

TEST_F(DefinitionsTest, StartCheckRefusesWithTheTextTable) {
  // A scripted reader stands in for format 19 while this test runs, with no messages, so the check
  // sees a registered format.
  test::ScriptedFormat tapcis(19, {});
  struct Case {
    bool mail, forum, news;
    uint32_t mailDb, forumDb;
    uint32_t text;  // 0: accepted
  };
  // The text numbers are 29 when no kind is chosen, 31 for mail without a mail database and 33 for
  // a forum without one; the title shown is always the entry after the text.
  const Case cases[] = {
      {false, false, false, 1, 1, 29}, {true, false, false, 0, 0, 31},
      {false, true, false, 0, 0, 33},  {false, true, false, 0, 5, 0},
      {true, false, false, 4, 0, 0},
  };
  for (const Case& c : cases) {
    runtime.clearShown();
    ImportSettings st;
    st.format = 19;
    st.mail = c.mail;
    st.forum = c.forum;
    st.news = c.news;
    st.mailDatabase = c.mailDb;
    st.forumDatabase = c.forumDb;
    EXPECT_EQ(startCheck(s, st), c.text == 0);
    if (c.text == 0) {
      EXPECT_TRUE(runtime.shown().empty());
    } else {
      ASSERT_EQ(runtime.shown().size(), 1u);
      EXPECT_EQ(runtime.shown()[0].text, textTableEntry(s, c.text));
      EXPECT_EQ(runtime.shown()[0].title, textTableEntry(s, c.text + 1));
    }
  }
  // A forum-naming format needs no forum database.
  ImportSettings wincim;
  test::ScriptedFormat reader(17, {});
  // Format 17 with forum chosen and forumDatabase left at 0 is accepted.
  wincim.format = 17;
  wincim.forum = true;
  EXPECT_TRUE(startCheck(s, wincim));
}

TEST_F(DefinitionsTest, WizardPagesAndExclusiveKinds) {
  ImportWizard w(s);
  EXPECT_EQ(w.settings().format, 17);  // no default format set
  EXPECT_EQ(w.settings().selMethod, kSelDirectory);
  EXPECT_EQ(maskListOf(w.settings()), "*.THD;*.MSG;*.PLX");

  w.setFormat(19);  // TAPCIS 6.x names no forum: mail and forum exclude each other
  EXPECT_TRUE(w.settings().forum);
  w.setMail(true);
  EXPECT_TRUE(w.settings().mail);
  EXPECT_FALSE(w.settings().forum);
  w.setForum(true);
  EXPECT_FALSE(w.settings().mail);

  std::vector<int> pages;
  // The first page is recorded before any step, and next returns false on the last page, ending
  // the loop there.
  do pages.push_back(w.page());
  while (w.next());
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 5, 6}));  // the method page is skipped
  EXPECT_TRUE(w.canStart());
  // Stepping back from the last page gives kFiles, then kMsgTypes, passing over the skipped method
  // page again.
  w.back();
  EXPECT_EQ(w.page(), ImportWizard::kFiles);
  w.back();
  EXPECT_EQ(w.page(), ImportWizard::kMsgTypes);
  EXPECT_EQ(w.instructionNumber(), 2);

  w.setFormat(26);  // a mail format offers every method
  // With format 26 and the tree method the method page is no longer skipped, and the following
  // page shows instruction 26, the tree text.
  w.setMethod(kSelTree);
  EXPECT_TRUE(w.next());
  EXPECT_EQ(w.page(), ImportWizard::kMethod);
  EXPECT_TRUE(w.next());
  EXPECT_EQ(w.instructionNumber(), 26);
  EXPECT_STREQ(instructionText(w.instructionNumber()),
               "Push the Select button to choose the top directory in a directory tree from "
               "which to import all files with specified extensions.\r\n\r\nProceed by pushing "
               "the Next button!");

  // A cancelled selection restores the format's masks.
  SelectionDialog d(runtime, kSelTree, w.selectionCallerText(), "/x", "*.ZZZ");
  // Applying the dialog copies its masks into the settings; cancelling the selection puts back the
  // format's own masks, "*.*" for format 26.
  w.applySelection(d);
  EXPECT_EQ(maskListOf(w.settings()), "*.ZZZ");
  w.cancelSelection();
  EXPECT_EQ(maskListOf(w.settings()), "*.*");
}

TEST_F(DefinitionsTest, WizardSavesItsAnswersAsDefinitionTaskAndStep) {
  std::string name = wizardDefinitionName(s);
  EXPECT_EQ(name.rfind("Saved from ImportWizard  ", 0), 0u);
  EXPECT_NE(name.find("2001"), std::string::npos);
  EXPECT_NE(name.find("09:05"), std::string::npos);

  test::ScriptedFormat reader(26, {});
  ImportWizard w(s);
  w.setFormat(26);
  w.setMailDatabase(250123);
  w.setMethod(kSelFiles);
  SelectionDialog d(runtime, kSelFiles, "", "/mail", "*.*");
  d.chooseFiles({"one.mbx", "two.mbx"});
  w.applySelection(d);
  // With saveSession set, start stores a definition under the generated name, one task and one
  // step, records 26 as the default file type and calls the starter once.
  w.saveSession = true;
  int started = 0;
  EXPECT_EQ(w.start([&](const ImportSettings&) { ++started; }),
            ImportWizard::StartResult::kStarted);
  EXPECT_EQ(started, 1);
  ASSERT_NE(w.savedDefinition(), 0u);
  ImportDefinition def;
  ASSERT_TRUE(readDefinition(s, w.savedDefinition(), def));
  EXPECT_EQ(def.description, name);
  EXPECT_EQ(def.settings.files, (std::vector<std::string>{"one.mbx", "two.mbx"}));
  EXPECT_EQ(records(kTAS), 1);
  EXPECT_EQ(records(kTIM), 1);
  SettingValue v;
  std::string error;
  ASSERT_TRUE(getSetting(s, kSetDefaultFileType, v, error));
  EXPECT_EQ(v.number, 26);

  // While a run is open, Start asks it to continue instead of starting a second one.
  runtime.registerWindow("ImportIt", "ImportGroup");
  w.saveSession = false;
  EXPECT_EQ(w.start([&](const ImportSettings&) { ++started; }),
            ImportWizard::StartResult::kContinued);
  EXPECT_EQ(started, 1);
}

TEST_F(DefinitionsTest, FormNeedsFilesAndKeepsKindsExclusive) {
  // Mode 1 opens an empty form for a new definition; mode 3 below opens an existing one by ID and
  // deletes it on ok.
  DefinitionForm form(s, 1);
  EXPECT_STREQ(form.title(), " Add New Import definition");
  form.definition().description = "From TAPCIS";
  // Choosing format 15 fills in its masks, "*.MSG;*.OLD".
  form.setFormat(15);
  EXPECT_EQ(maskListOf(form.definition().settings), "*.MSG;*.OLD");
  form.setForum(true);
  form.setMail(true);
  EXPECT_FALSE(form.definition().settings.forum);
  form.setMailDatabase(250999);
  // With no files chosen ok refuses, shows the file-specification warning and turns the form to
  // the kFileSpec tab.
  EXPECT_FALSE(form.ok());
  EXPECT_EQ(runtime.shown().back().text,
            "When using the file selection method \r\nyou must select which file(s) to import!");
  EXPECT_EQ(runtime.shown().back().title, " File specification error!");
  EXPECT_EQ(form.tab(), DefinitionForm::kFileSpec);
  form.setDirectory("/caps");
  form.setFileList("A.MSG;B.OLD");
  // Once a directory and two files are given, ok stores the definition; the delete form later
  // reads both files back.
  ASSERT_TRUE(form.ok());
  ASSERT_EQ(listDefinitions(s).size(), 1u);

  DefinitionForm del(s, 3, listDefinitions(s)[0].first);
  ASSERT_TRUE(del.opened());
  EXPECT_EQ(del.definition().settings.files.size(), 2u);
  ASSERT_TRUE(del.ok());
  EXPECT_TRUE(listDefinitions(s).empty());
}

TEST_F(DefinitionsTest, StoredDefinitionBecomesSettings) {
  AddForumDatabase add(s);
  ASSERT_TRUE(add.save("CIS:IBMPRO"));
  ImportDefinition def;
  def.description = "caps";
  def.settings.format = 19;
  def.settings.forum = true;
  def.settings.forumDatabase = add.lastId();
  def.settings.selMethod = kSelFiles;
  def.settings.files = {"a.MSG"};
  ASSERT_TRUE(insertDefinition(s, def));
  ImportSettings st;
  // The stored format number becomes the name "TAPCIS 6.x", and the forum database ID is passed
  // through unchanged.
  EXPECT_EQ(settingsFromDefinition(s, def.id, st), DefinitionProblem::kNone);
  EXPECT_EQ(st.formatName, "TAPCIS 6.x");
  EXPECT_EQ(st.forumDatabase, add.lastId());

  def.settings.forumDatabase = 1;  // a database that is gone
  ASSERT_TRUE(updateDefinition(s, def, false));
  s.taskMode = 2;
  // A definition whose forum database no longer exists is refused with kMissingForumDatabase, and
  // text 40 of the table is shown.
  EXPECT_EQ(settingsFromDefinition(s, def.id, st), DefinitionProblem::kMissingForumDatabase);
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_EQ(runtime.shown().back().text, textTableEntry(s, 40));
  // An ID with no definition at all gives kNoDefinition.
  EXPECT_EQ(settingsFromDefinition(s, 424242, st), DefinitionProblem::kNoDefinition);
}

}  // namespace
}  // namespace qv
