// The allocation wrappers every unit goes through: plain blocks of the standard
// allocator, NULL on failure, no bookkeeping and no messages.
#include "support/mem.h"

#include <cstdlib>

// Set once at startup; resizing before that initialises the layer itself.
static bool mem_ready = false;

void mem_init() { mem_ready = true; }

void* mem_alloc(size_t size) { return std::malloc(size); }

void* mem_realloc(void* block, size_t size) {
  if (!mem_ready) mem_init();
  if (block == nullptr) return mem_alloc(size);
  // A resize to 0 bytes may free the block and return NULL, which callers
  // would take for a failure that left the block valid; keep one byte instead.
  if (size == 0) size = 1;
  return std::realloc(block, size);
}

void* mem_calloc(size_t count, size_t size) { return std::calloc(count, size); }

void mem_free(void* block) { std::free(block); }
