// The stand-in machine's SQLite store keeps every promise of the store.
#include "support/store_back_end.h"

namespace vantorel {

const char* StoreCannotKeep(StorePromise) { return nullptr; }

}  // namespace vantorel
