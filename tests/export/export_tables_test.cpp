// The four export tables: their columns as another program's reader sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/copy_msg.h"
#include "storage/records.h"
#include "support/dbfread_dump.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(ExportTables, ColumnsInDbfread) {
  struct Case {
    int file;
    std::vector<std::string> columns;
  } cases[] = {
      {kDBF,
       {"MSGNUMBER N10", "REFNUMBER N10", "FORUM C20", "SECTIONNO N3", "SECTIONNAM C20",
        "SUBJECT C60", "MSG_DATE C10", "R_LNAME C25", "R_FNAME C25", "R_ADDRESS C60", "S_LNAME C25",
        "S_FNAME C25", "S_ADDRESS C60", "M_BODY M10"}},
      {kDBM,
       {"ID N8", "SUBJECT C50", "MSG_DATE C10", "MSG_TIME C5", "R_LNAME C25", "R_FNAME C25",
        "R_ADDRESS C60", "S_LNAME C25", "S_FNAME C25", "S_ADDRESS C60", "M_BODY M10"}},
      {kDBN,
       {"ID N10", "MSGID C100", "REFID C100", "NEWSGROUP C100", "SUBJECT C60", "MSG_DATE C10",
        "S_LNAME C25", "S_FNAME C25", "S_ADDRESS C60", "M_BODY M10"}},
      {kDBA, {"ID N8", "LNAME C25", "FNAME C25", "ADDRESS C60"}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir / ("T" + std::to_string(c.file) + ".DBF");
    DbaseWriter w;
    ASSERT_TRUE(w.create(path, exportTableColumns(c.file), false, 2001, 9, 14)) << w.errorText();
    // Only field 0 is given a value, 42; reading it back as "42" shows that a numeric column
    // written here reaches another reader as the same digits.
    w.setNumber(0, 42);
    ASSERT_TRUE(w.append());
    ASSERT_TRUE(w.finish()) << w.errorText();
    test::DbfreadTable t = test::dbfread(path, dir.path().string());
    ASSERT_TRUE(t.error.empty()) << t.error;
    std::vector<std::string> seen;
    for (const auto& f : t.fields) seen.push_back(f.name + " " + f.type + std::to_string(f.length));
    EXPECT_EQ(seen, c.columns);
    // Exactly one record is expected, because append was called once between create and finish.
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.records[0][0], "42");
  }
}

}  // namespace
}  // namespace qv
