// A large keyed file for the browse-list tests: built once per test program, in one
// transaction of plain appends with the key built afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "storage/layout.h"
#include "storage/store.h"
#include "support/temp_dir.h"

namespace qv::test {

// Record i: GROUP i / 100000, SUB (i / 1000) % 100, NUMBER i.
struct MillionRecord {
  uint32_t GROUP;
  uint32_t SUB;
  uint32_t NUMBER;
};
static_assert(sizeof(MillionRecord) == 12);

inline const FileDef& millionDef() {
  static const FileDef def = {
      90,
      "Million",
      "MIL",
      12,
      FileKind::kKeyed,
      Place::kOutside,
      0,
      0,
      {{"MIL:GROUP", FieldType::kULong, 0, 4},
       {"MIL:SUB", FieldType::kULong, 4, 4},
       {"MIL:NUMBER", FieldType::kULong, 8, 4}},
      {{"MIL:GroupKey", {{0}, {1}, {2}}}},
  };
  return def;
}

inline uint32_t millionNumber(const std::vector<uint8_t>& record) {
  MillionRecord r;
  std::memcpy(&r, record.data(), sizeof r);
  return r.NUMBER;
}

// The file lives in its own directory for the whole test program.
class MillionFile {
 public:
  static constexpr uint32_t kRecords = 1000000;

  static MillionFile& get() {
    static MillionFile file;
    return file;
  }
  Store& store() { return store_; }
  // A file object of its own for each test, so that tests do not share a walk.
  std::unique_ptr<StoreFile> open() {
    auto f = std::make_unique<StoreFile>(store_, millionDef());
    f->setPath(path_);
    EXPECT_EQ(f->open(), kStoreOk);
    return f;
  }

 private:
  MillionFile() : store_(dir_ / "LOCK"), path_(dir_ / "MILLION.TPS") {
    StoreFile f(store_, millionDef());
    f.setPath(path_);
    EXPECT_EQ(f.create(), kStoreOk);
    EXPECT_EQ(f.open(), kStoreOk);
    StoreFile* files[] = {&f};
    EXPECT_EQ(store_.begin(files), kStoreOk);
    for (uint32_t i = 0; i < kRecords; ++i) {
      MillionRecord r{i / 100000, (i / 1000) % 100, i};
      std::memcpy(f.buffer(), &r, sizeof r);
      if (f.append() != kStoreOk) {
        ADD_FAILURE() << "append " << i << ": " << f.errorText();
        break;
      }
    }
    EXPECT_EQ(store_.commit(), kStoreOk);
    EXPECT_EQ(f.buildKeys(), kStoreOk);
    f.close();
  }

  TempDir dir_;
  Store store_;
  std::string path_;
};

}  // namespace qv::test
