// The configuration stores: defaults, round trips, layout on disk, failures, speeds and formats.
#include "storage/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/dates.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

// Every session's `today` hook returns this fixed day number, so any default taken from the
// current date (setting 5) is predictable.
constexpr int32_t kToday = 81234;

// SetUp builds the archive once with a throwaway session. Each test then opens new sessions, all
// sharing `rt`, so messages from every session collect in rt.shown().
class ConfigTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime rt;

  void SetUp() override {
    // Fatal stops are thrown as FatalStop instead of ending the process, so the tests can catch
    // them and check their text and title.
    rt.setThrowOnStop(true);
    auto s = session();
    std::string error;
    ASSERT_EQ(initArchive(*s, error), kStoreOk) << error;
  }

  std::string root() const { return dir.path().string(); }

  // Each call makes a new session with an empty in-memory configuration, so a second session
  // proves what was actually written to disk.
  std::unique_ptr<Session> session() {
    auto s = std::make_unique<Session>(root(), rt);
    s->today = [] { return kToday; };
    return s;
  }

  // The raw Control record of `kind`, read by a session of its own.
  Control rawRecord(uint8_t kind) {
    auto s = session();
    std::string error;
    EXPECT_EQ(openNumbered(*s, kControl, false, error), kStoreOk) << error;
    StoreFile& f = *s->file(kControl);
    f.clear();
    f.rec<Control>().ID = kind;
    // The record is found by its kind in ID via IdKey. A failed get is recorded as a test failure,
    // and whatever the buffer then holds is returned.
    EXPECT_EQ(f.get(Control::IdKey), kStoreOk) << "record " << int(kind);
    return f.rec<Control>();
  }

  // Writes a raw Control record, replacing one of the same kind.
  void writeRaw(uint8_t kind, uint32_t counter, const std::array<uint8_t, 257>& group) {
    auto s = session();
    std::string error;
    ASSERT_EQ(openNumbered(*s, kControl, false, error), kStoreOk) << error;
    StoreFile& f = *s->file(kControl);
    f.clear();
    f.rec<Control>().ID = kind;
    // An existing record of this kind is erased first, so afterwards the kind has only the record
    // added below.
    if (f.get(Control::IdKey) == kStoreOk) {
      ASSERT_EQ(f.erase(), kStoreOk);
    }
    // The get above filled the buffer with the old record, so it is cleared again before the new
    // fields are set.
    f.clear();
    f.rec<Control>().ID = kind;
    f.rec<Control>().NEXTNUMBER = counter;
    // All 257 bytes are copied, so a zero-filled group gives a record whose every setting is zero
    // or blank.
    std::memcpy(f.rec<Control>().CTLGROUP, group.data(), group.size());
    ASSERT_EQ(f.add(), kStoreOk);
  }

  SettingValue get(Session& s, int setting) {
    SettingValue v;
    std::string error;
    // A failed read is a non-fatal expectation, and the default-constructed value is returned.
    EXPECT_TRUE(getSetting(s, setting, v, error)) << error;
    return v;
  }
};

// The value is read with memcpy because offsets need not be aligned: setting 56 lies at the odd
// offset 107 of record 10.
int32_t longAt(const Control& r, size_t offset) {
  int32_t v;
  std::memcpy(&v, r.CTLGROUP + offset, 4);
  return v;
}

std::string textAt(const Control& r, size_t offset, size_t width) {
  // Text settings are fixed-width, blank-padded fields, so the field is trimmed before comparing.
  return trimmed(reinterpret_cast<const char*>(r.CTLGROUP) + offset, width);
}

