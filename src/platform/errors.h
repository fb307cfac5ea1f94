// The errors that the platform raises. A failing operation throws; nothing in between catches,
// and the application's standard error handler shows the text (see gui/qt_application.h).
#pragma once

#include <stdexcept>
#include <string>

namespace vantorel {

// What a file error says happened, whatever the system: the window words it in the user's
// language (WindowTexts::Say of lang/message_texts.h).
enum class FileErrorKind {
  kUnknown,       // a text of its own, shown as written
  kNotFound,      // ENOENT
  kAccessDenied,  // EACCES, EPERM
  kTooManyFiles,  // EMFILE, ENFILE
  kDiskFull,      // ENOSPC, EDQUOT
  kInvalidName,   // ENAMETOOLONG, EINVAL
  kBeingChanged,  // EAGAIN
  kIsFolder,      // EISDIR
  kNotFolder,     // ENOTDIR
  kReadOnly,      // EROFS
  kDeviceError,   // EIO
  kSystemText,    // another errno: the system's own text
  kNumber,        // a number the system has no text for
};

// What the failing operation did to its file, which the error's text names after the kind.
enum class FileDoing {
  kNone,      // nothing named: the kind alone
  kNamed,     // the file's path alone
  kReading,   // "cannot read '<path>'"
  kWriting,   // "cannot write '<path>'"
  kCreating,  // "cannot create '<path>'"
  kOther,     // a text of the caller's, in English
};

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
  // errors that must say which path failed. The window shows `what` as written.
  static EInOutError FromErrno(int err, const std::string& what);
  // The same text followed by ": " and what `doing` names: the path alone for kNamed,
  // "cannot read '<path>'" for kReading and so on; the window words both parts.
  static EInOutError FromErrno(int err, FileDoing doing, const std::string& path);
  // "I/O error <number>" for a system error that has no errno (a Windows error code), followed
  // as FromErrno(err, doing, path) is.
  static EInOutError FromNumber(long long number, FileDoing doing, const std::string& path);

  FileErrorKind kind() const { return kind_; }
  FileDoing doing() const { return doing_; }
  // The path (kNamed and the like) or the caller's text (kOther); empty for kNone.
  const std::string& subject() const { return subject_; }
  // The system's own text (kSystemText) or the number (kNumber).
  const std::string& detail() const { return detail_; }

 private:
  EInOutError(const std::string& text, FileErrorKind kind, std::string detail, FileDoing doing,
              std::string subject);
  FileErrorKind kind_ = FileErrorKind::kUnknown;
  FileDoing doing_ = FileDoing::kNone;
  std::string subject_;
  std::string detail_;
};

}  // namespace vantorel
