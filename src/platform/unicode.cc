// UTF-8, UTF-16, Windows-1252 and the registry's upper-casing; see unicode.h.
#include "platform/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vantorel {
namespace {

// Unicode code points of Windows-1252 bytes 0x80..0x9F. The five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same number, so every byte
// survives a round trip.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kInvalid = 0xFFFFFFFF;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The sequence at text[*i] without looking at its neighbours: its code point (a lone surrogate
// form gives the surrogate), *i moved past it; or kInvalid with *i moved by one byte.
char32_t DecodeOne(std::string_view text, size_t* i) {
  const unsigned char lead = text[*i];
  if (lead < 0x80) {
    ++*i;
    return lead;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++*i;
    return kInvalid;
  }
  if (text.size() - *i <= static_cast<size_t>(extra)) {
    ++*i;
    return kInvalid;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char next = text[*i + k];
    if ((next & 0xC0) != 0x80) {
      ++*i;
      return kInvalid;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF) {
    ++*i;
    return kInvalid;
  }
  *i += extra + 1;
  return cp;
}

// The code point at text[*i] as the program reads its text: like DecodeOne, but a high surrogate
// form directly followed by a low surrogate form is malformed (the pair has its own four-byte
// form, and taking both would make two texts one).
char32_t Decode(std::string_view text, size_t* i) {
  const size_t start = *i;
  const char32_t cp = DecodeOne(text, i);
  if (IsHighSurrogate(cp) && *i < text.size()) {
    size_t after = *i;
    if (IsLowSurrogate(DecodeOne(text, &after))) {
      *i = start + 1;
      return kInvalid;
    }
  }
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <typename Out>
void AppendUtf16(Out& out, char32_t cp) {
  if (cp < 0x10000) {
    out(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Calls `out` with each UTF-16 unit of `utf8`.
template <typename Out>
void EachUtf16Unit(std::string_view utf8, Out out) {
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = Decode(utf8, &i);
    AppendUtf16(out, cp == kInvalid ? kReplacement : cp);
  }
}

// Calls `unit(k)` for k = 0..count-1 to read the units, and appends their UTF-8 to `out`.
template <typename Unit>
std::string Utf16UnitsToUtf8(size_t count, Unit unit) {
  std::string out;
  out.reserve(count + count / 2);
  for (size_t k = 0; k < count; ++k) {
    char32_t c = unit(k);
    if (IsHighSurrogate(c) && k + 1 < count && IsLowSurrogate(unit(k + 1))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    }
    AppendUtf8(out, c);
  }
  return out;
}

struct CaseRun {
  char16_t first;
  char16_t last;
  int32_t offset;
  uint8_t stride;
};

constexpr CaseRun kUpper[] = {
#include "platform/case_table.inc"
};

}  // namespace

bool IsUtf8Text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (Decode(text, &i) == kInvalid) return false;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  EachUtf16Unit(utf8, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return Utf16UnitsToUtf8(utf16.size(), [&](size_t k) { return char32_t{utf16[k]}; });
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  EachUtf16Unit(utf8, [&](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  });
  return out;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out = Utf16UnitsToUtf8(bytes.size() / 2, [&](size_t k) {
    return char32_t{static_cast<unsigned char>(bytes[2 * k])} |
           (char32_t{static_cast<unsigned char>(bytes[2 * k + 1])} << 8);
  });
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  EachUtf16Unit(utf8, [&](char16_t) { ++units; });
  return units;
}

std::string ValidUtf8(std::string_view text) {
  if (IsUtf8Text(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t cp = Decode(text, &i);
    if (cp == kInvalid) {
      AppendUtf8(out, kReplacement);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (unsigned char c : cp1252) AppendUtf8(out, c >= 0x80 && c <= 0x9F ? kHigh[c - 0x80] : c);
  return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = Decode(utf8, &i);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    const char16_t* found = std::find(std::begin(kHigh), std::end(kHigh), cp);
    if (found == std::end(kHigh)) return std::nullopt;
    out += static_cast<char>(0x80 + (found - std::begin(kHigh)));
  }
  return out;
}

std::string DecodeDataFile(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) return ValidUtf8(bytes.substr(kUtf8Bom.size()));
  return Cp1252ToUtf8(bytes);
}

std::string EncodeDataFile(std::string_view utf8) {
  // A code page text that starts with the bytes of the mark ("\xEF\xBB\xBF" is "ï»¿" in
  // Windows-1252) would read back as UTF-8: it is written as UTF-8 with the mark too.
  if (std::optional<std::string> cp1252 = Utf8ToCp1252(utf8);
      cp1252 && cp1252->substr(0, kUtf8Bom.size()) != kUtf8Bom) {
    return *cp1252;
  }
  return std::string(kUtf8Bom) + ValidUtf8(utf8);
}

char32_t UpperCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  if (c > 0xFFFF) return c;
  const CaseRun* run = std::upper_bound(std::begin(kUpper), std::end(kUpper), c,
                                        [](char32_t v, const CaseRun& r) { return v < r.first; });
  if (run == std::begin(kUpper)) return c;
  --run;
  if (c > run->last || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + run->offset);
}

std::string UpperName(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t cp = Decode(utf8, &i);
    if (cp == kInvalid) {
      out += static_cast<char>(c);  // kept as it is: two malformed names stay two
    } else if (const char32_t upper = UpperCodePoint(cp); upper == cp) {
      out.append(utf8.substr(start, i - start));
    } else {
      AppendUtf8(out, upper);
    }
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  bool ascii = true;
  for (char c : a) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  for (char c : b) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return UpperName(a) == UpperName(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimControl(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

}  // namespace vantorel