TEST_F(ConfigTest, NewArchiveGetsEveryDefault) {
  auto s = session();
  // The path and word search settings are loaded first; settings 14, 17, 18, 44 and the word
  // search rows depend on them.
  ASSERT_TRUE(AutoPath(*s, 1));
  ASSERT_TRUE(WSVars(*s, 1));
  const struct {
    int setting;
    int32_t number;
    std::string text;
  } cases[] = {
      {2, 1, ""},        {3, 15, ""},
      {5, kToday, ""},   {6, 0, ""},
      {10, 17, ""},      {12, 17, ""},
      {13, 7, ""},       {16, 2, ""},
      {21, 0, ""},       {63, 3, ""},
      {22, 255, ""},     {23, 12632256, ""},
      {24, 8388608, ""}, {27, 4, ""},
      {32, 0, ""},       {33, 8, "Arial"},
      {36, 8, "Arial"},  {38, 2, ""},
      {58, 78, ""},      {59, 1, ""},
      {14, 0, ""},       {17, 0, root() + "/TEMP"},
      {18, 0, root()},   {44, 0, root()},
      {49, 0, ""},       {51, 1, ""},
      {55, 1, ""},       {56, 10000, ""},
  };
  for (const auto& c : cases) {
    SettingValue v = get(*s, c.setting);
    EXPECT_EQ(v.number, c.number) << "setting " << c.setting;
    EXPECT_EQ(v.text, c.text) << "setting " << c.setting;
  }
  // The defaults are in the records on disk, where the layout table puts them.
  EXPECT_EQ(+rawRecord(1).NEXTNUMBER, 250000u);
  EXPECT_EQ(longAt(rawRecord(1), 12), kToday);        // setting 5
  EXPECT_EQ(longAt(rawRecord(1), 104), 3);            // setting 63
  EXPECT_EQ(longAt(rawRecord(9), 20), 4);             // setting 27
  // Setting 36 has a 20-byte face name at offset 112 of record 9, and its size follows at offset
  // 132.
  EXPECT_EQ(textAt(rawRecord(9), 112, 20), "Arial");  // setting 36
  EXPECT_EQ(longAt(rawRecord(9), 132), 8);
  // Directory defaults stay blank in the record: they follow the root.
  EXPECT_EQ(textAt(rawRecord(4), 100, 100), "");  // setting 18
  EXPECT_EQ(+rawRecord(10).CTLGROUP[102], 1);     // setting 51
  EXPECT_EQ(longAt(rawRecord(10), 107), 10000);   // setting 56
  EXPECT_EQ(+rawRecord(12).CTLGROUP[56], 1);      // start table byte 0 (record 12 from stream 200)
  EXPECT_TRUE(rt.shown().empty());
}

TEST_F(ConfigTest, ZeroSettingsTakeTheirDefaultsAndTheCounterItsFloor) {
  std::array<uint8_t, 257> zeros{};
  std::array<uint8_t, 257> display{};
  int32_t nameFormat = 1;  // setting 38: a choice, not a zero
  std::memcpy(display.data() + 140, &nameFormat, 4);
  // Record 1 gets an all-zero group and the counter 100, which is below the 250000 floor.
  writeRaw(1, 100, zeros);
  writeRaw(9, 0, display);
  auto s = session();
  // Each group has its own load operation: kKonfigLoad for the general record and
  // kKonfigDisplayLoad for the display one.
  ASSERT_TRUE(Konfig(*s, kKonfigLoad));
  ASSERT_TRUE(Konfig(*s, kKonfigDisplayLoad));
  EXPECT_EQ(get(*s, 10).number, 17);
  EXPECT_EQ(get(*s, 5).number, kToday);
  EXPECT_EQ(get(*s, 6).number, 0);  // no default database stays none
  EXPECT_EQ(get(*s, 26).number, 4);
  EXPECT_EQ(get(*s, 38).number, 1);
  // Setting 32 is one whose zero stays 0, unlike its neighbours.
  EXPECT_EQ(get(*s, 32).number, 0);
  // A blank face name becomes "Arial" and its zero size becomes 8.
  EXPECT_EQ(get(*s, 35).text, "Arial");
  EXPECT_EQ(get(*s, 35).number, 8);
  // The load wrote its repairs back.
  EXPECT_EQ(+rawRecord(1).NEXTNUMBER, 250000u);
  EXPECT_EQ(longAt(rawRecord(1), 32), 17);
  EXPECT_EQ(longAt(rawRecord(9), 140), 1);
  EXPECT_EQ(longAt(rawRecord(9), 16), 4);
}

TEST_F(ConfigTest, ACounterAboveTheFloorIsLeftAlone) {
  // An empty initialiser gives an all-zero group, so only the counter differs from the test above.
  writeRaw(1, 300123, {});
  auto s = session();
  ASSERT_TRUE(Konfig(*s, kKonfigLoad));
  EXPECT_EQ(+rawRecord(1).NEXTNUMBER, 300123u);
}

