// Thin wrappers over the standard allocator shared by every unit: failure is a
// NULL result, resizing NULL allocates, releasing NULL does nothing.
#pragma once

#include <cstddef>

void mem_init();
void* mem_alloc(size_t size);
void* mem_realloc(void* block, size_t size);
void* mem_calloc(size_t count, size_t size);
void mem_free(void* block);
