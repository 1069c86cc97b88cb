#pragma once
// Large blocks that a compilation maps for itself and writes soon after it
// takes them (a long program's instruction lists, the blocks of its syntax
// tree). For those the cost is mostly the first touch of every memory page;
// asking the system for huge pages on them cuts that cost by a large factor
// where the system offers them. The advice is given only on the library's
// own mappings: memory of the C allocator is shared with the rest of the
// process, and advice on it would outlast the compilation.

#include <cstddef>

namespace vexil {

// The size of a huge page where the system offers them.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block of `bytes` (a multiple of the page size) taken straight from the
// system, so that releasing it hands its memory back at once. From 2 MiB on
// (a multiple of it) it is aligned to a huge page and advised for huge pages;
// a smaller block could hold no whole huge page. Throws std::bad_alloc.
void* mapLargeBlock(std::size_t bytes);
// Gives back a block of mapLargeBlock.
void unmapLargeBlock(void* block, std::size_t bytes);
// Hands back to the system the memory of a block's room past `usedBytes`,
// where the block (of `blockBytes`) is a mapping of the library's own: that
// room would otherwise stay resident, unused, until the block is unmapped.
// The pages read as zeros if written again.
void releaseUnusedRoom(void* block, std::size_t usedBytes, std::size_t blockBytes);

}  // namespace vexil
