// The watch state file kept between runs: read back what any bytes hold. Beyond not crashing:
// a file that reads is written again to the same text, so that nothing read is lost or changed
// on the way back to the disk, and one that does not read says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/watch_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WatchState state;
  std::string why;
  if (!ParseWatchState(bytes, &state, &why)) {
    fuzz::Check(!why.empty(), "a state that does not read says nothing of why");
    fuzz::Check(state.keys.empty(), "a state that does not read left keys behind");
    return 0;
  }
  const std::string again = SerializeWatchState(state);
  WatchState reread;
  fuzz::Check(ParseWatchState(again, &reread, &why), "a written state does not read back");
  fuzz::Check(SerializeWatchState(reread) == again, "a state changes on its way back");
  return 0;
}
