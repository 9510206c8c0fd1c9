// The table model over the browse-list binding: a view on a million records opens, goes to the
// end and scrolls back while only a few hundred records are read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>

#include "app/qt/browse_model.h"
#include "browse/million_file.h"
#include "support/qt_app.h"

namespace qv {
namespace {

using test::MillionFile;

class BrowseModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
  }

  void SetUp() override {
    file = MillionFile::get().open();
    rowsBefore = MillionFile::get().store().stats().rowsReturned;
    binding = std::make_unique<BrowseBinding>(*file);
    ASSERT_TRUE(binding->bind(0));
    std::vector<BrowseModel::Column> columns = {
        {QStringLiteral("Number"),
         [](const std::vector<uint8_t>& r) { return QString::number(test::millionNumber(r)); }}};
    model = std::make_unique<BrowseModel>(*binding, columns, nullptr, 50, 200);
    view.setModel(model.get());
    model->followScrollBar(view.verticalScrollBar());
    view.resize(300, 400);
    view.show();
  }

  QString cell(int row) const { return model->data(model->index(row, 0)).toString(); }
  static void settle() { QApplication::processEvents(); }

  std::unique_ptr<StoreFile> file;
  std::unique_ptr<BrowseBinding> binding;
  std::unique_ptr<BrowseModel> model;
  QTableView view;
  uint64_t rowsBefore = 0;
};

TEST_F(BrowseModelTest, OpensScrollsToTheEndAndPagesBackWithoutReadingEverything) {
  ASSERT_EQ(model->toStart(), kStoreOk);
  settle();
  EXPECT_EQ(cell(0), QStringLiteral("0"));
  EXPECT_TRUE(model->canFetchMore(QModelIndex()));

  // Scrolling to the bottom of what is loaded makes the view fetch one more chunk.
  const int loaded = model->rowCount();
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  settle();
  EXPECT_EQ(model->rowCount(), loaded + 50);
  EXPECT_EQ(cell(model->rowCount() - 1), QString::number(loaded + 49));

  ASSERT_EQ(model->toEnd(), kStoreOk);
  settle();
  view.scrollToBottom();
  settle();
  EXPECT_EQ(model->rowCount(), 50);
  EXPECT_EQ(cell(49), QStringLiteral("999999"));
  EXPECT_FALSE(model->canFetchMore(QModelIndex()));

  // Back up from the top of the window, page by page: rows come in before, the window keeps
  // at most 200 rows, and the row at the top stays at the top.
  for (int i = 0; i < 8; ++i) {
    QString first = cell(0);
    view.verticalScrollBar()->setValue(0);
    settle();
    EXPECT_EQ(view.indexAt(QPoint(5, 5)).data().toString(), first) << "page " << i;
  }
  EXPECT_EQ(model->rowCount(), 200);
  EXPECT_EQ(cell(0), QString::number(999999 - 9 * 50 + 1));
  EXPECT_EQ(cell(199), QString::number(999999 - 9 * 50 + 200));

  EXPECT_LT(binding->recordsRead(), 1000u);
  EXPECT_LT(MillionFile::get().store().stats().rowsReturned - rowsBefore, 5000u);
}

TEST_F(BrowseModelTest, LocateShowsTheFoundRecordFirst) {
  ASSERT_TRUE(binding->bind(0, {fixedValue(int64_t{5})}));
  ASSERT_EQ(model->locate(int64_t{17}), kStoreOk);
  settle();
  EXPECT_EQ(cell(0), QStringLiteral("517000"));
  EXPECT_TRUE(model->canFetchBefore());
  EXPECT_LT(binding->recordsRead(), 200u);
}

}  // namespace
}  // namespace qv
