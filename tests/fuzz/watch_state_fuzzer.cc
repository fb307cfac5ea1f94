// The watch state file kept between runs: read back what any bytes hold. Beyond not crashing:
// a file that reads is written again to the same text, so that nothing read is lost or changed
// on the way back to the disk, and one that does not read says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/watch_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WatchState state;
  std::string why;
  const bool whole = ParseWatchState(bytes, &state, &why);
  // Read in parts, as a start reads the file from the disk, it reads the same.
  std::vector<SavedKey> keys;
  WatchStateReader reader([&](SavedKey&& key) { keys.push_back(std::move(key)); });
  const size_t part = size == 0 ? 1 : 1 + data[0] % 13;
  for (size_t at = 0; at < size; at += part) reader.Take(bytes.substr(at, part));
  const bool in_parts = reader.Finish();
  fuzz::Check(in_parts == whole, "read in parts, a state reads otherwise");
  if (!whole) {
    fuzz::Check(!why.empty(), "a state that does not read says nothing of why");
    fuzz::Check(state.keys.empty(), "a state that does not read left keys behind");
    fuzz::Check(reader.error() == why, "read in parts, a state is damaged otherwise");
    return 0;
  }
  const WatchState parts{reader.machine(), std::move(keys), reader.win_ini(), reader.system_ini()};
  fuzz::Check(SerializeWatchState(parts) == SerializeWatchState(state),
              "read in parts, a state holds other things");
  const std::string again = SerializeWatchState(state);
  WatchState reread;
  fuzz::Check(ParseWatchState(again, &reread, &why), "a written state does not read back");
  fuzz::Check(SerializeWatchState(reread) == again, "a state changes on its way back");
  return 0;
}
