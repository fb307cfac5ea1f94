// How the process's memory allocator is set up, as the platform allows. Each platform back end
// defines it.
#pragma once

namespace vantorel {

// All threads allocate from one heap, where the allocator would give each of the few threads
// that allocate (the state writer's, the toolkit's) a heap of its own, which keeps its free space
// for that thread alone. Called first thing, before any thread is started.
void UseOneHeap();

}  // namespace vantorel
