// Value change control's old state of one slot's values: for each value its old text, and the
// type and bytes it had, which "Block all changes" writes back exactly. The texts lie end to end
// in one buffer; the bytes are kept beside them only where they are not the old text's own
// encoding (a string as the registry stores it, with its one ending NUL), which they are for
// nearly every string, so that a key of many values costs little more than its texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class OldValueList {
 public:
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The old text of entry i.
  std::string_view operator[](size_t i) const;
  uint32_t type(size_t i) const { return entries_[i].type; }
  // The bytes of entry i, exactly as they were taken.
  std::string data(size_t i) const;

  // A string value's text, stored as the registry stores a string (kRegSz).
  void push_back(std::string_view text);
  void push_back(std::string_view text, uint32_t type, std::string_view data);
  // Entry j of `other`, as it stands there.
  void push_back_from(const OldValueList& other, size_t j);
  // Entry i holds `text`, `type` and `data` from now on.
  void Set(size_t i, std::string_view text, uint32_t type, std::string_view data);
  void reserve(size_t entries, size_t text_bytes);
  void clear();
  void swap(OldValueList& other) noexcept;

  // The same texts, types and bytes, entry by entry.
  friend bool operator==(const OldValueList& a, const OldValueList& b);

 private:
  static constexpr uint32_t kOwnEncoding = UINT32_MAX;
  struct Entry {
    size_t end = 0;  // of the text in texts_
    uint32_t type = 0;
    uint32_t raw = kOwnEncoding;  // index in raws_ of bytes that are not the text's encoding
  };
  size_t Begin(size_t i) const { return i == 0 ? 0 : entries_[i - 1].end; }
  // Where the bytes of a new entry go: kOwnEncoding, or a new element of raws_.
  uint32_t KeepBytes(std::string_view text, uint32_t type, std::string_view data);

  std::string texts_;
  std::vector<Entry> entries_;
  // Entries replaced by Set may leave their bytes here until the list is taken anew.
  std::vector<std::string> raws_;
};

}  // namespace vantorel
