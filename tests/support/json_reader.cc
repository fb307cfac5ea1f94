// The strict JSON reader of the tests.
#include "support/json_reader.h"

#include <cstdlib>

namespace vantorel {

namespace {

// Parses one JSON text by recursive descent into a tree of JsonValue and answers lookups in it.
// ParseJson makes a Reader for a single Document call; Value chooses the parser by the first
// character, and Array and Object call Value again one level deeper. They share the position i_,
// which only moves forward. A failure leaves its reason in what_ and returns false up the whole
// chain, so Document can report the reason and the byte where reading stopped. IsValidUtf8 checks
// the raw bytes of strings, while At and Text walk the finished tree.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::optional<JsonValue> Document(std::string* error) {
    JsonValue value;
    Blank();
    if (!Value(&value, 0)) {
      if (error) *error = what_ + " at byte " + std::to_string(i_);
      return std::nullopt;
    }
    Blank();
    // One text holds one value: "{} x" parses the object, skips the blank and fails here at byte
    // 3.
    if (i_ != s_.size()) {
      if (error) *error = "text after the value at byte " + std::to_string(i_);
      return std::nullopt;
    }
    return value;
  }

 private:
  // Returns false so that a parser can record the reason and give up in one statement.
  bool Fail(const char* what) {
    what_ = what;
    return false;
  }
  void Blank() {
    // These four are all the blanks JSON allows; isspace would also accept form feeds and vertical
    // tabs.
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  bool Literal(std::string_view word) {
    // A cut-off word such as "tru" gives a shorter substr and compares unequal. What follows the
    // word is left to the caller: "truex" passes here and fails in Document at byte 4.
    if (s_.substr(i_, word.size()) != word) return Fail("bad literal");
    i_ += word.size();
    return true;
  }
  bool Value(JsonValue* v, int depth) {
    // Bounds the recursion. The outermost value has depth 0, so 65 nested arrays pass, but a value
    // inside the 65th has depth 65 and fails.
    if (depth > 64) return Fail("nested too deep");
    if (i_ >= s_.size()) return Fail("value missing");
    const char c = s_[i_];
    if (c == '{') return Object(v, depth);
    if (c == '[') return Array(v, depth);
    if (c == '"') {
      v->kind = JsonValue::kString;
      return String(&v->text);
    }
    if (c == 't') {
      v->kind = JsonValue::kBool;
      v->boolean = true;
      return Literal("true");
    }
    if (c == 'f') {
      v->kind = JsonValue::kBool;
      return Literal("false");
    }
    if (c == 'n') return Literal("null");
    return Number(v);
  }
  bool Number(JsonValue* v) {
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !isdigit(static_cast<unsigned char>(s_[i_]))) return Fail("bad number");
    // A leading zero must stand alone. For "01" the number ends after the 0, and the 1 is then
    // refused as text after the value.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < s_.size() && isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      // At least one digit must follow the point, so "1." fails; the exponent below has the same
      // rule.
      if (i_ >= s_.size() || !isdigit(static_cast<unsigned char>(s_[i_])))
        return Fail("bad number");
      while (i_ < s_.size() && isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !isdigit(static_cast<unsigned char>(s_[i_])))
        return Fail("bad number");
      while (i_ < s_.size() && isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    v->kind = JsonValue::kNumber;
    // Copied into a string because strtod needs a terminating null, which a string_view does not
    // promise. The checks above keep out forms that strtod alone would take, such as "inf" or hex.
    v->number = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
    return true;
  }
  bool Hex4(unsigned* out) {
    // Checked once for all four digits, so the loop can read without a bounds test.
    if (i_ + 4 > s_.size()) return Fail("short \\u escape");
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      // Each digit moves the earlier ones up four bits: "20AC" grows as 0x2, 0x20, 0x20A, 0x20AC.
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return Fail("bad \\u escape");
      }
    }
    *out = value;
    return true;
  }
  // Appends a code point as UTF-8 in its shortest form: 0x20AC takes the three-byte branch and
  // gives E2 82 AC. It checks nothing itself; String has already refused lone surrogates.
  static void Put(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool String(std::string* out) {
    ++i_;  // the opening quote
    const size_t start = i_;
    while (true) {
      if (i_ >= s_.size()) return Fail("string not closed");
      // Unsigned, so that bytes from 0x80 up do not turn negative and fail the control character
      // test.
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') break;
      if (c < 0x20) return Fail("raw control character in a string");
      if (c != '\\') {
        *out += static_cast<char>(c);
        ++i_;
        continue;
      }
      // Steps over the backslash; the next line reads the escape letter and moves past it, which
      // is where Hex4 expects to start.
      if (++i_ >= s_.size()) return Fail("escape not closed");
      const char e = s_[i_++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low;
            if (s_.substr(i_, 2) != "\\u") return Fail("lone high surrogate");
            i_ += 2;
            if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return Fail("bad low surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Fail("lone low surrogate");
          }
          Put(cp, out);
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
    // i_ stands on the closing quote, so this slice is the source text between the quotes, escapes
    // included. Checking it once here lets the loop copy byte by byte.
    if (!IsValidUtf8(s_.substr(start, i_ - start))) return Fail("string is not UTF-8");
    ++i_;
    return true;
  }
  bool Array(JsonValue* v, int depth) {
    v->kind = JsonValue::kArray;
    ++i_;
    Blank();
    // The empty array is handled apart because the loop demands a value on each round; that is
    // also why "[1,]" fails.
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    while (true) {
      JsonValue item;
      Blank();
      if (!Value(&item, depth + 1)) return false;
      v->items.push_back(std::move(item));
      Blank();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      return Fail("array not closed");
    }
  }
  bool Object(JsonValue* v, int depth) {
    v->kind = JsonValue::kObject;
    ++i_;
    Blank();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    while (true) {
      Blank();
      // This also refuses a comma before the closing brace, since a name must follow each comma.
      if (i_ >= s_.size() || s_[i_] != '"') return Fail("member name missing");
      std::string name;
      if (!String(&name)) return false;
      Blank();
      if (i_ >= s_.size() || s_[i_] != ':') return Fail("':' missing");
      ++i_;
      Blank();
      JsonValue item;
      if (!Value(&item, depth + 1)) return false;
      // emplace does not overwrite, so the first value of a repeated name stays: {"a":1,"a":2}
      // keeps 1 and adds one to duplicate_keys.
      if (!v->members.emplace(name, std::move(item)).second) ++v->duplicate_keys;
      Blank();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      return Fail("object not closed");
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string what_;
};

}  // namespace

// Follows member names from this value down: "a.b" looks up a, then b inside it. An empty path
// answers this value itself. The pointer leads into this tree, so it must not outlive it.
const JsonValue* JsonValue::At(std::string_view dotted) const {
  const JsonValue* at = this;
  while (!dotted.empty()) {
    const size_t dot = dotted.find('.');
    const std::string part(dotted.substr(0, dot));
    // "@timestamp" and other names without dots are one step.
    if (at->kind != kObject) return nullptr;
    auto it = at->members.find(part);
    if (it == at->members.end()) return nullptr;
    at = &it->second;
    // Must stop before remove_prefix: npos + 1 wraps to 0, which would remove nothing and look up
    // the same name again.
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return at;
}

std::optional<std::string> JsonValue::Text(std::string_view dotted) const {
  const JsonValue* v = At(dotted);
  // Nothing is converted: a number or a bool at that path gives nullopt, just like a missing one.
  if (v == nullptr || v->kind != kString) return std::nullopt;
  return v->text;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::string* error) {
  // `error` may be null and is written only on failure.
  return Reader(text).Document(error);
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t n;
    unsigned value;
    // The smallest value that needs this many bytes. It exposes overlong forms: C0 80 decodes to
    // 0, below 0x80, and is refused.
    unsigned min;
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      n = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      n = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      n = 4, value = b0 & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      value = (value << 6) | (b & 0x3F);
    }
    // Surrogates are refused even when well formed as bytes: ED A0 80 decodes to 0xD800.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace vantorel
