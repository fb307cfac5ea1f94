// The errors that the platform raises. A failing operation throws; nothing in between catches,
// and the application's standard error handler shows the text (see gui/qt_application.h).
#pragma once

#include <stdexcept>
#include <string>

namespace vantorel {

// File errors with the platform's own texts: "File not found", "File access denied", ...
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(const std::string& text) : std::runtime_error(text) {}
  // The text for an errno value: ENOENT "File not found", EACCES "File access denied",
  // EMFILE "Too many open files", ENOSPC "Disk full", ENAMETOOLONG/EINVAL "Invalid filename",
  // anything else the system's text for it ("Is a directory"), or "I/O error %d" for a number
  // the system has no text for.
  // EPERM counts as access denied, ENFILE as too many files, EDQUOT as a full disk; EAGAIN is
  // "The file is being changed by another program".
  static EInOutError FromErrno(int err);
  // The same text followed by ": " and `what` (which names the file and the operation), for
  // errors that must say which path failed.
  static EInOutError FromErrno(int err, const std::string& what);
};

}  // namespace vantorel
