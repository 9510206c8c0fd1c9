// The browse-list binding: pages in key order, bounds on the first components, locating and
// refreshing, and that only the shown records are read, on a file of a million records.
#include "browse/browse_binding.h"

#include <gtest/gtest.h>

#include <cstring>

#include "browse/million_file.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::MillionFile;
using test::millionNumber;

std::vector<uint32_t> numbers(const BrowseBinding& b) {
  std::vector<uint32_t> out;
  for (const BrowseBinding::Row& r : b.rows()) out.push_back(millionNumber(r.record));
  return out;
}

std::vector<uint32_t> range(uint32_t from, uint32_t count) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(from + i);
  return out;
}

class MillionBrowse : public ::testing::Test {
 protected:
  void SetUp() override {
    file = MillionFile::get().open();
    rowsBefore = MillionFile::get().store().stats().rowsReturned;
    binding = std::make_unique<BrowseBinding>(*file);
    binding->setPageSize(20);
  }
  // Rows the store itself handed out since the test began: the binding must not make it read
  // ahead either.
  uint64_t storeRows() const {
    return MillionFile::get().store().stats().rowsReturned - rowsBefore;
  }

  std::unique_ptr<StoreFile> file;
  std::unique_ptr<BrowseBinding> binding;
  uint64_t rowsBefore = 0;
};

TEST_F(MillionBrowse, OpensGoesToTheEndAndPagesBackReadingOnlyWhatItShows) {
  ASSERT_TRUE(binding->bind(0));
  ASSERT_EQ(binding->first(), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(0, 20));
  EXPECT_FALSE(binding->moreBefore());
  EXPECT_TRUE(binding->moreAfter());

  ASSERT_EQ(binding->last(), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(999980, 20));
  EXPECT_EQ(binding->selected(), 19);
  EXPECT_FALSE(binding->moreAfter());

  for (int i = 0; i < 3; ++i) ASSERT_EQ(binding->pageUp(), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(999920, 20));
  ASSERT_EQ(binding->pageDown(), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(999940, 20));

  // Six pages read; the four read from a row of the window read that row again to find
  // their place.
  EXPECT_LE(binding->recordsRead(), 6u * 20 + 4);
  EXPECT_LT(storeRows(), 2000u);
}

TEST_F(MillionBrowse, TwoFixedComponentsKeepTheListInsideTheirRecords) {
  ASSERT_TRUE(binding->bind(0, {fixedValue(int64_t{7}), fixedValue(int64_t{42})}));
  ASSERT_EQ(binding->first(), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(742000, 20));
  EXPECT_FALSE(binding->moreBefore());
  ASSERT_EQ(binding->pageUp(), kStoreOk);  // nothing before: the selection goes to the top
  EXPECT_EQ(numbers(*binding), range(742000, 20));

  ASSERT_EQ(binding->last(), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(742980, 20));
  ASSERT_EQ(binding->pageDown(), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(742980, 20));
  EXPECT_EQ(binding->selected(), 19);
  EXPECT_LT(binding->recordsRead(), 100u);
  EXPECT_LT(storeRows(), 1000u);
}

TEST_F(MillionBrowse, LocatesByTheFirstFreeComponent) {
  ASSERT_TRUE(binding->bind(0, {fixedValue(int64_t{3})}));
  ASSERT_EQ(binding->locate(int64_t{50}), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(350000, 20));
  EXPECT_EQ(binding->selected(), 0);
  ASSERT_TRUE(binding->loadSelected());
  EXPECT_EQ(file->rec<test::MillionRecord>().NUMBER, 350000u);

  // Past the group's last record: its last page, the last row selected.
  ASSERT_EQ(binding->locate(int64_t{200}), kStoreOk);
  EXPECT_EQ(numbers(*binding), range(399980, 20));
  EXPECT_EQ(binding->selected(), 19);

  EXPECT_EQ(binding->locate(std::string("x")), kStoreFailure);  // a number component
  EXPECT_LT(binding->recordsRead(), 100u);
  EXPECT_LT(storeRows(), 1000u);
}

TEST_F(MillionBrowse, BadBindingsAreRefused) {
  EXPECT_FALSE(binding->bind(1));
  EXPECT_FALSE(binding->bind(0, {fixedValue(std::string("7"))}));
  EXPECT_FALSE(
      binding->bind(0, {fixedValue(int64_t{1}), fixedValue(int64_t{1}), fixedValue(int64_t{1})}));
  EXPECT_FALSE(binding->bound());
  EXPECT_EQ(binding->first(), kStoreFailure);
}

// A small file with a case-blind string key and a descending signed key.
#pragma pack(push, 1)
struct NameRecord {
  int32_t NUMBER;
  char NAME[10];
};
#pragma pack(pop)
static_assert(sizeof(NameRecord) == 14);