TEST_F(ConfigTest, SetSaveReloadKeepsEachKindOfSetting) {
  const struct {
    int setting;
    int32_t number;
    std::string text;
  } cases[] = {
      {3, 25, ""},                          // general, number
      {21, 0, "twenty-five characters.."},  // general, text
      {20, 0, "fifteen chars.."},           // general, text beside it
      {27, 7, ""},                          // display, number
      {34, 11, "Times New Roman"},          // display, font
      {65, -5, ""},                         // display, last setting
      {14, 0, "/home/user/import"},         // default import path
      {17, 0, "/var/tmp/qv"},               // paths
      {18, 0, "/srv/archive"},              // paths
      {44, 0, "/srv/index"},                // word search, text
      {51, 0, ""},                          // word search, byte
      {56, 2500, ""},                       // word search, number
  };
  {
    auto s = session();
    for (const auto& c : cases) {
      std::string error;
      EXPECT_TRUE(setSetting(*s, c.setting, {c.number, c.text}, error))
          << "setting " << c.setting << ": " << error;
    }
  }
  auto s = session();
  for (const auto& c : cases) {
    SettingValue v = get(*s, c.setting);
    EXPECT_EQ(v.number, c.number) << "setting " << c.setting;
    EXPECT_EQ(v.text, c.text) << "setting " << c.setting;
  }
  // Neighbours are untouched.
  EXPECT_EQ(get(*s, 19).number, 0);
  EXPECT_EQ(get(*s, 61).number, 1);
  EXPECT_EQ(get(*s, 33).text, "Arial");
  EXPECT_EQ(get(*s, 52).number, 1);
  // Saving settings never touches the identifier counter, which keeps its initial 250000.
  EXPECT_EQ(+rawRecord(1).NEXTNUMBER, 250000u);
}

// Each accessor accepts only the setting numbers of its own group. Any other number is a fatal
// stop that names the number as "xType".
TEST_F(ConfigTest, AccessorsTakeOnlyTheirOwnSettings) {
  auto s = session();
  SettingValue v;
  std::string text;
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { Konfig(*s, kKonfigGet, 22, v); }, "Internal Error - invalid xType =22"},
      {[&] { Konfig(*s, kKonfigDisplaySet, 10, v); }, "Internal Error - invalid xType =10"},
      {[&] { Konfig(*s, kKonfigImportPathSet, 12, v); }, "Internal Error - invalid xType =12"},
      {[&] { Konfig(*s, kKonfigSet, 15, v); }, "Internal Error - invalid xType =15"},
      {[&] { AutoPath(*s, 2, 44, text); }, "Internal Error - invalid xType =44"},
      {[&] { WSVars(*s, 3, 17, v); }, "Internal Error - invalid xType =17"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reaching this line means the call returned without a stop.
      ADD_FAILURE() << "no stop for " << c.text;
    } catch (const FatalStop& stop) {
      EXPECT_EQ(stop.text, c.text);
      EXPECT_EQ(stop.title, "Internal Error");
    }
  }
  // An unknown operation number returns false. It does not stop, since these calls sit outside any
  // try.
  EXPECT_FALSE(Konfig(*s, 5));
  EXPECT_FALSE(Konfig(*s, 27));
}

TEST_F(ConfigTest, AControlFileOfAnotherLayoutStopsTheProgram) {
  const std::string path = root() + "/CFG/IDX008.TPS";
  {
    auto s = session();
    // The control file is replaced by an empty file of the kSIndex layout under the same path and
    // password kind. The scope ends so the file is closed before the real load.
    ASSERT_EQ(s->store().remove(path), kStoreOk);
    StoreFile other(s->store(), *fileDef(kSIndex));
    other.setPath(path);
    other.setPassword(kPasswordB);
    ASSERT_EQ(other.create(), kStoreOk);
  }
  auto s = session();
  try {
    Konfig(*s, kKonfigLoad);
    ADD_FAILURE() << "the settings were read from a file of another layout";
  } catch (const FatalStop& stop) {
    // The title keeps its leading blank, and the text uses CR-LF line breaks.
    EXPECT_EQ(stop.title, " File Open Error - Invalid record declaration");
    EXPECT_EQ(stop.text, "The file " + path +
                             " cannot be opened\r\nas the file definition is incorrect.\r\n"
                             "Quorvane will terminate.");
  }
  // After the stop the general group stays unloaded, so no partial settings are used.
  EXPECT_FALSE(s->config.general.loaded);
}

