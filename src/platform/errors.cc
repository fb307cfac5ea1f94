// The platform's file error texts; see errors.h.
#include "platform/errors.h"

#include <cerrno>

namespace vantorel {

EInOutError EInOutError::FromErrno(int err) {
  switch (err) {
    case ENOENT:
      return EInOutError("File not found");
    case EACCES:
    case EPERM:
      return EInOutError("File access denied");
    case EMFILE:
    case ENFILE:
      return EInOutError("Too many open files");
    case ENOSPC:
    case EDQUOT:
      return EInOutError("Disk full");
    case ENAMETOOLONG:
    case EINVAL:
      return EInOutError("Invalid filename");
    default:
      return EInOutError("I/O error " + std::to_string(err));
  }
}

EInOutError EInOutError::FromErrno(int err, const std::string& what) {
  return EInOutError(std::string(FromErrno(err).what()) + ": " + what);
}

}  // namespace vantorel
