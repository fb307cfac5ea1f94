// The lock of one run per machine; see qt_instance.h.
#include "gui/qt_instance.h"

#include <QLockFile>
#include <QString>

namespace vantorel {

InstanceLock::InstanceLock(const std::string& path)
    : lock_(std::make_unique<QLockFile>(QString::fromStdString(path))) {
  held_elsewhere_ = !lock_->tryLock(0) && lock_->error() == QLockFile::LockFailedError;
}

InstanceLock::~InstanceLock() = default;

}  // namespace vantorel