TEST_F(ConfigTest, ASaveThatCannotHoldItsRecordSaysSo) {
  auto other = session();
  std::string error;
  ASSERT_TRUE(Konfig(*other, kKonfigDisplayLoad));
  ASSERT_EQ(openNumbered(*other, kControl, false, error), kStoreOk);
  StoreFile& held = *other->file(kControl);
  held.clear();
  held.rec<Control>().ID = 9;
  ASSERT_EQ(held.get(Control::IdKey), kStoreOk);
  // Another session holds display record 9, so any save of that record must fail until it is
  // released.
  ASSERT_EQ(held.hold(), kStoreOk);

  auto s = session();
  SettingValue v{6, ""};
  // Setting a value changes only the in-memory group; the record is touched only by the save.
  ASSERT_TRUE(Konfig(*s, kKonfigDisplaySet, 27, v));
  EXPECT_FALSE(Konfig(*s, kKonfigDisplaySave));
  ASSERT_EQ(rt.shown().size(), 1u);
  // The message text and title come from entries 27 and 28 of the text table. The next line makes
  // sure the title is not blank, so this comparison cannot pass on two empty strings.
  EXPECT_EQ(rt.shown()[0].text, textTableEntry(*s, 27));
  EXPECT_EQ(rt.shown()[0].title, textTableEntry(*s, 28));
  EXPECT_FALSE(rt.shown()[0].title.empty());

  rt.clearShown();
  // Unattended, the same failure writes one task log line and shows nothing.
  s->taskMode = 2;
  EXPECT_FALSE(Konfig(*s, kKonfigDisplaySave));
  EXPECT_TRUE(rt.shown().empty());
  EXPECT_EQ(s->taskLogLines().size(), 1u);

  held.release();
  EXPECT_TRUE(Konfig(*s, kKonfigDisplaySave));
  // After the release the pending value 6 reaches offset 20 of record 9, the place of setting 27.
  EXPECT_EQ(longAt(rawRecord(9), 20), 6);
}

TEST_F(ConfigTest, PathsReachTheSession) {
  {
    auto s = session();
    // The temp path is given with a trailing separator; after the reload it comes back without
    // one.
    std::string temp = root() + "/work/tmp/", top = root() + "/dbs";
    ASSERT_TRUE(AutoPath(*s, 2, 17, temp));
    ASSERT_TRUE(AutoPath(*s, 2, 18, top));
    // Operation 2 sets a path and 4 saves both. The reload below uses operation 1.
    ASSERT_TRUE(AutoPath(*s, 4));
  }
  auto s = session();
  ASSERT_TRUE(AutoPath(*s, 1));
  EXPECT_EQ(s->tempDir, root() + "/work/tmp");
  EXPECT_EQ(s->dbTopDir, root() + "/dbs");
  // Loading the paths also creates the temp directory.
  EXPECT_TRUE(std::filesystem::is_directory(s->tempDir));
  // A new word search record starts at the database top directory in use.
  ASSERT_TRUE(WSVars(*s, 1));
  EXPECT_EQ(s->wordIndexTopDir, root() + "/dbs");
}

