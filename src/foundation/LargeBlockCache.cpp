#include "foundation/LargeBlockCache.hpp"

#include <new>

#include "foundation/LargeBuffer.hpp"

namespace vexil {

const std::size_t kKeptLargeBlockBytes = std::size_t{64} << 20;
const std::size_t kKeptWhileCompilingBytes = std::size_t{16} << 20;

namespace {

// A kept block, linked through its own first bytes: memory that was written
// already, so keeping it touches nothing new, and the thread's own data stays
// a few words (it lives in the static TLS block, see the README).
struct Kept {
  Kept* next;
  std::size_t bytes;
};

struct ThreadBlocks {
  Kept* head = nullptr;
  std::size_t bytes = 0;
  bool closed = false;   // the thread is ending: nothing more is kept
  bool running = false;  // a compilation runs on the thread
};

// Trivially destructible, so it can still be read after the closer below has
// run (a block let go of by a destructor that runs later in the thread's end).
thread_local constinit ThreadBlocks threadBlocks;

void releaseAll(ThreadBlocks& blocks) noexcept {
  while (blocks.head != nullptr) {
    Kept* const kept = blocks.head;
    blocks.head = kept->next;
    unmapLargeBlock(kept, kept->bytes);
  }
  blocks.bytes = 0;
}

// Hands the thread's blocks back when the thread ends.
struct Closer {
  Closer() = default;
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() {
    threadBlocks.closed = true;
    releaseAll(threadBlocks);
  }
};

// Registers the closer once a thread first keeps a block; threads that never
// compile a long program pay nothing.
void closeAtThreadEnd() noexcept {
  thread_local Closer closer;
  (void)closer;
}

// Hands back the blocks kept longest until `room` more bytes fit under
// `bound`: the thread's latest compilations are the best guess of its next
// one, and blocks of an earlier, larger one would otherwise fill the bound
// for good and send every block of the later ones back to the system.
void makeRoom(ThreadBlocks& blocks, std::size_t room, std::size_t bound) noexcept {
  while (blocks.head != nullptr && blocks.bytes + room > bound) {
    Kept** oldest = &blocks.head;
    while ((*oldest)->next != nullptr) oldest = &(*oldest)->next;
    Kept* const kept = *oldest;
    *oldest = nullptr;
    blocks.bytes -= kept->bytes;
    unmapLargeBlock(kept, kept->bytes);
  }
}

}  // namespace

void* takeLargeBlock(std::size_t bytes) {
  ThreadBlocks& blocks = threadBlocks;
  for (Kept** link = &blocks.head; *link != nullptr; link = &(*link)->next) {
    Kept* const kept = *link;
    if (kept->bytes != bytes) continue;
    *link = kept->next;
    blocks.bytes -= bytes;
    return kept;
  }
  return mapLargeBlock(bytes);
}

void giveLargeBlock(void* block, std::size_t bytes) noexcept {
  ThreadBlocks& blocks = threadBlocks;
  const std::size_t bound = blocks.running ? kKeptWhileCompilingBytes : kKeptLargeBlockBytes;
  if (blocks.closed || bytes > bound) {
    unmapLargeBlock(block, bytes);
    return;
  }
  makeRoom(blocks, bytes, bound);
  closeAtThreadEnd();
  blocks.head = new (block) Kept{blocks.head, bytes};
  blocks.bytes += bytes;
}

std::size_t keptLargeBlockBytes() noexcept { return threadBlocks.bytes; }

CompilationRunning::CompilationRunning() noexcept : wasRunning_(threadBlocks.running) {
  threadBlocks.running = true;
}

CompilationRunning::~CompilationRunning() { threadBlocks.running = wasRunning_; }

}  // namespace vexil
