// The input buffer and the writes to the child: injection in front of pending
// bytes, chunked writes against a slow reader, bounded formatting, the pty read
// and the animation index.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "pty/pty.h"
#include "screen/screen.h"

namespace {

// Copies the unread bytes without consuming them, so a test can still compare the pointers
// afterwards.
std::string pending_input() {
  return std::string(reinterpret_cast<const char*>(input_ptr),
                     static_cast<size_t>(input_end - input_ptr));
}

// The letters repeat every 26, so a lost, doubled or misplaced block shows in a comparison unless
// the shift is a multiple of 26; pattern(28) ends in "zab".
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>('a' + i % 26);
  return s;
}

// Plants unread bytes straight into the buffer, without a pty read. Nothing checks the range: at
// plus the size must not exceed INPUT_BUFFER_SIZE. With at equal to that size and no bytes, both
// pointers stand at the buffer's end, as after a full read that has been consumed.
void set_pending(size_t at, const std::string& bytes) {
  std::memcpy(input_buffer + at, bytes.data(), bytes.size());
  input_ptr = input_buffer + at;
  input_end = input_ptr + bytes.size();
}

void inject(const std::string& bytes) {
  inject_input(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(InjectInput, InjectedBytesComeFirst) {
  reset_terminal();
  set_pending(0, "xyz");
  inject("0123456789");
  std::string got;
  for (int i = 0; i < 13; i++) got += static_cast<char>(next_input_byte());
  EXPECT_EQ(got, "0123456789xyz");
}

TEST(InjectInput, Bounds) {
  const std::string full(INPUT_BUFFER_SIZE, 'p');
  const std::string big = pattern(5000);
  // With the pending bytes at offset 0, the result holds at most INPUT_BUFFER_SIZE - 1 bytes: "ab"
  // in front of a full buffer keeps the first INPUT_BUFFER_SIZE - 3 old bytes and drops the last
  // three. With both pointers at the buffer's end the whole size is usable, so the same 5000 bytes
  // keep a tail one byte longer.
  struct Case {
    const char* name;
    size_t at;
    std::string pending, injected, expected;
  } cases[] = {
      {"room before the pending bytes", 5, "xyz", "ab", "abxyz"},
      {"nothing pending", 0, "", "ab", "ab"},
      {"longer than the buffer keeps its tail, last byte unused", 0, "", big,
       big.substr(big.size() - (INPUT_BUFFER_SIZE - 1))},
      {"a full buffer drops pending bytes at its end", 0, full, "ab",
       "ab" + full.substr(0, INPUT_BUFFER_SIZE - 3)},
      {"everything consumed after a full read", INPUT_BUFFER_SIZE, "", "ab", "ab"},
      {"everything consumed, longer than the buffer", INPUT_BUFFER_SIZE, "", big,
       big.substr(big.size() - INPUT_BUFFER_SIZE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    set_pending(c.at, c.pending);
    inject(c.injected);
    EXPECT_EQ(pending_input(), c.expected);
    EXPECT_GE(input_ptr, input_buffer);
    EXPECT_LE(input_end, input_buffer + INPUT_BUFFER_SIZE);
  }
}

TEST(InjectInput, InterpretedBeforeTheFeed) {
  reset_terminal();
  set_pending(0, "xyz");
  // The sequence moves the cursor to row 2, column 3, counted from 1, so the pending "xyz" lands
  // at index 2 of row 1 and the fed "!" follows it.
  inject("\033[2;3H");
  feed("!");
  EXPECT_EQ(row_text(1), "  xyz!");
}

// Puts a plain pipe where the pty would be: the code under test writes to fds_[1] and the test
// reads fds_[0] as the child. Both ends are non-blocking, so a full pipe fails a write at once and
// an empty one ends drain, where a blocking pipe would hang the test.
class PipeToChild : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_terminal();
    ASSERT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    pty_fd = fds_[1];
  }
  // The descriptor leaves pty_fd before it is closed, and queued bytes are discarded, so that
  // neither reaches the next test. This also runs when SetUp fails, where closing -1 only returns
  // an error.
  void TearDown() override {
    pty_fd = -1;
    pty_discard_output();
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string drain() {
    std::string s;
    char block[65536];
    ssize_t got;
    while ((got = read(fds_[0], block, sizeof block)) > 0)
      s.append(block, static_cast<size_t>(got));
    return s;
  }
  void write_to_child(const std::string& bytes) {
    pty_write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  int fds_[2] = {-1, -1};
};

// A packet-mode pipe keeps each write apart, so that the reader sees the
// size of every write call.
TEST(PtyWrite, EachCallWritesOnce255BytesAndTheFlushWritesOnWhileTheChildTakes) {
  reset_terminal();
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_DIRECT | O_NONBLOCK), 0);
  // In packet mode each of these short writes takes a pipe page of its own, so the capacity limits
  // the number of writes: with 4096-byte pages, 1 MiB holds 256 packets, or 65280 bytes at 255
  // each.
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  pty_fd = fds[1];
  auto packets = [&] {
    std::vector<std::string> out;
    char block[4096];
    ssize_t got;
    while ((got = read(fds[0], block, sizeof block)) > 0)
      out.emplace_back(block, static_cast<size_t>(got));
    return out;
  };
  const std::string data = pattern(1000), more = pattern(500);
  pty_write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EXPECT_EQ(packets(), std::vector<std::string>{data.substr(0, 255)});
  pty_write(reinterpret_cast<const unsigned char*>(more.data()), more.size());
  std::string got = data.substr(0, 255);
  for (const std::string& p : packets()) got += p;
  EXPECT_EQ(got.size(), 510u);  // behind the 745 still queued, one write again

  // One flush writes everything the child takes, each write at most 255 bytes.
  EXPECT_EQ(flush_pty_writes(), 1);
  for (const std::string& p : packets()) {
    EXPECT_LE(p.size(), 255u);
    got += p;
  }
  EXPECT_EQ(got, data + more);
  size_t left = 1;
  pty_pending_output(&left);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(flush_pty_writes(), 0);

  // A long queue is written over several passes of the loop, so that one
  // pass cannot starve the X events; nothing is lost or reordered.
  pty_fd = -1;
  const std::string paste = pattern(300000);
  // Without a descriptor the bytes can only be queued, so the flushes below start with all 300000
  // waiting.
  pty_write(reinterpret_cast<const unsigned char*>(paste.data()), paste.size());
  pty_fd = fds[1];
  std::string written;
  int passes = 0;
  while (flush_pty_writes()) {
    size_t before = written.size();
    for (const std::string& p : packets()) written += p;
    // The 255 lets the last write of a pass cross 64 KiB. At 65791 bytes a pass or less, 300000
    // bytes need at least five passes.
    EXPECT_LE(written.size() - before, 64u * 1024 + 255);
    ASSERT_LT(++passes, 100);
  }
  EXPECT_GE(passes, 4);
  EXPECT_EQ(written, paste);
  pty_fd = -1;
  close(fds[0]);
  close(fds[1]);
}

TEST_F(PipeToChild, FullPipeKeepsBytesQueuedInOrder) {
  fcntl(fds_[1], F_SETPIPE_SZ, 4096);
  std::string filler(65536, '.');
  // Fills the pipe until a write fails, so that none of the 600 bytes that follow can be taken.
  while (write(fds_[1], filler.data(), filler.size()) > 0) {
  }
  const std::string data = pattern(600);
  write_to_child(data);
  size_t queued = 0;
  pty_pending_output(&queued);
  EXPECT_EQ(queued, data.size());
  drain();
  std::string got;
  int flushes = 0;
  while (flush_pty_writes()) {
    got += drain();
    ASSERT_LT(++flushes, 100);
  }
  EXPECT_EQ(got, data);
}

TEST(PtyWrite, QueueGrowsAndKeepsOrderWithoutAReader) {
  reset_terminal();
  std::string expected;
  for (int i = 0; i < 3000; i++) {
    std::string piece = std::to_string(i) + ",";
    expected += piece;
    pty_write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  }
  EXPECT_EQ(take_replies(), expected);
  pty_write(reinterpret_cast<const unsigned char*>("x"), 1);
  EXPECT_EQ(take_replies(), "x");
}

// Replies stop being queued at the bound, whatever the child asks for; typed
// and pasted bytes are kept beyond it, and replies return once it drains.
TEST(PtyWrite, RepliesAreDroppedBeyondTheBoundOtherBytesNever) {
  const char* const requests[] = {"\033Z", "\033[5n", "\033[6n"};
  for (const char* request : requests) {
    SCOPED_TRACE(request + 1);
    reset_terminal();
    std::string flood;
    for (int i = 0; i < 30000; i++) flood += request;
    feed(flood);
    size_t queued = 0;
    pty_pending_output(&queued);
    EXPECT_LE(queued, REPLY_QUEUE_LIMIT);
    // A reply that would cross the limit is dropped whole, so the queue may stop a little short of
    // it, by less than 16 bytes for these requests.
    EXPECT_GT(queued, REPLY_QUEUE_LIMIT - 16);

    const std::string typed = pattern(100000);
    pty_write(reinterpret_cast<const unsigned char*>(typed.data()), typed.size());
    pty_printf("%s", "key");
    feed(request);
    std::string all = take_replies();
    // The 3 is "key". The request fed after it finds the queue over the limit, so its reply adds
    // nothing.
    EXPECT_EQ(all.size(), queued + typed.size() + 3);
    EXPECT_EQ(all.substr(queued), typed + "key");

    feed(request);
    EXPECT_FALSE(take_replies().empty());
  }
}

// A request the queue cannot grow for is reported and dropped; what was
// queued before stays.
TEST(PtyWrite, UngrowableQueueKeepsPendingBytes) {
  reset_terminal();
  pty_write(reinterpret_cast<const unsigned char*>("abc"), 3);
  const unsigned char byte = 'z';
  testing::internal::CaptureStderr();
  // Only one byte lies behind the pointer, so the size has to be refused before anything is
  // copied.
  pty_write(&byte, SIZE_MAX);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Orvex:  cannot allocate buffer space\n\n");
  pty_write(reinterpret_cast<const unsigned char*>("d"), 1);
  EXPECT_EQ(take_replies(), "abcd");
}

TEST(PtyPrintf, FormatsAtMost255Bytes) {
  // The limit counts the brackets: 253 letters make exactly 255 bytes, while with 254 the closing
  // bracket would be the 256th and is cut.
  struct Case {
    std::string argument;
    std::string expected;
  } cases[] = {
      {"1;2", "[1;2]"},
      {"", "[]"},
      {std::string(253, 'a'), "[" + std::string(253, 'a') + "]"},
      {std::string(254, 'a'), "[" + std::string(254, 'a')},
      {std::string(1000, 'a'), "[" + std::string(254, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.size());
    reset_terminal();
    pty_printf("[%s]", c.argument.c_str());
    EXPECT_EQ(take_replies(), c.expected);
  }
}

TEST(NextInputByte, ReadsThePtyInBlocksOf4096) {
  reset_terminal();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETPIPE_SZ, 65536);
  const std::string data = pattern(5000);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), 5000);
  pty_fd = fds[0];
  std::string got;
  got += static_cast<char>(next_input_byte());
  // The first call has read 4096 of the 5000 bytes, up to the buffer's end; the other 904 need a
  // second read once these are used up. The loop stops at 5000, as the pipe holds nothing after
  // that.
  EXPECT_EQ(input_end - input_buffer, INPUT_BUFFER_SIZE);
  while (got.size() < data.size()) got += static_cast<char>(next_input_byte());
  EXPECT_EQ(got, data);
  pty_fd = -1;
  close(fds[0]);
  close(fds[1]);
}