// A copy of an archive (cp -r) or the archive opened under another path works on its own
// directories; a directory the user set outside the root stays where it is.
TEST_F(ConfigTest, ACopiedArchiveWorksOnItsOwnDirectories) {
  TempDir outside, copies;
  {
    auto s = session();
    // The word index directory lies inside the root and the temp directory outside it. The copy
    // below should move only the first.
    std::string words = root() + "/WX", temp = outside.path().string() + "/tmp";
    ASSERT_TRUE(AutoPath(*s, 1));
    ASSERT_TRUE(WSVars(*s, 1));
    SettingValue v{0, words};
    std::string error;
    ASSERT_TRUE(setSetting(*s, 44, v, error)) << error;
    ASSERT_TRUE(AutoPath(*s, 2, 17, temp));
    ASSERT_TRUE(AutoPath(*s, 4));
  }
  const std::string copy = copies / "B";
  // The whole archive is copied recursively, and a session at the copy loads its settings.
  std::filesystem::copy(root(), copy, std::filesystem::copy_options::recursive);
  Session b(copy, rt);
  ASSERT_TRUE(AutoPath(b, 1));
  ASSERT_TRUE(WSVars(b, 1));
  // The database top directory defaulted to the root, so in the copy it is the copy's own root.
  EXPECT_EQ(b.dbTopDir, copy);
  EXPECT_EQ(b.wordIndexTopDir, copy + "/WX");
  EXPECT_EQ(b.tempDir, outside.path().string() + "/tmp");
}