const FileDef& namesDef() {
  static const FileDef def = {
      91,
      "Names",
      "NAM",
      14,
      FileKind::kKeyed,
      Place::kOutside,
      0,
      0,
      {{"NAM:NUMBER", FieldType::kLong, 0, 4}, {"NAM:NAME", FieldType::kString, 4, 10}},
      {{"NAM:NameKey", {{1}, {0}}, false, false, true},
       {"NAM:NumberDown", {{0, true}}},
       {"NAM:NameDown", {{1, true}, {0}}, false, false, true}},
  };
  return def;
}

class NamesBrowse : public ::testing::Test {
 protected:
  void SetUp() override {
    file.setPath(dir / "NAMES.TPS");
    ASSERT_EQ(file.create(), kStoreOk);
    ASSERT_EQ(file.open(), kStoreOk);
    // Numbers -5 to 14; names "a0".."a9" in mixed case, then "b0".."b9".
    for (int32_t i = 0; i < 20; ++i) {
      file.clear();
      NameRecord r{};
      r.NUMBER = i - 5;
      std::string name =
          std::string(1, i < 10 ? (i % 2 ? 'A' : 'a') : 'b') + std::to_string(i % 10);
      std::memcpy(file.buffer(), &r, sizeof r);
      setField(file.rec<NameRecord>().NAME, name);
      ASSERT_EQ(file.add(), kStoreOk);
    }
    binding.setPageSize(6);
  }

  std::vector<int32_t> shown() const {
    std::vector<int32_t> out;
    for (const BrowseBinding::Row& r : binding.rows()) {
      NameRecord n;
      std::memcpy(&n, r.record.data(), sizeof n);
      out.push_back(n.NUMBER);
    }
    return out;
  }

  test::TempDir dir;
  Store store{dir / "LOCK"};
  StoreFile file{store, namesDef()};
  BrowseBinding binding{file};
};

TEST_F(NamesBrowse, DescendingSignedKeyPagesToAPartialLastPage) {
  ASSERT_TRUE(binding.bind(1));
  ASSERT_EQ(binding.first(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{14, 13, 12, 11, 10, 9}));
  ASSERT_EQ(binding.pageDown(), kStoreOk);
  ASSERT_EQ(binding.pageDown(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{2, 1, 0, -1, -2, -3}));
  // Two records remain: the page keeps four of the current rows.
  ASSERT_EQ(binding.pageDown(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{0, -1, -2, -3, -4, -5}));
  ASSERT_EQ(binding.last(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{0, -1, -2, -3, -4, -5}));

  // Scrolling one record at a time past the top of the window.
  binding.select(0);
  ASSERT_EQ(binding.previousRecord(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{1, 0, -1, -2, -3, -4}));
  EXPECT_EQ(binding.selected(), 0);
}

TEST_F(NamesBrowse, CaseBlindKeysLocateAndBoundStrings) {
  // Key order ignores case: a0 A1 a2 ... b9, numbers -5 .. 14.
  ASSERT_TRUE(binding.bind(0));
  ASSERT_EQ(binding.locate(std::string("A7")), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(binding.selected(), 0);
  // Near the end the page is filled from before, the found record still selected.
  ASSERT_EQ(binding.locate(std::string("b7")), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(binding.selected(), 3);

  // A range on the name: "A3" to "b1" in key order.
  ASSERT_TRUE(binding.bind(0, {{std::string("a3"), std::string("B1")}}));
  binding.setPageSize(20);
  ASSERT_EQ(binding.first(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{-2, -1, 0, 1, 2, 3, 4, 5, 6}));

  // Descending names: a fixed value finds the records of that name only.
  ASSERT_TRUE(binding.bind(2, {fixedValue(std::string("B4"))}));
  ASSERT_EQ(binding.last(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{9}));
}

TEST_F(NamesBrowse, RefreshKeepsThePlaceWhenShownRecordsAreGone) {
  ASSERT_TRUE(binding.bind(1));
  ASSERT_EQ(binding.first(), kStoreOk);
  ASSERT_EQ(binding.pageDown(), kStoreOk);  // 8 .. 3
  binding.select(2);                        // 6
  // Another user removes the first row shown and adds a record in the middle of the page.
  file.clear();
  file.rec<NameRecord>().NUMBER = 8;
  ASSERT_EQ(file.get(1), kStoreOk);
  ASSERT_EQ(file.erase(), kStoreOk);
  file.clear();
  file.rec<NameRecord>().NUMBER = 5;
  setField(file.rec<NameRecord>().NAME, "new");
  ASSERT_EQ(file.add(), kStoreOk);

  ASSERT_EQ(binding.refresh(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{7, 6, 5, 5, 4, 3}));
  EXPECT_EQ(binding.selected(), 1);  // still on 6

  // Everything after the window's top removed: the refreshed page is the last one.
  for (int32_t n = -5; n <= 7; ++n) {
    file.clear();
    file.rec<NameRecord>().NUMBER = n;
    while (file.get(1) == kStoreOk) ASSERT_EQ(file.erase(), kStoreOk);
  }
  ASSERT_EQ(binding.refresh(), kStoreOk);
  EXPECT_EQ(shown(), (std::vector<int32_t>{14, 13, 12, 11, 10, 9}));
  EXPECT_FALSE(binding.moreAfter());
}

}  // namespace
}  // namespace qv
