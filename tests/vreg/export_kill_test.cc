// vreg's export killed on entry to each of its file-changing system calls in turn: the .reg file
// holds what it held before or the whole new export, never a mix.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/machine.h"
#include "support/posix/traced_child.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"
#include "vreg/vreg.h"

namespace vantorel {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ExportKillTest, EveryKillLeavesTheOldFileOrTheWholeExport) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  {
    // The inner scope closes this machine before export_big opens the same folder again.
    Machine machine(folder);
    const KeyId key = MakeKey(machine.store(), Root::kLocalMachine, "Software\\Big");
    // 200 values of 100 characters make an export of over 20,000 bytes, which the size check below
    // relies on.
    for (int i = 0; i < 200; ++i) {
      SetString(machine.store(), key, "v" + std::to_string(i), std::string(100, 'e'));
    }
  }
  const std::string target = dir.File("target.reg");
  const std::string old_text = "REGEDIT4\r\n\r\n; the file as it was\r\n";
  const auto export_big = [&] {
    Machine machine(folder);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    // The input stream is empty, so nothing could answer a question about overwriting the target;
    // /y is passed for that. A failed export throws, because an assertion would only leave the
    // lambda.
    if (vreg::RunVreg({"export", "HKLM\\Software\\Big", target, "/y"}, in, out, err, machine) !=
        0) {
      throw std::runtime_error(err.str());
    }
  };
  std::string exported;
  bool saw_old = false;
  const int calls = KillAtEveryFileChange(
      [&] { std::ofstream(target, std::ios::binary | std::ios::trunc) << old_text; }, export_big,
      [&](int k) {
        const std::string now = ReadAll(target);
        // Call 0 supplies the complete export that the later calls compare with, so it has to come
        // first.
        if (k == 0) {
          exported = now;
          ASSERT_GT(exported.size(), 200u * 100u);  // every value
          return;
        }
        SCOPED_TRACE("killed on entry to file-changing call " + std::to_string(k));
        EXPECT_TRUE(now == old_text || now == exported) << now.size() << " bytes";
        saw_old |= now == old_text;
      });
  // This must precede the saw_old check, which would fail where no child was traced.
  if (calls < 0) GTEST_SKIP() << "this system does not let a test trace its child";
  RecordProperty("file_changing_calls", calls);
  // At least one kill must have struck before the new text was in place; otherwise the old-file
  // half of the promise went untested.
  EXPECT_TRUE(saw_old);
}

}  // namespace
}  // namespace vantorel
