// The compact records the scans keep per slot: value change control's old values (texts end to
// end, bytes beside them only where the text does not give them back) and the name lists that
// several scans share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/name_list.h"
#include "engine/old_values.h"
#include "platform/registry_store.h"

namespace vantorel {
namespace {

TEST(OldValueListTest, AChangedEntryLeavesEveryOtherEntryAsItWas) {
  const std::string odd = StringData("b") + "junk";
  OldValueList list;
  list.push_back("a", kRegSz, StringData("a"));
  list.push_back("b", kRegExpandSz, odd);
  list.push_back("", kRegSz, StringData(""));
  list.push_back("d", kRegMultiSz, MultiStringData({"d"}));
  const OldValueList before = list;
  // Longer, shorter, to bytes of its own and back, and unchanged.
  list.Set(0, "a longer text", kRegSz, StringData("a longer text"));
  list.Set(2, "x", kRegSz, StringData("x") + "!");
  list.Set(2, "", kRegSz, StringData(""));
  list.Set(0, "", kRegExpandSz, StringData(""));
  list.Set(3, "d", kRegMultiSz, MultiStringData({"d"}));
  const std::vector<std::string> texts = {"", "b", "", "d"};
  const std::vector<uint32_t> types = {kRegExpandSz, kRegExpandSz, kRegSz, kRegMultiSz};
  const std::vector<std::string> datas = {StringData(""), odd, StringData(""),
                                          MultiStringData({"d"})};
  ASSERT_EQ(list.size(), 4u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i], texts[i]) << i;
    EXPECT_EQ(list.type(i), types[i]) << i;
    EXPECT_EQ(list.data(i), datas[i]) << i;
  }
  EXPECT_FALSE(list == before);
  OldValueList copied;
  for (const size_t j : {3, 1}) copied.push_back_from(before, j);
  EXPECT_EQ(copied[0], "d");
  EXPECT_EQ(copied.data(0), MultiStringData({"d"}));
  EXPECT_EQ(copied.data(1), odd);
  EXPECT_EQ(copied.type(1), kRegExpandSz);
}

TEST(NameListTest, CopiesShareOneListUntilOneOfThemChanges) {
  NameList a(std::vector<std::string>{"One", "Two"});
  NameList b = a;
  NameList c(std::vector<std::string>{"One", "Two"});
  EXPECT_TRUE(c.ShareWith(a));
  EXPECT_EQ(&c.get(), &a.get());
  b.push_back("Three");  // b's own copy now
  EXPECT_EQ(a, (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(c, a);
  EXPECT_EQ(b.size(), 3u);
  EXPECT_FALSE(b.ShareWith(a));
  NameList empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty, std::vector<std::string>{});
}

}  // namespace
}  // namespace vantorel
