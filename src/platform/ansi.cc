/*
 * Converts text between Windows-1252 and UTF-8 or UTF-16LE, and holds the ASCII case folding and
 * trimming. Each conversion passes through a code point, and both directions read the one table
 * kHigh, so they agree on bytes 0x80 to 0x9F. Going to Windows-1252 can lose characters, which
 * become '?'; going from it loses nothing. The functions keep no state between calls.
 */
#include "platform/ansi.h"

#include <cstdint>

namespace vantorel {
namespace {

// Unicode code points of Windows-1252 bytes 0x80..0x9F. The five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same number, so every byte
// survives a round trip.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t AnsiToCodePoint(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80];
  return c;
}

// The Windows-1252 byte for a code point, or '?' when there is none.
char CodePointToAnsi(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // Searches the table backwards: U+20AC sits at index 0 and gives 0x80. U+0081 is in the table
  // and gets its byte back, but U+0080 is not and ends as '?'.
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Three bytes are enough because the code points come from AnsiToCodePoint, whose highest is
// 0x2122. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = utf8[i];
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      out += '?';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= utf8.size() || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
    }
    if (!ok) {
      out += '?';
      // The byte that broke the sequence is not consumed but decoded afresh, so E2 82 41 gives
      // "?A". The position moves on by at least one byte, which keeps the loop finite.
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    out += CodePointToAnsi(cp);
    i = j;
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 4);
  for (unsigned char c : ansi) AppendUtf8(out, AnsiToCodePoint(c));
  return out;
}

std::string Utf16LeToAnsi(std::string_view utf16le) {
  std::string out;
  out.reserve(utf16le.size() / 2);
  // An odd last byte has no partner and is dropped.
  for (size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    uint32_t unit = static_cast<unsigned char>(utf16le[i]) |
                    (static_cast<uint32_t>(static_cast<unsigned char>(utf16le[i + 1])) << 8);
    // The extra step here and the loop's own skip four bytes for one '?'. A high surrogate in the
    // last unit falls through and gets its '?' from CodePointToAnsi.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < utf16le.size()) {
      // A surrogate pair is one character beyond the code page.
      i += 2;
      out += '?';
      continue;
    }
    out += CodePointToAnsi(unit);
  }
  return out;
}

std::string AnsiToUtf16Le(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() * 2);
  for (unsigned char c : ansi) {
    const uint32_t cp = AnsiToCodePoint(c);
    out += static_cast<char>(cp & 0xFF);
    // The low byte goes first, and one unit per character suffices since no code point here
    // exceeds 16 bits.
    out += static_cast<char>(cp >> 8);
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Folds both sides as AsciiUpper does, but without building copies; the two must stay in step.
// Bytes from 0x80 up compare exactly, so accented letters differ by case.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The result points into the caller's text and must not outlive it. The unsigned casts keep bytes
// from 0x80 up, which a signed char would make negative and trim.
std::string_view TrimControl(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

}  // namespace vantorel
