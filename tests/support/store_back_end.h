// What the registry back end of this build cannot keep of the store's promises. The stand-in
// machine's SQLite store keeps them all; the real Windows registry does not (see
// platform/win32/win32_registry_store.h). A test whose expectations rest on one of them starts with
// SKIP_UNLESS_STORE_KEEPS, so that it is reported as skipped, with the reason, where it cannot
// hold.
#pragma once

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace vantorel {

enum class StorePromise {
  kCreationOrder,  // values enumerate in the order of their creation
  kReadOnlyMarks,  // a program can mark a key read-only for the user
  kTransactions,   // a batch is all or nothing, and a writer holds the others off meanwhile
  kSharedKeyIds,   // a key id is the same key in every connection of the machine
};

// nullptr when the back end keeps the promise; otherwise why it cannot.
const char* StoreCannotKeep(StorePromise promise);

// Takes a private machine's store away as another program could while the program runs: its files
// (the stand-in machine) or its private tree of the registry (Windows). StoreIsThere tells whether
// it is there.
void DeleteStoreOf(Machine& machine);
bool StoreIsThere(const Machine& machine);

}  // namespace vantorel

#define SKIP_UNLESS_STORE_KEEPS(promise)                                                         \
  if (const char* vantorel_why = ::vantorel::StoreCannotKeep(::vantorel::StorePromise::promise)) \
  GTEST_SKIP() << "The registry back end cannot keep this: " << vantorel_why
