// The platform's file error texts; see errors.h.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace vantorel {
namespace {

struct KindOf {
  FileErrorKind kind;
  std::string text;    // the English text
  std::string detail;  // the system's text, or the number
};

KindOf Classify(int err) {
  switch (err) {
    case ENOENT:
      return {FileErrorKind::kNotFound, "File not found", ""};
    case EACCES:
    case EPERM:
      return {FileErrorKind::kAccessDenied, "File access denied", ""};
    case EMFILE:
    case ENFILE:
      return {FileErrorKind::kTooManyFiles, "Too many open files", ""};
    case ENOSPC:
#ifdef EDQUOT  // Windows has no disk quotas in its C library's errors
    case EDQUOT:
#endif
      return {FileErrorKind::kDiskFull, "Disk full", ""};
    case ENAMETOOLONG:
    case EINVAL:
      return {FileErrorKind::kInvalidName, "Invalid filename", ""};
    case EAGAIN:
      // What the file readers and writers answer when another program is changing the file.
      return {FileErrorKind::kBeingChanged, "The file is being changed by another program", ""};
    default:
      break;
  }
  // The system's own text ("Is a directory"); only a number it has no text for is shown as the
  // bare number. Every error is raised on the user-interface thread, so strerror's shared buffer
  // is safe.
  const char* text = std::strerror(err);
  if (text == nullptr || *text == '\0' || std::strncmp(text, "Unknown error", 13) == 0) {
    return {FileErrorKind::kNumber, "I/O error " + std::to_string(err), std::to_string(err)};
  }
  FileErrorKind kind = FileErrorKind::kSystemText;
  switch (err) {
    case EISDIR:
      kind = FileErrorKind::kIsFolder;
      break;
    case ENOTDIR:
      kind = FileErrorKind::kNotFolder;
      break;
    case EROFS:
      kind = FileErrorKind::kReadOnly;
      break;
    case EIO:
      kind = FileErrorKind::kDeviceError;
      break;
    default:
      break;
  }
  return {kind, text, text};
}

std::string Named(FileDoing doing, const std::string& path) {
  switch (doing) {
    case FileDoing::kNone:
      return "";
    case FileDoing::kReading:
      return "cannot read '" + path + "'";
    case FileDoing::kWriting:
      return "cannot write '" + path + "'";
    case FileDoing::kCreating:
      return "cannot create '" + path + "'";
    case FileDoing::kNamed:
    case FileDoing::kOther:
      break;
  }
  return path;
}

}  // namespace

EInOutError::EInOutError(const std::string& text, FileErrorKind kind, std::string detail,
                         FileDoing doing, std::string subject)
    : std::runtime_error(text),
      kind_(kind),
      doing_(doing),
      subject_(std::move(subject)),
      detail_(std::move(detail)) {}

EInOutError EInOutError::FromErrno(int err) { return FromErrno(err, FileDoing::kNone, ""); }

EInOutError EInOutError::FromErrno(int err, const std::string& what) {
  return FromErrno(err, FileDoing::kOther, what);
}

EInOutError EInOutError::FromErrno(int err, FileDoing doing, const std::string& path) {
  KindOf of = Classify(err);
  const std::string named = Named(doing, path);
  return EInOutError(named.empty() && doing == FileDoing::kNone ? of.text : of.text + ": " + named,
                     of.kind, std::move(of.detail), doing,
                     doing == FileDoing::kNone ? std::string() : path);
}

EInOutError EInOutError::FromNumber(long long number, FileDoing doing, const std::string& path) {
  const std::string text = "I/O error " + std::to_string(number);
  return EInOutError(doing == FileDoing::kNone ? text : text + ": " + Named(doing, path),
                     FileErrorKind::kNumber, std::to_string(number), doing,
                     doing == FileDoing::kNone ? std::string() : path);
}

}  // namespace vantorel