// Archives whose records hold the whole paths of the root they were made at: the old root is
// recognised and every directory inside it re-pointed, on disk too; one outside stays.
TEST_F(ConfigTest, WholePathsOfTheOldRootAreRepointedAfterACopy) {
  TempDir outside, copies;
  const struct {
    std::string temp, top, words;              // as stored at the old root
    std::string wantTemp, wantTop, wantWords;  // relative to the copy; "!" + path: unchanged
  } cases[] = {
      {root() + "/TEMP", root(), root(), "/TEMP", "", ""},
      {root() + "/TEMP", root() + "/dbs", root() + "/dbs/wx", "/TEMP", "", ""},
      {root() + "/TEMP", outside / "dbs", outside / "dbs", "/TEMP", "!", "!"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::array<uint8_t, 257> paths{}, words{};
    // Record 4 holds the temp path in bytes 0-99 and the top directory in bytes 100-199; record 10
    // holds the word path in bytes 0-99. All are blank-padded, and each is written as a full path
    // of the old root.
    std::memset(paths.data(), ' ', 200);
    std::memset(words.data(), ' ', 100);
    std::memcpy(paths.data(), c.temp.data(), c.temp.size());
    std::memcpy(paths.data() + 100, c.top.data(), c.top.size());
    std::memcpy(words.data(), c.words.data(), c.words.size());
    writeRaw(4, 0, paths);
    writeRaw(10, 0, words);
    const std::string copy = copies / ("B" + std::to_string(n++));
    std::filesystem::copy(root(), copy, std::filesystem::copy_options::recursive);
    // For "!" the stored path is expected unchanged. Any other marker only selects the second
    // branch, where the old root prefix is cut off and the rest is joined onto the copy. For
    // example root/dbs/wx becomes copy/dbs/wx.
    auto expect = [&](const std::string& want, const std::string& stored) {
      if (want == "!") return stored;
      std::string rest = stored.substr(root().size());
      return copy + rest;
    };
    {
      Session b(copy, rt);
      ASSERT_TRUE(AutoPath(b, 1));
      ASSERT_TRUE(WSVars(b, 1));
      EXPECT_EQ(b.tempDir, expect(c.wantTemp, c.temp)) << c.top;
      EXPECT_EQ(b.dbTopDir, expect(c.wantTop, c.top)) << c.top;
      EXPECT_EQ(b.wordIndexTopDir, expect(c.wantWords, c.words)) << c.top;
    }
    // Written back relative: the same copy moved once more still works on its own files.
    const std::string moved = copy + "m";
    std::filesystem::rename(copy, moved);
    Session m(moved, rt);
    ASSERT_TRUE(AutoPath(m, 1));
    ASSERT_TRUE(WSVars(m, 1));
    // Directories outside the root are left as they were, so only the cases inside the root are
    // checked after the move.
    if (c.wantTop != "!") {
      EXPECT_EQ(m.dbTopDir, moved + c.top.substr(root().size()));
      EXPECT_EQ(m.wordIndexTopDir, moved + c.words.substr(root().size()));
    }
    EXPECT_EQ(m.tempDir, moved + "/TEMP");
  }
}

TEST_F(ConfigTest, ADefaultPathTooLongForItsFieldStillApplies) {
  // The root plus 100 name characters and two separators exceeds the 100-byte path field, so the
  // default temp path cannot fit in the record.
  const std::string deep = root() + "/" + std::string(60, 'd') + "/" + std::string(40, 'e');
  std::filesystem::create_directories(deep + "/CFG");
  Session s(deep, rt);
  std::string error;
  ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
  ASSERT_TRUE(AutoPath(s, 1));
  EXPECT_EQ(s.tempDir, deep + "/TEMP");
  EXPECT_TRUE(std::filesystem::is_directory(deep + "/TEMP"));
  std::string text;
  // Operation 3 reads a path back. The full default comes back even though it could not be stored
  // in its field.
  ASSERT_TRUE(AutoPath(s, 3, 17, text));
  EXPECT_EQ(text, deep + "/TEMP");
}

TEST_F(ConfigTest, WordDefinitionIsStoredExceptTheNumberCharacters) {
  {
    auto s = session();
    ASSERT_TRUE(WSVars(*s, 1));
    // Each change below alters one entry of the four character tables; operation 4 saves them.
    s->config.startWordHash['_'] = 0;
    s->config.inWordHash['-'] = 0;
    s->config.endWordHash[255] = 1;
    s->config.isJunkHash['7'] = 0;
    ASSERT_TRUE(WSVars(*s, 4));
  }
  auto s = session();
  ASSERT_TRUE(WSVars(*s, 1));
  EXPECT_EQ(s->config.startWordHash['_'], 0);
  EXPECT_EQ(s->config.inWordHash['-'], 0);
  EXPECT_EQ(s->config.endWordHash[255], 1);
  // The digit '7' is set to 0 but reads back as 1, because number characters are not stored and
  // always take their built-in value.
  EXPECT_EQ(s->config.isJunkHash['7'], 1);
  // '.' keeps its default: it may start a word but is not taken inside one.
  EXPECT_EQ(s->config.startWordHash['.'], 1);
  EXPECT_EQ(s->config.inWordHash['.'], 0);
}

TEST_F(ConfigTest, WindowPlacesKeepOldValuesForHugeOnesAndReset) {
  auto s = session();
  WindowPlace p{};
  // Operation 3 reads place 24's built-in values, which are used later to see what was kept.
  ASSERT_TRUE(WindowPos(*s, 3, 24, p));
  const WindowPlace builtIn = p;
  WindowPlace wanted{100, 2000, 5000, 1999};
  ASSERT_TRUE(WindowPos(*s, 2, 24, wanted));
  ASSERT_TRUE(WindowPos(*s, 4));
  WindowPlace second{-20, 30, 300, 200};
  // The second set takes the negative -20 as it stands.
  ASSERT_TRUE(WindowPos2(*s, 2, 0, second));
  ASSERT_TRUE(WindowPos2(*s, 4));
  ColumnWidths widths{10, 2000, 30, 40, 50};
  // Column width 2000 is not taken, while the other widths are.
  ASSERT_TRUE(ListCol(*s, 2, 19, widths));
  ASSERT_TRUE(ListCol(*s, 4));
  // Place 25 and column list 20 have no entry, so the reads fail.
  EXPECT_FALSE(WindowPos(*s, 3, 25, p));
  EXPECT_FALSE(ListCol(*s, 3, 20, widths));

  auto again = session();
  ASSERT_TRUE(WindowPos(*again, 3, 24, p));
  EXPECT_EQ(p, (WindowPlace{100, builtIn[1], builtIn[2], 1999}));
  ASSERT_TRUE(WindowPos2(*again, 3, 0, p));
  EXPECT_EQ(p, second);
  ColumnWidths got{};
  ASSERT_TRUE(ListCol(*again, 3, 19, got));
  EXPECT_EQ(got[0], 10);
  EXPECT_NE(got[1], 2000);
  EXPECT_EQ(got[4], 50);

  // Operation 5 resets the places to their built-in values. The third session shows the reset was
  // saved and the second set was left alone.
  ASSERT_TRUE(WindowPos(*again, 5));
  ASSERT_TRUE(WindowPos(*again, 3, 24, p));
  EXPECT_EQ(p, builtIn);
  // The reset reached the record; the second set is a set of its own.
  auto third = session();
  ASSERT_TRUE(WindowPos(*third, 3, 24, p));
  EXPECT_EQ(p, builtIn);
  ASSERT_TRUE(WindowPos2(*third, 3, 0, p));
  EXPECT_EQ(p, second);
}

TEST_F(ConfigTest, SpeedChoicesBecomeWorkSizes) {
  const struct {
    // Settings 26 to 30 are all given the same speed here, and rows 26-31 give the work size for
    // each job.
    int speed;  // stored in settings 26-30 alike
    int32_t duplicates, countPurge, indexing, find, import, import2;
  } cases[] = {
      {1, 50, 50, 1, 1, 8, 10},
      {4, 500, 275, 10, 10, 50, 25},
      {7, 1250, 700, 40, 40, 100, 50},
      {9, 500, 300, 4, 4, 4, 50},  // unreadable: the sizes of an unset speed, row 31 as before
  };
  auto s = session();
  for (const auto& c : cases) {
    for (int setting = 26; setting <= 30; ++setting) {
      SettingValue v{c.speed, ""};
      ASSERT_TRUE(Konfig(*s, kKonfigDisplaySet, setting, v));
    }
    // SpeedVal operation 2 returns 1 here.
    EXPECT_EQ(SpeedVal(*s, 2), 1);
    const int32_t expected[] = {c.duplicates, c.countPurge, c.indexing,
                                c.find,       c.import,     c.import2};
    for (int row = 26; row <= 31; ++row)
      EXPECT_EQ(SpeedVal(*s, 3, row), expected[row - 26]) << "speed " << c.speed << " row " << row;
  }
  // Rows 25 and 32 lie outside the table and give 0.
  EXPECT_EQ(SpeedVal(*s, 3, 25), 0);
  EXPECT_EQ(SpeedVal(*s, 3, 32), 0);
}

TEST_F(ConfigTest, ANewArchiveRunsAtSpeedFour) {
  auto s = session();
  ASSERT_EQ(SpeedVal(*s, 2), 1);
  // A new archive's speed setting is 4, so row 27 gives 275 and row 30 gives 50, the same as the
  // speed-4 row above.
  EXPECT_EQ(SpeedVal(*s, 3, 27), 275);
  EXPECT_EQ(SpeedVal(*s, 3, 30), 50);
}

TEST_F(ConfigTest, DateAndTimeFormatCodesGiveTextAndPicture) {
  const struct {
    int setting, code;
    std::string text, picture;
  } cases[] = {
      {10, 2, "mm-dd-yyyy", "@D2"},
      {10, 6, "dd-mm-yyyy", "@D6"},
      {10, 10, "yyyy-mm-dd", "@D10"},
      {10, 17, "Windows setting", "@D17"},
      {10, 3, "", ""},
      {13, 1, "hh:mm", "@T1"},
      {13, 3, "hh:mmXM", "@T3"},
      {13, 7, "Windows setting", "@T7"},
      {13, 2, "", ""},
  };
  auto s = session();
  for (const auto& c : cases) {
    SettingValue v{c.code, ""};
    ASSERT_TRUE(Konfig(*s, kKonfigSet, c.setting, v));
    // Both outputs start as "x", so the test shows every call overwrites them, even with empty
    // strings for unknown codes.
    std::string text = "x", picture = "x";
    // The call returns the stored code even when it has no format, as for date code 3 and time
    // code 2.
    int code = c.setting == 10 ? SetDate(*s, text, picture) : SetTime(*s, text, picture);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(text, c.text) << "code " << c.code;
    EXPECT_EQ(picture, c.picture) << "code " << c.code;
  }
}

TEST_F(ConfigTest, PreferencesSaveOnOkOnly) {
  auto s = session();
  Preferences prefs(*s);
  ASSERT_TRUE(prefs.open());
  // The delay is shown with two decimals, and file type 17 is the default of setting 17.
  EXPECT_EQ(prefs.locatorDelaySeconds(), "1.50");
  EXPECT_TRUE(prefs.showToolTips());
  EXPECT_EQ(prefs.defaultFileType(), 17);

  prefs.setShowToolTips(false);
  prefs.setLocatorDelaySeconds("0.3");
  // A value that is not a number leaves the pending 0.3 in place.
  prefs.setLocatorDelaySeconds("soon");  // not a number: ignored
  prefs.change(27, {1, ""});
  prefs.change(17, {0, "  " + root() + "/Spool  "});
  prefs.change(44, {0, root() + "/Index/"});
  // Among the pending values, setting 42 reads 1 before cancel.
  EXPECT_EQ(prefs.value(42).number, 1);
  prefs.cancel();
  // Cancel drops every pending change: setting 42 reads 0 again, and offset 156 of record 9 still
  // holds 0.
  EXPECT_EQ(prefs.value(42).number, 0);
  EXPECT_EQ(longAt(rawRecord(9), 156), 0);

  prefs.setShowToolTips(false);
  prefs.setLocatorDelaySeconds("0.3");
  prefs.change(27, {1, ""});
  prefs.change(17, {0, "  " + root() + "/Spool  "});
  prefs.change(44, {0, root() + "/Index/"});
  // Only ok saves the changes and applies them. The temp path is trimmed of blanks and created,
  // and the word index path loses its trailing separator.
  ASSERT_TRUE(prefs.ok());
  EXPECT_EQ(s->tempDir, root() + "/Spool");
  EXPECT_TRUE(std::filesystem::is_directory(root() + "/Spool"));
  EXPECT_EQ(s->wordIndexTopDir, root() + "/Index");
  // Setting 27 was changed to speed 1, so row 27 now gives 50.
  EXPECT_EQ(SpeedVal(*s, 3, 27), 50);

  auto again = session();
  Preferences reopened(*again);
  ASSERT_TRUE(reopened.open());
  EXPECT_FALSE(reopened.showToolTips());
  // The reopened delay of 0.3 is shown as "0.30".
  EXPECT_EQ(reopened.locatorDelaySeconds(), "0.30");
  EXPECT_EQ(reopened.value(17).text, root() + "/Spool");
  EXPECT_EQ(again->tempDir, root() + "/Spool");
}

TEST(DisplayFormats, DatesAndTimesInEachPicture) {
  const int32_t date = dateFromYmd(2003, 7, 4);
  const int32_t evening = timeFromHms(21, 5, 9, 50);
  // With fixed ISO forms the locale pictures @D17 and @D18 give yyyy-mm-dd, and the unknown @D99
  // gives an empty string.
  const LocaleFormats iso = LocaleFormats::iso();
  const struct {
    std::string picture;
    std::string shown;
  } dates[] = {
      {"@D2", "07-04-2003"},  {"@D6", "04-07-2003"},  {"@D10", "2003-07-04"},
      {"@D17", "2003-07-04"}, {"@D18", "2003-07-04"}, {"@D99", ""},
  };
  for (const auto& c : dates) EXPECT_EQ(formatDate(date, c.picture, iso), c.shown) << c.picture;
  const struct {
    int32_t time;
    std::string picture;
    std::string shown;
  } times[] = {
      {evening, "@T1", "21:05"},
      {evening, "@T3", "09:05PM"},
      {timeFromHms(0, 30, 0), "@T3", "12:30AM"},
      {timeFromHms(12, 0, 0), "@T3", "12:00PM"},
      {evening, "@T4", "21:05:09"},
      {evening, "@T7", "21:05"},
      {evening, "@T8", "21:05:09"},
      {1, "@T1", "00:00"},
      {0, "@T1", ""},
      {evening, "", ""},
  };
  for (const auto& c : times)
    EXPECT_EQ(formatTime(c.time, c.picture, iso), c.shown) << c.picture << " " << c.time;
  EXPECT_EQ(formatDate(0, "@D10", iso), "");
  // Date 0 is blank, and day 4 is 01-01-1801, matching the day numbers checked in the catalogue
  // tests.
  EXPECT_EQ(formatDate(4, "@D6", iso), "01-01-1801");
}

TEST(DisplayFormats, WithoutALocaleTheSystemFormsAreIso) {
  // Empty, C, POSIX and unknown locale names all fall back to the ISO forms with an empty name.
  for (std::string name : {"", "C", "POSIX", "xx_NOWHERE.UTF-8"}) {
    LocaleFormats f = LocaleFormats::named(name);
    EXPECT_EQ(f.name, "") << name;
    EXPECT_EQ(f.shortDate, "%Y-%m-%d") << name;
    EXPECT_EQ(f.shortTime, "%H:%M") << name;
  }
}

}  // namespace
}  // namespace qv
