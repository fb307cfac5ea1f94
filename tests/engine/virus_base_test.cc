/*
 * Checks a table of name and signature pairs, read from alternating lines of a file, that answers
 * a text with the name whose signature occurs in it. The fixture writes given content to a
 * temporary folder and loads it into a new base, which the tests then query. The last test loads
 * the base from the binary folder instead.
 */
#include "engine/virus_base.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace vantorel {
namespace {

class VirusBaseTest : public ::testing::Test {
 protected:
  VirusBase LoadFrom(const std::string& content) {
    // The temporary stream is destroyed at the end of this statement, so the content is flushed
    // and closed before Load opens it.
    std::ofstream(dir_.File("vbase.rdb"), std::ios::binary) << content;
    VirusBase base;
    base.Load(dir_.File("vbase.rdb"));
    return base;
  }
  TempDir dir_;
};

TEST_F(VirusBaseTest, TheLastMatchingPairWinsAndTheTestIsExactAndCaseSensitive) {
  const VirusBase base = LoadFrom("A\r\nx.exe\r\nB\r\nevil\r\n");
  ASSERT_EQ(base.count(), 2u);
  // Both signatures occur here, so the later pair's name is the answer.
  EXPECT_EQ(base.Lookup("c:\\x.exe -evil"), "B");
  EXPECT_EQ(base.Lookup("c:\\x.exe"), "A");
  EXPECT_EQ(base.Lookup("C:\\X.EXE"), "");  // after a lookup that found a name: nothing
  EXPECT_EQ(base.Lookup(""), "");
}

TEST_F(VirusBaseTest, AnOddLastLineIsAPairWithAnEmptySignatureThatNeverMatches) {
  const VirusBase base = LoadFrom("A\nx.exe\nB\n");
  ASSERT_EQ(base.count(), 2u);
  EXPECT_EQ(base.pairs()[1], (std::pair<std::string, std::string>{"B", ""}));
  // A plain substring search finds an empty signature in any text.
  EXPECT_EQ(base.Lookup("anything at all"), "");
  // Lines are used as read: no trimming.
  EXPECT_EQ(LoadFrom(" A \n x \n").Lookup("a x b"), " A ");
}

TEST_F(VirusBaseTest, MoreThanAHundredPairsStopAtAHundred) {
  std::string content;
  // The closing # keeps signatures apart: without it, sig10 would be found in sig100.
  for (int i = 0; i < 105; ++i)
    content += "V" + std::to_string(i) + "\r\nsig" + std::to_string(i) + "#\r\n";
  const VirusBase base = LoadFrom(content);
  EXPECT_EQ(base.count(), 100u);
  EXPECT_EQ(base.Lookup("sig99#"), "V99");
  EXPECT_EQ(base.Lookup("sig100#"), "");
}

TEST_F(VirusBaseTest, AMissingFileLeavesTheBaseEmpty) {
  // Starts with one pair, so a count of zero shows that a failed Load drops the old pairs.
  VirusBase base = LoadFrom("A\nx\n");
  base.Load(dir_.File("missing.rdb"));
  EXPECT_EQ(base.count(), 0u);
  EXPECT_EQ(base.Lookup("x"), "");
  base.Load(dir_.path());  // a folder cannot be read as the file
  EXPECT_EQ(base.count(), 0u);
}

TEST_F(VirusBaseTest, TheShippedBaseHoldsWholePairsAndTheHarmlessTestPair) {
  VirusBase base;
  base.Load(std::string(VANTOREL_BIN_DIR) + "/vbase.rdb");
  ASSERT_GT(base.count(), 1u);
  for (const auto& [name, signature] : base.pairs()) {
    EXPECT_FALSE(name.empty());
    EXPECT_GE(signature.size(), 8u) << name;  // no short text that common paths would hold
  }
  EXPECT_EQ(base.Lookup("C:\\vantorel-harmless-test.exe"), "Vantorel harmless test mark");
  EXPECT_EQ(base.Lookup("C:\\Program Files\\Tool\\tool.exe"), "");
}

}  // namespace
}  // namespace vantorel
