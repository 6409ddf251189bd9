// The allocation wrappers: NULL conventions and interchangeability with the
// blocks of the standard library.
#include "support/mem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Mem, NullConventions) {
  mem_free(nullptr);  // does nothing

  char* block = static_cast<char*>(mem_realloc(nullptr, 10));  // resizing NULL allocates
  ASSERT_NE(block, nullptr);
  std::memset(block, 'x', 10);
  mem_free(block);
}

TEST(Mem, ResizeKeepsContents) {
  char* block = static_cast<char*>(mem_alloc(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(mem_realloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  block = static_cast<char*>(mem_realloc(block, 2));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "ab", 2), 0);
  mem_free(block);
}

// NULL from a resize means the block is still the caller's; a resize to zero
// bytes must not release it behind the caller's back.
TEST(Mem, ResizeToZeroKeepsTheBlock) {
  void* block = mem_alloc(8);
  ASSERT_NE(block, nullptr);
  void* resized = mem_realloc(block, 0);
  ASSERT_NE(resized, nullptr);
  mem_free(resized);
}

TEST(Mem, ZeroFilledAndStandardBlocks) {
  unsigned char* zeros = static_cast<unsigned char*>(mem_calloc(16, 4));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(zeros[i], 0) << "at " << i;
  mem_free(zeros);

  char* copy = strdup("duplicated");  // the standard duplicate goes back through mem_free
  ASSERT_NE(copy, nullptr);
  copy = static_cast<char*>(mem_realloc(copy, 64));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "duplicated");
  mem_free(copy);
}

}  // namespace