TEST(Animation, IndexCyclesThroughTheList) {
  char a[] = "a.png", b[] = "b.png", c[] = "c.png;100x100";
  char* three[] = {a, b, c, nullptr};
  char* none[] = {nullptr};
  struct Case {
    const char* name;
    unsigned delay;
    char** list;
    std::vector<unsigned> indexes;  // after the arming call, then after each step
  } cases[] = {
      {"three entries", 2, three, {0, 1, 2, 0, 1}},
      {"empty list", 2, none, {0, 0, 0}},
      {"no list", 2, nullptr, {0, 0}},
      {"no animation", 0, three, {0, 0, 0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    anim_delay = t.delay;
    anim_pixmap_list = t.list;
    anim_index = 0;
    anim_last_time = 0;
    // With three entries the first call leaves index 0 and only sets anim_last_time; the later
    // ones step to 1, 2 and back to 0 at the null entry.
    for (unsigned expected : t.indexes) {
      animation_tick();
      EXPECT_EQ(anim_index, expected);
    }
    EXPECT_EQ(anim_last_time != 0, t.delay != 0);
  }
  // The list points at arrays local to this test, so it is cleared before they go away.
  anim_delay = 0;
  animation_tick();
  anim_pixmap_list = nullptr;
  anim_last_time = 0;
}

}  // namespace
