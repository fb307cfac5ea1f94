// What the Windows registry cannot keep of the store's promises.
#include "support/store_back_end.h"

namespace vantorel {

const char* StoreCannotKeep(StorePromise promise) {
  switch (promise) {
    case StorePromise::kCreationOrder:
      return "the registry enumerates values in an order of its own (Wine: by name), not "
             "necessarily in the order of their creation";
    case StorePromise::kReadOnlyMarks:
      return "read-only is an access right the administrator grants; a program cannot mark a key "
             "read-only";
    case StorePromise::kTransactions:
      return "the registry has no transactions: every write lands at once and no writer holds the "
             "others off";
    case StorePromise::kSharedKeyIds:
      return "a key id stands for an open handle of one connection";
  }
  return nullptr;
}

}  // namespace vantorel
