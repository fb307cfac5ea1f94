// The report lists' rows: one size for every row, as wide as the widest line, each line measured
// once however often the list lays out, and every line kept whole.
#include <gtest/gtest.h>

#include <QFont>
#include <QListWidget>
#include <QScrollBar>
#include <string>

#include "gui/qt_line_list.h"

namespace vantorel {
namespace {

const QString kShort = "[03/14/26 09:26:53] Added HKLM\\Run\\a=C:\\a.exe";
const QString kLong = "[03/14/26 09:26:53] Added HKLM\\Run\\" + QString(300, 'x') + "=C:\\x.exe";

// The size a plain list gives the row of `line`.
QSize PlainSize(const QString& line) {
  QListWidget plain;
  plain.resize(400, 300);
  plain.addItem(line);
  return plain.visualItemRect(plain.item(0)).size();
}

TEST(LineListTest, EveryRowIsOneLineHighAndAsWideAsTheWidestLine) {
  QListWidget list;
  list.resize(400, 300);
  auto* sizer = new LineListSizer(&list);
  list.addItem(kShort);
  list.addItem(kLong);
  list.addItem(kShort);
  const QSize widest = PlainSize(kLong);
  ASSERT_GT(widest.width(), PlainSize(kShort).width());
  for (int row = 0; row < list.count(); ++row) {
    EXPECT_EQ(list.visualItemRect(list.item(row)).size(), widest) << row;
  }
  // The horizontal scroll bar reaches the end of the widest line, and the lines stay whole.
  EXPECT_GE(list.horizontalScrollBar()->maximum() + list.viewport()->width(), widest.width());
  EXPECT_EQ(list.item(1)->text(), kLong);
  EXPECT_EQ(sizer->measured(), 3);
}

TEST(LineListTest, LayingOutAgainMeasuresOnlyTheLinesAddedSince) {
  QListWidget list;
  list.resize(400, 300);
  auto* sizer = new LineListSizer(&list);
  for (int i = 0; i < 500; ++i) list.addItem(kShort);
  list.doItemsLayout();
  EXPECT_EQ(sizer->measured(), 500);
  for (int round = 0; round < 3; ++round) {
    list.addItem(kLong);
    list.doItemsLayout();
  }
  EXPECT_EQ(sizer->measured(), 503);
  EXPECT_EQ(list.visualItemRect(list.item(0)).size(), PlainSize(kLong));
}

TEST(LineListTest, AnEmptiedListTakesItsSizeAfreshAndRemovedRowsAreNotMeasuredAgain) {
  QListWidget list;
  list.resize(400, 300);
  auto* sizer = new LineListSizer(&list);
  list.addItem(kLong);
  list.addItem(kShort);
  list.addItem(kShort);
  list.doItemsLayout();
  delete list.takeItem(1);
  list.doItemsLayout();
  EXPECT_EQ(sizer->measured(), 3);
  EXPECT_EQ(list.count(), 2);
  list.clear();
  list.addItem(kShort);
  EXPECT_EQ(list.visualItemRect(list.item(0)).size(), PlainSize(kShort));
  // A line put before the others is measured as well.
  list.insertItem(0, kLong);
  EXPECT_EQ(list.visualItemRect(list.item(1)).size(), PlainSize(kLong));
  // A larger font makes every row larger again.
  const QSize before = list.visualItemRect(list.item(0)).size();
  QFont font = list.font();
  font.setPointSize(font.pointSize() * 2);
  list.setFont(font);
  const QSize after = list.visualItemRect(list.item(1)).size();
  EXPECT_GT(after.height(), before.height());
  EXPECT_GT(after.width(), before.width());
}

}  // namespace
}  // namespace vantorel
