// The vreg binary: hands its command line to the client library, in Unicode on every system (see
// CommandLineArguments and WriteConsoleText).
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "vreg/files.h"
#include "vreg/vreg.h"

namespace {

// Collects what the client writes and hands it to the console at each line end and flush, never
// in the middle of a UTF-8 sequence.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(bool to_error) : to_error_(to_error) {}
  ~ConsoleBuffer() override { sync(); }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    pending_.push_back(static_cast<char>(c));
    if (c == '\n') sync();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<size_t>(count));
    if (pending_.find('\n') != std::string::npos) sync();
    return count;
  }
  int sync() override {
    size_t whole = pending_.size();
    // A sequence cut at the end waits for its other bytes.
    size_t back = 0;
    while (back < 3 && back < whole &&
           (static_cast<unsigned char>(pending_[whole - 1 - back]) & 0xC0) == 0x80) {
      ++back;
    }
    if (back < whole && static_cast<unsigned char>(pending_[whole - 1 - back]) >= 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(pending_[whole - 1 - back]);
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (back + 1 < length) whole -= back + 1;
    }
    if (whole == 0) return 0;
    const bool written = vantorel::vreg::WriteConsoleText(to_error_, pending_.substr(0, whole));
    pending_.erase(0, whole);
    return written ? 0 : -1;
  }

 private:
  bool to_error_;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = vantorel::vreg::CommandLineArguments(argc, argv);
  ConsoleBuffer out_buffer(false);
  ConsoleBuffer err_buffer(true);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  const int code = vantorel::vreg::VregMain(args, std::cin, out, err);
  out.flush();
  err.flush();
  return code;
}
