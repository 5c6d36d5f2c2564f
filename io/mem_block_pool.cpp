// MemBlockPool: an arena of 8192-byte blocks (larger requests get a block of
// their own); released ordinary blocks wait in the run's free list.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/player.h"
#include "io/common.h"
#include "io/io_state.h"

MemBlockPool::MemBlockPool(MemBlockPool&& other) noexcept
    : player_(other.player_), first_(other.first_), allocated_(other.allocated_) {
  // The source gives up its blocks but keeps its player, so it can allocate again.
  other.first_ = nullptr;
  other.allocated_ = 0;
}

MemBlockPool& MemBlockPool::operator=(MemBlockPool&& other) noexcept {
  if (this != &other) {
    // Old blocks go back first, while player_ still names the player whose free list takes them.
    release();
    player_ = other.player_;
    first_ = std::exchange(other.first_, nullptr);
    allocated_ = std::exchange(other.allocated_, 0);
  }
  return *this;
}

void MemBlockPool::init(Player& player) {
  release();
  player_ = &player;
}

void* MemBlockPool::allocate(size_t n) {
  if (!player_) std::abort();  // a pool must be bound to its player before use
  // Rounding up to a multiple of 8 keeps each later piece at an offset divisible by 8: 13 bytes
  // take 16.
  n = (n + 7) & ~static_cast<size_t>(7);
  // Only the newest block is tried; room left in older ones stays unused until release.
  if (first_ && first_->capacity - first_->used >= n) {
    void* p = first_->data() + first_->used;
    first_->used += n;
    return p;
  }
  IoState& io = player_->io;
  MemBlock* block;
  if (n <= MIN_MBLOCK_SIZE) {
    if (io.free_blocks) {
      block = io.free_blocks;
      io.free_blocks = block->next;
      io.free_block_count--;
    } else {
      block = static_cast<MemBlock*>(safe_malloc(*player_, sizeof(MemBlock) + MIN_MBLOCK_SIZE));
    }
    block->capacity = MIN_MBLOCK_SIZE;
  } else {
    block = static_cast<MemBlock*>(safe_malloc(*player_, sizeof(MemBlock) + n));
    block->capacity = n;
  }
  block->used = n;
  // An oversized block goes in front too, already full, so the next nonzero request starts another
  // block.
  block->next = first_;
  first_ = block;
  allocated_ += block->capacity;
  return block->data();
}

char* MemBlockPool::strdup(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(allocate(n));
  std::memcpy(p, text, n);
  return p;
}

void MemBlockPool::release() {
  while (first_) {
    MemBlock* next = first_->next;
    // Capacity alone tells the kinds apart: an oversized block holds at least 8200 bytes, so
    // allocate can reuse any listed block unchecked.
    if (first_->capacity == MIN_MBLOCK_SIZE && player_) {
      first_->next = player_->io.free_blocks;
      player_->io.free_blocks = first_;
      player_->io.free_block_count++;
    } else {
      std::free(first_);
    }
    first_ = next;
  }
  allocated_ = 0;
}

// Frees only the waiting blocks and returns their number; blocks still held by pools stay valid.
int free_global_mblock(Player& player) {
  IoState& io = player.io;
  int count = 0;
  while (io.free_blocks) {
    MemBlock* next = io.free_blocks->next;
    std::free(io.free_blocks);
    io.free_blocks = next;
    ++count;
  }
  io.free_block_count = 0;
  return count;
}
