// Value change control's old state of a slot's values, held compactly.
#include "engine/old_values.h"

#include <utility>

#include "platform/registry_store.h"

namespace vantorel {

std::string_view OldValueList::operator[](size_t i) const {
  const size_t begin = Begin(i);
  // The view points into texts_, so it holds only until the list next changes. With the texts "ab"
  // and "cde" the ends are 2 and 5, and entry 1 is the 3 bytes from offset 2.
  return std::string_view(texts_).substr(begin, entries_[i].end - begin);
}

std::string OldValueList::data(size_t i) const {
  const uint32_t raw = entries_[i].raw;
  return raw == kOwnEncoding ? StringData((*this)[i]) : raws_[raw];
}

uint32_t OldValueList::KeepBytes(std::string_view text, uint32_t /*type*/, std::string_view data) {
  // Whatever the type, bytes that are the text's own encoding come back from the text exactly.
  if (data == StringData(text)) return kOwnEncoding;
  raws_.emplace_back(data);
  return static_cast<uint32_t>(raws_.size() - 1);
}

void OldValueList::push_back(std::string_view text) {
  texts_.append(text);
  // The end is read after the append, so it already covers the new text.
  entries_.push_back({texts_.size(), kRegSz, kOwnEncoding});
}

void OldValueList::push_back(std::string_view text, uint32_t type, std::string_view data) {
  const uint32_t raw = KeepBytes(text, type, data);
  texts_.append(text);
  entries_.push_back({texts_.size(), type, raw});
}

void OldValueList::push_back_from(const OldValueList& other, size_t j) {
  const Entry& from = other.entries_[j];
  uint32_t raw = kOwnEncoding;
  if (from.raw != kOwnEncoding) {
    // from.raw is an index in the other list's raws_, so the bytes are copied and get an index of
    // this list.
    raws_.push_back(other.raws_[from.raw]);
    raw = static_cast<uint32_t>(raws_.size() - 1);
  }
  texts_.append(other[j]);
  entries_.push_back({texts_.size(), from.type, raw});
}

void OldValueList::Set(size_t i, std::string_view text, uint32_t type, std::string_view data) {
  Entry& entry = entries_[i];
  const bool own = data == StringData(text);
  if ((*this)[i] == text && entry.type == type &&
      (own ? entry.raw == kOwnEncoding : entry.raw != kOwnEncoding && raws_[entry.raw] == data)) {
    return;
  }
  if (own) {
    // The element stays, emptied, because erasing it would shift the indices that other entries
    // hold in raws_.
    if (entry.raw != kOwnEncoding) std::string().swap(raws_[entry.raw]);  // given back
    entry.raw = kOwnEncoding;
  } else if (entry.raw != kOwnEncoding) {
    raws_[entry.raw].assign(data);
  } else {
    raws_.emplace_back(data);
    entry.raw = static_cast<uint32_t>(raws_.size() - 1);
  }
  entry.type = type;
  const size_t begin = Begin(i);
  // For a shorter text the difference wraps around in size_t and adding it wraps back: from 5
  // bytes to 2, the ends from entry i on drop by 3. begin comes from the entry before, so it still
  // fits the replace below.
  const size_t old_length = entry.end - begin;
  if (text.size() != old_length) {
    // The texts after it move: the ends of their entries with them.
    for (size_t k = i; k < entries_.size(); ++k) entries_[k].end += text.size() - old_length;
  }
  texts_.replace(begin, old_length, text);
}

void OldValueList::reserve(size_t entries, size_t text_bytes) {
  entries_.reserve(entries);
  texts_.reserve(text_bytes);
}

void OldValueList::clear() {
  // Given back, not only emptied: a slot's old state is taken anew after a clear.
  std::string().swap(texts_);
  std::vector<Entry>().swap(entries_);
  std::vector<std::string>().swap(raws_);
}

void OldValueList::swap(OldValueList& other) noexcept {
  texts_.swap(other.texts_);
  entries_.swap(other.entries_);
  raws_.swap(other.raws_);
}

bool operator==(const OldValueList& a, const OldValueList& b) {
  if (a.size() != b.size() || a.texts_ != b.texts_) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Equal buffers can be cut differently: "ab", "c" and "a", "bc" both lie as "abc", so the ends
    // count too. Bytes are compared through data(), since equal entries may hold different raw
    // indices.
    if (a.entries_[i].end != b.entries_[i].end || a.type(i) != b.type(i) ||
        a.data(i) != b.data(i)) {
      return false;
    }
  }
  return true;
}

}  // namespace vantorel
