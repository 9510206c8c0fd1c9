// The dBase III / FoxPro table code: other programs' sample tables read back with the values
// their own tests expect and that Python's dbfread sees, and written tables checked byte by
// byte and through dbfread.
#include "storage/dbase_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/dbfread_dump.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpora = QV_CORPORA;

// The sample tables come from the shared corpora beside the checkout; a clone elsewhere has none.
#define SKIP_WITHOUT_CORPORA() \
  if (!fs::is_directory(kCorpora)) GTEST_SKIP() << "no corpora at " << kCorpora

uint16_t u16(const std::string& s, size_t at) {
  uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}
uint32_t u32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// The schema summaries that come with the ruby-dbf samples: version byte, record count and
// every column.
TEST(DbaseReader, MatchesTheSampleSummaries) {
  SKIP_WITHOUT_CORPORA();
  int checked = 0;
  for (const auto& e : fs::directory_iterator(kCorpora / "ruby-dbf")) {
    const std::string name = e.path().filename().string();
    if (name.size() < 12 || name.substr(name.size() - 12) != "_summary.txt") continue;
    const fs::path table = e.path().parent_path() / (name.substr(0, name.size() - 12) + ".dbf");
    if (!fs::exists(table)) continue;
    SCOPED_TRACE(name);
    std::ifstream f(e.path());
    std::string line, type;
    long records = -1;
    std::vector<DbaseColumn> cols;
    bool inFields = false;
    while (std::getline(f, line)) {
      if (line.rfind("Type: (", 0) == 0) type = line.substr(7, 2);
      if (line.rfind("Records: ", 0) == 0) records = std::stol(line.substr(9));
      if (line.rfind("------", 0) == 0) {
        inFields = true;
        continue;
      }
      if (!inFields || line.find_first_not_of(' ') == std::string::npos) continue;
      std::istringstream ls(line);
      DbaseColumn c;
      std::string t;
      int len, dec;
      ls >> c.name >> t >> len >> dec;
      c.type = t[0];
      c.length = static_cast<uint8_t>(len);
      c.decimals = static_cast<uint8_t>(dec);
      cols.push_back(c);
    }
    DbaseReader r;
    ASSERT_TRUE(r.open(table.string())) << r.errorText();
    char version[3];
    std::snprintf(version, sizeof version, "%02x", r.version());
    EXPECT_EQ(version, type);
    EXPECT_EQ(static_cast<long>(r.recordCount()), records);
    ASSERT_EQ(r.columns().size(), cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
      EXPECT_EQ(r.columns()[i].name, cols[i].name);
      EXPECT_EQ(r.columns()[i].type, cols[i].type) << cols[i].name;
      // Wide character columns keep their width's high byte in the decimals.
      // The dBase II sample's summary gives no decimals; its descriptors hold them.
      if (cols[i].type != 'C' && type != "02") {
        EXPECT_EQ(r.columns()[i].decimals, cols[i].decimals);
      }
    }
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

// The rows the ruby-dbf tests expect of the dBase III table with a .DBT memo file.
TEST(DbaseReader, Dbase83RowsWithMemos) {
  SKIP_WITHOUT_CORPORA();
  DbaseReader r;
  ASSERT_TRUE(r.open((kCorpora / "ruby-dbf/dbase_83.dbf").string())) << r.errorText();
  ASSERT_TRUE(r.read(0));
  EXPECT_EQ(r.value(r.column("ID")), "87");
  EXPECT_EQ(r.value(r.column("CODE")), "1");
  EXPECT_EQ(r.value(r.column("NAME")), "Assorted Petits Fours");
  EXPECT_EQ(r.value(r.column("THUMBNAIL")), "graphics/00000001/t_1.jpg");
  EXPECT_EQ(r.value(r.column("WEIGHT")), "5.51");
  EXPECT_EQ(r.value(r.column("TAXABLE")), "T");
  const std::string desc = r.value(r.column("DESC"));
  EXPECT_EQ(desc.rfind("Our Original assortment...a little taste of heaven for everyone.  Let "
                       "us\r\nselect a special assortment",
                       0),
            0u)
      << desc;
  EXPECT_EQ(desc.substr(desc.size() - 44), "Milk chocolate squares, and Raspberry Blanc.");
  ASSERT_TRUE(r.read(9));
  EXPECT_EQ(r.value(r.column("CODE")), "AB01");
  EXPECT_EQ(r.value(r.column("PRICE")), "37.95");
  const std::string desc9 = r.value(r.column("DESC"));
  EXPECT_NE(desc9.find("judge \"It's a lip Smacker!\""), std::string::npos);
  EXPECT_EQ(desc9.substr(desc9.size() - 37), "Presented in a gift tin.  (3lbs. 4oz)");
  EXPECT_FALSE(r.read(r.recordCount()));

  // The same table without its memo file still opens; its memos are empty.
  DbaseReader missing;
  ASSERT_TRUE(missing.open((kCorpora / "ruby-dbf/dbase_83_missing_memo.dbf").string()));
  EXPECT_TRUE(missing.memoMissing());
  ASSERT_TRUE(missing.read(0));
  EXPECT_EQ(missing.value(missing.column("NAME")), "Assorted Petits Fours");
  EXPECT_EQ(missing.value(missing.column("DESC")), "");
}

// Every sample table dbfread can read gives the same columns, rows, texts, memos and numbers
// through this code.
TEST(DbaseReader, AgreesWithDbfreadOnEverySample) {
  SKIP_WITHOUT_CORPORA();
  test::TempDir work;
  std::vector<fs::path> tables;
  for (const char* d : {"dbffile", "dbfread", "php-xbase", "ruby-dbf"})
    for (const auto& e : fs::recursive_directory_iterator(kCorpora / d)) {
      std::string ext = e.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".dbf") tables.push_back(e.path());
    }
  int compared = 0, memos = 0;
  for (const fs::path& table : tables) {
    SCOPED_TRACE(table.string());
    test::DbfreadTable want = test::dbfread(table.string(), work.path().string());
    // dBase 7 tables and a few odd column types are beyond dbfread; the rest must agree.
    if (!want.error.empty()) continue;
    DbaseReader r;
    ASSERT_TRUE(r.open(table.string())) << r.errorText();
    ASSERT_EQ(r.columns().size(), want.fields.size());
    for (size_t i = 0; i < want.fields.size(); ++i) {
      EXPECT_EQ(r.columns()[i].name, want.fields[i].name);
      EXPECT_EQ(r.columns()[i].type, want.fields[i].type);
    }
    size_t row = 0;
    for (uint32_t i = 0; i < r.recordCount(); ++i) {
      ASSERT_TRUE(r.read(i)) << r.errorText();
      // dbfread passes over deleted records and those whose mark is neither ' ' nor '*'.
      if (r.mark() != ' ') continue;
      ASSERT_LT(row, want.records.size());
      const auto& values = want.records[row++];
      for (size_t c = 0; c < values.size(); ++c) {
        const std::string& v = values[c];
        if (v == test::kNoValue) continue;
        const char type = want.fields[c].type;
        std::string mine = r.value(static_cast<int>(c));
        if (type == 'N' || type == 'F') {
          EXPECT_NEAR(std::strtod(mine.c_str(), nullptr), std::strtod(v.c_str(), nullptr),
                      1e-9 * (1 + std::fabs(std::strtod(v.c_str(), nullptr))))
              << want.fields[c].name;
        } else {
          // dbfread also drops trailing zero bytes and blanks of character columns.
          std::string expect = v;
          if (type == 'C')
            while (!expect.empty() && (expect.back() == ' ' || expect.back() == '\0'))
              expect.pop_back();
          if (type == 'M' && (r.version() == 0x8B || r.version() == 0x8E)) {
            // dbfread takes a dBase IV memo's length without its 8-byte block header, so it
            // reads up to 8 bytes past the text (to the first 0x1F byte), and it ends a memo at
            // its first 0x1F byte.
            if (expect.size() > mine.size() && expect.size() <= mine.size() + 8 &&
                expect.compare(0, mine.size(), mine) == 0)
              expect.resize(mine.size());
            if (expect.size() < mine.size() && mine[expect.size()] == '\x1F')
              mine.resize(expect.size());
          }
          if (mine != expect) {
            size_t at = 0;
            while (at < mine.size() && at < expect.size() && mine[at] == expect[at]) ++at;
            ADD_FAILURE() << want.fields[c].name << " row " << row << ": " << mine.size()
                          << " bytes here, " << expect.size() << " in dbfread, first difference at "
                          << at;
          }
          if (type == 'M' && !expect.empty()) ++memos;
        }
      }
    }
    EXPECT_EQ(row, want.records.size());
    ++compared;
  }
  EXPECT_GE(compared, 30);
  EXPECT_GE(memos, 50);
}

// A written table: header, columns, records, memo blocks and the end mark as dBase III lays them
// out, and dbfread reading the same columns and texts.
TEST(DbaseWriter, WritesDbaseIIIWithMemoFile) {
  test::TempDir dir;
  const std::string path = dir / "SaveMsg.DBF";
  const std::vector<DbaseColumn> cols = {
      {"MSGNUMBER", 'N', 10, 0, 0}, {"SUBJECT", 'C', 20, 0, 0}, {"M_BODY", 'M', 10, 0, 0}};
  const std::string longText = std::string(700, 'x') + "\r\nend";
  {
    DbaseWriter w;
    ASSERT_TRUE(w.create(path, cols, false, 2001, 9, 14)) << w.errorText();
    w.setNumber(0, 12400);
    w.set(1, "Caf\xE9 talk that is longer than twenty");
    w.set(2, "short");
    ASSERT_TRUE(w.append());
    w.setNumber(0, 12345678901);  // wider than the column
    w.set(2, longText);
    ASSERT_TRUE(w.append());
    w.setNumber(0, 7);  // no memo
    ASSERT_TRUE(w.append());
    ASSERT_TRUE(w.finish()) << w.errorText();
  }
  const std::string dbf = test::readFile(path);
  ASSERT_EQ(dbf.size(), 32u + 3 * 32 + 1 + 3 * 41 + 1);
  EXPECT_EQ(static_cast<uint8_t>(dbf[0]), 0x83);
  EXPECT_EQ(dbf.substr(1, 3), std::string("\x65\x09\x0E", 3));
  EXPECT_EQ(u32(dbf, 4), 3u);
  EXPECT_EQ(u16(dbf, 8), 32 + 3 * 32 + 1);
  EXPECT_EQ(u16(dbf, 10), 41);
  EXPECT_EQ(dbf.substr(32, 11), std::string("MSGNUMBER\0\0", 11));
  EXPECT_EQ(dbf[32 + 11], 'N');
  EXPECT_EQ(static_cast<uint8_t>(dbf[32 + 16]), 10);
  EXPECT_EQ(dbf[96 + 11], 'M');
  EXPECT_EQ(dbf[128], '\x0D');
  const size_t rec = 129;
  EXPECT_EQ(dbf.substr(rec, 41),
            " " + std::string("     12400") + "Caf\xE9 talk that is lo" + "         1");
  EXPECT_EQ(dbf.substr(rec + 41, 11), " **********");
  EXPECT_EQ(dbf.substr(rec + 41 + 31, 10), "         2");
  EXPECT_EQ(dbf.substr(rec + 82 + 31, 10), std::string(10, ' '));
  EXPECT_EQ(dbf.back(), '\x1A');

  const std::string dbt = test::readFile(dir / "SaveMsg.DBT");
  ASSERT_EQ(dbt.size(), 512u * 4);  // header, "short", two blocks of the long text
  EXPECT_EQ(u32(dbt, 0), 4u);       // the next free block
  EXPECT_EQ(dbt.substr(512, 7), "short\x1A\x1A");
  EXPECT_EQ(dbt.substr(1024, longText.size() + 2), longText + "\x1A\x1A");

  test::DbfreadTable t = test::dbfread(path, dir.path().string());
  ASSERT_TRUE(t.error.empty()) << t.error;
  ASSERT_EQ(t.fields.size(), 3u);
  EXPECT_EQ(t.fields[2].name, "M_BODY");
  EXPECT_EQ(t.fields[2].type, 'M');
  ASSERT_EQ(t.records.size(), 3u);
  EXPECT_EQ(t.records[0][0], "12400");
  EXPECT_EQ(t.records[0][1], "Caf\xE9 talk that is lo");
  EXPECT_EQ(t.records[0][2], "short");
  EXPECT_EQ(t.records[1][2], longText);

  // Read back through the reader as well.
  DbaseReader r;
  ASSERT_TRUE(r.open(path));
  ASSERT_TRUE(r.read(1));
  EXPECT_EQ(r.value(2), longText);
  ASSERT_TRUE(r.read(2));
  EXPECT_EQ(r.value(0), "7");
  EXPECT_EQ(r.value(2), "");
}

TEST(DbaseWriter, AppendsToATableOfTheSameColumnsOnly) {
  test::TempDir dir;
  const std::string path = dir / "Mail.DBF";
  const std::vector<DbaseColumn> cols = {{"ID", 'N', 8, 0, 0}, {"M_BODY", 'M', 10, 0, 0}};
  for (int round = 0; round < 2; ++round) {
    DbaseWriter w;
    ASSERT_TRUE(w.create(path, cols, true, 2001, 1, 1)) << w.errorText();
    w.setNumber(0, 10 + round);
    w.set(1, "text " + std::to_string(round));
    ASSERT_TRUE(w.append());
    ASSERT_TRUE(w.finish());
  }
  DbaseReader r;
  ASSERT_TRUE(r.open(path));
  ASSERT_EQ(r.recordCount(), 2u);
  ASSERT_TRUE(r.read(1));
  EXPECT_EQ(r.value(0), "11");
  EXPECT_EQ(r.value(1), "text 1");
  ASSERT_TRUE(r.read(0));
  EXPECT_EQ(r.value(1), "text 0");

  DbaseWriter other;
  EXPECT_FALSE(other.create(path, {{"ID", 'N', 10, 0, 0}}, true, 2001, 1, 1));
  EXPECT_NE(other.errorText().find("other columns"), std::string::npos);
  EXPECT_EQ(test::readFile(path).size(), 32u + 64 + 1 + 2 * 19 + 1);  // unchanged
}

// The index on the first column: a B-tree whose leaves list every record in key order and
// whose inner entries hold the last key of the page on their left.
TEST(DbaseWriter, IndexOnTheFirstColumn) {
  test::TempDir dir;
  const std::string path = dir / "SaveMsg.DBF";
  DbaseWriter w;
  ASSERT_TRUE(w.create(path, {{"ID", 'N', 10, 0, 0}}, false, 2001, 1, 1));
  const int n = 500;
  for (int i = 0; i < n; ++i) {
    w.setNumber(0, (i * 7919) % 211);  // duplicates, out of order
    ASSERT_TRUE(w.append());
  }
  ASSERT_TRUE(w.finish());
  const std::string ndx = test::readFile(dbaseIndexPath(path));
  ASSERT_EQ(ndx.size() % 512, 0u);
  EXPECT_EQ(u16(ndx, 12), 8);   // key length: a number is a double
  EXPECT_EQ(u16(ndx, 14), 31);  // keys per page
  EXPECT_EQ(u16(ndx, 16), 1);   // numeric
  EXPECT_EQ(u16(ndx, 18), 16);  // entry size
  EXPECT_EQ(ndx[21], 0);        // duplicates allowed
  EXPECT_EQ(std::string(ndx.c_str() + 24), "ID");
  EXPECT_EQ(u32(ndx, 4), ndx.size() / 512);

  std::vector<std::pair<double, uint32_t>> leaves;
  std::function<double(uint32_t)> walk = [&](uint32_t page) -> double {
    const size_t base = page * 512;
    const uint32_t count = u32(ndx, base);
    double last = -1;
    if (u32(ndx, base + 4) == 0) {  // a leaf: no page on the left
      for (uint32_t i = 0; i < count; ++i) {
        const size_t e = base + 4 + i * 16;
        double key;
        std::memcpy(&key, ndx.data() + e + 8, 8);
        leaves.emplace_back(key, u32(ndx, e + 4));
        last = key;
      }
      return last;
    }
    for (uint32_t i = 0; i <= count; ++i) {
      const size_t e = base + 4 + i * 16;
      last = walk(u32(ndx, e));
      if (i < count) {
        double key;
        std::memcpy(&key, ndx.data() + e + 8, 8);
        EXPECT_EQ(key, last);
      }
    }
    return last;
  };
  walk(u32(ndx, 0));
  ASSERT_EQ(leaves.size(), static_cast<size_t>(n));
  std::map<uint32_t, double> byRecord;
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (i) {
      EXPECT_LE(leaves[i - 1].first, leaves[i].first);
    }
    byRecord[leaves[i].second] = leaves[i].first;
  }
  ASSERT_EQ(byRecord.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(byRecord[i + 1], (i * 7919) % 211);
}

TEST(DbaseWriter, ReportsAFullDisk) {
  test::TempDir dir;
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  fs::create_symlink("/dev/full", dir / "Full.DBF");
  DbaseWriter w;
  bool ok = w.create(dir / "Full.DBF", {{"ID", 'N', 8, 0, 0}}, false, 2001, 1, 1);
  for (int i = 0; ok && i < 2000; ++i) {
    w.setNumber(0, i);
    ok = w.append();
  }
  ok = ok && w.finish();
  EXPECT_FALSE(ok);
  EXPECT_NE(w.errorText().find("No space"), std::string::npos) << w.errorText();
}

}  // namespace
}  // namespace qv
