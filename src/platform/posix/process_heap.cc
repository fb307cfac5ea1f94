// The allocator's set-up on POSIX systems; see process_heap.h.
#include "platform/process_heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc's

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantorel {

void UseOneHeap() {
#if defined(__GLIBC__)
  // glibc makes an arena per thread that allocates while another holds the main one; at 90 keys
  // of 1,200 values the state writer's and the toolkit's arenas held 3 to 4 MB of the peak.
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace vantorel
