// One run of the program per machine folder: the lock file of the operating system's kind (it names
// its holder and is stale once that process is gone), held for as long as the object lives.
#pragma once

#include <memory>
#include <string>

class QLockFile;

namespace vantorel {

class InstanceLock {
 public:
  // Tries the lock at `path` once, without waiting.
  explicit InstanceLock(const std::string& path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when another running process holds the lock. A folder the lock cannot be made in (a
  // machine on a read-only image) cannot hold a second run's lock either: false then too.
  bool HeldElsewhere() const { return held_elsewhere_; }

 private:
  std::unique_ptr<QLockFile> lock_;
  bool held_elsewhere_ = false;
};

}  // namespace vantorel
