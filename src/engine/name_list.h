// A list of value names that the records of several scans hold at once. The addition scan's
// snapshot, rename control's previous list and value change control's names mostly hold the same
// names of the same key; copies of a NameList share one list, and a holder that changes its list
// gets a copy of its own first, so that a key of many values is held once and not once per scan.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

class NameList {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;  // the names are changed through Mutable() only

  NameList() = default;
  NameList(std::vector<std::string> names)  // NOLINT: a list of names is a NameList
      : names_(names.empty() ? nullptr
                             : std::make_shared<std::vector<std::string>>(std::move(names))) {}

  const std::vector<std::string>& get() const { return names_ ? *names_ : Empty(); }
  operator const std::vector<std::string>&() const { return get(); }  // NOLINT

  size_t size() const { return names_ ? names_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::string& operator[](size_t i) const { return (*names_)[i]; }
  const std::string& back() const { return names_->back(); }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }

  // The list to change: this holder's own (copied first when another holder shares it).
  std::vector<std::string>& Mutable() {
    if (!names_) {
      names_ = std::make_shared<std::vector<std::string>>();
    } else if (names_.use_count() > 1) {
      names_ = std::make_shared<std::vector<std::string>>(*names_);
    }
    return *names_;
  }
  void push_back(std::string name) { Mutable().push_back(std::move(name)); }
  void clear() { names_.reset(); }
  void swap(NameList& other) noexcept { names_.swap(other.names_); }

  // Takes `other`'s list when it holds exactly these names, so that the two are held once.
  // Answers whether they are shared now.
  bool ShareWith(const NameList& other) {
    if (names_ == other.names_) return true;
    if (size() != other.size() || !names_ || get() != other.get()) return false;
    names_ = other.names_;
    return true;
  }

  friend bool operator==(const NameList& a, const NameList& b) {
    return a.names_ == b.names_ || a.get() == b.get();
  }
  friend bool operator==(const NameList& a, const std::vector<std::string>& b) {
    return a.get() == b;
  }

 private:
  static const std::vector<std::string>& Empty() {
    static const std::vector<std::string> empty;
    return empty;
  }

  // Never changed while shared (Mutable() copies first); null for an empty list.
  std::shared_ptr<std::vector<std::string>> names_;
};

}  // namespace vantorel
