// The platform's file error texts; see errors.h.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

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
#ifdef EDQUOT  // Windows has no disk quotas in its C library's errors
    case EDQUOT:
#endif
      return EInOutError("Disk full");
    case ENAMETOOLONG:
    case EINVAL:
      return EInOutError("Invalid filename");
    case EAGAIN:
      // What the file readers and writers answer when another program is changing the file.
      return EInOutError("The file is being changed by another program");
    default: {
      // The system's own text ("Is a directory"); only a number it has no text for is shown
      // as the bare number.
      // Every error is raised on the user-interface thread, so strerror's shared buffer is safe.
      const char* text = std::strerror(err);
      if (text == nullptr || *text == '\0' || std::strncmp(text, "Unknown error", 13) == 0) {
        return EInOutError("I/O error " + std::to_string(err));
      }
      return EInOutError(text);
    }
  }
}

EInOutError EInOutError::FromErrno(int err, const std::string& what) {
  return EInOutError(std::string(FromErrno(err).what()) + ": " + what);
}

}  // namespace vantorel
