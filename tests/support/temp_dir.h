// A temporary folder for one test: made fresh and empty on construction, removed with everything in
// it on destruction. Tests build their stand-in machines and scratch files inside it.
#pragma once

#include <string>

namespace vantorel {

class TempDir {
 public:
  TempDir();  // a new folder below $TMPDIR (or /tmp); aborts the test run when none can be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without trailing separator.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vantorel
