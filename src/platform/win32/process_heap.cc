// The allocator's set-up on Windows; see process_heap.h.
#include "platform/process_heap.h"

namespace vantorel {

// The process heap of Windows is one heap for every thread already.
void UseOneHeap() {}

}  // namespace vantorel
