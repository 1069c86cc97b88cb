#pragma once
// Large buffers written soon after they are allocated (waveform samples, a
// long program's instruction lists). For those the cost is mostly the first
// touch of every memory page; asking the system for huge pages on them cuts
// that cost by a large factor where the system offers them.

#include <cstddef>
#include <vector>

namespace vexil {

// The size of a huge page where the system offers them.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Advises the system that [data, data + bytes) will be written in full soon.
// Only advice: buffers smaller than a huge page, or a refusal, change nothing.
void adviseLargeBuffer(const void* data, std::size_t bytes);

// A block of `bytes` (a multiple of 2 MiB) aligned to a huge page and
// advised as above, taken straight from the system, so that releasing it
// hands its memory back at once instead of leaving it to the heap, where
// untouched remainders would be handed out before it. Throws std::bad_alloc.
void* mapLargeBlock(std::size_t bytes);
// Gives back a block of mapLargeBlock.
void unmapLargeBlock(void* block, std::size_t bytes);
// Hands back to the system the memory of a block's room past `usedBytes`,
// where the block (of `blockBytes`) is a mapping of its own: that room would
// otherwise stay resident, unused, until the block is unmapped. The pages
// read as zeros if written again.
void releaseUnusedRoom(void* block, std::size_t usedBytes, std::size_t blockBytes);

// Advises huge pages for every huge page that [data, data + bytes) touches, also
// past its ends. For buffers of a fraction of a huge page that a program makes
// and frees by the thousand (waveform samples): the allocator packs them
// together, and one fault of a huge page then serves several of them, where
// small pages would fault once every 4 KiB, every time the allocator has given
// the memory back to the system.
void adviseHugePagesAround(const void* data, std::size_t bytes);

// Room for `count` elements, with the advice given for the whole room.
template <typename T, typename Allocator>
void reserveLarge(std::vector<T, Allocator>& buffer, std::size_t count) {
  buffer.reserve(count);
  adviseLargeBuffer(buffer.data(), buffer.capacity() * sizeof(T));
}

}  // namespace vexil
