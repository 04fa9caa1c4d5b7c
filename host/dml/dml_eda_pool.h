// Private to the EDA model and the netlists derived from it: where its
// component records and the small arrays of its records (the toeprints of a
// component, the subnets of a net, the features of a subnet, the points of a
// netlist's net) are kept. Each kind has a pool of its own, cut from large
// chunks in the order the blocks are asked for, so that records and arrays
// made one after the other lie side by side and a walk over them reads
// memory in sequence; from the general heap they lie wherever a hole was,
// between everything else a board's build makes. A freed block is kept for
// the next one of its size; once every block of a pool is free, its chunks
// but the first go back to the heap. Under the address sanitizer the pools
// stay on: what no live block covers (the rest of a chunk, a freed block,
// the tail of a block past the bytes asked for) is poisoned, so that the
// sanitizer still sees each block's bounds and every use after a free.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define DML_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DML_POOL_ASAN 1
#endif
#endif
#ifdef DML_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define DML_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define DML_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define DML_POOL_POISON(p, n) ((void)(p), (void)(n))
#define DML_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace dml_eda_model {

class block_pool {
 public:
  block_pool() = default;
  block_pool(const block_pool &) = delete;
  block_pool &operator=(const block_pool &) = delete;
  // The chunks go with the pool (the record kinds' pools live to the end).
  ~block_pool() {
    for (char *c : chunks_) {
      DML_POOL_UNPOISON(c, kChunk);
      ::operator delete(c);
    }
  }

  static constexpr size_t kStep = 16;                 // block sizes: multiples of this
  static constexpr size_t kClasses = 32;              // up to 512 bytes; larger arrays use the heap
  static constexpr size_t kChunk = size_t(1) << 18;   // bytes of a chunk

  // Whether the block pools are switched on (they are in every build; the
  // sanitizer build poisons what no live block covers).
  static constexpr bool pooled() { return true; }

  void *take(size_t bytes) {
    if (bytes > kStep * kClasses) return ::operator new(bytes);
    const size_t c = size_class(bytes);
    if (free_block *b = free_[c]) {
      DML_POOL_UNPOISON(b, sizeof(free_block));
      free_[c] = b->next;
      live_++;
      hand_out(b, bytes, c);
      return b;
    }
    const size_t size = (c + 1) * kStep;
    if (static_cast<size_t>(end_ - next_) < size) {
      chunks_.reserve(chunks_.size() + 1);   // what can throw comes before any change
      next_ = static_cast<char *>(::operator new(kChunk));
      DML_POOL_POISON(next_, kChunk);
      end_ = next_ + kChunk;
      chunks_.push_back(next_);
    }
    void *p = next_;
    next_ += size;
    live_++;
    hand_out(p, bytes, c);
    return p;
  }

  void give(void *p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes > kStep * kClasses) {
      ::operator delete(p);
      return;
    }
    const size_t c = size_class(bytes);
    auto *b = static_cast<free_block *>(p);
    DML_POOL_UNPOISON(b, sizeof(free_block));
    b->next = free_[c];
    DML_POOL_POISON(b, (c + 1) * kStep);   // the link too: only the pool reads it, after unpoisoning
    free_[c] = b;
    if (--live_ == 0) release();
  }

 private:
  struct free_block {
    free_block *next;
  };
  static size_t size_class(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kStep; }
  // A block given out: the bytes asked for are usable, the rest of its size
  // class stays poisoned (a block of 0 bytes is all poison).
  static void hand_out(void *p, size_t bytes, size_t c) noexcept {
    DML_POOL_POISON(p, (c + 1) * kStep);
    DML_POOL_UNPOISON(p, bytes);
  }
  // Every block is free: the chunks go back to the heap but the first,
  // which the next arrays are cut from again.
  void release() noexcept {
    for (size_t i = 1; i < chunks_.size(); i++) {
      DML_POOL_UNPOISON(chunks_[i], kChunk);
      ::operator delete(chunks_[i]);
    }
    chunks_.resize(1);
    DML_POOL_POISON(chunks_[0], kChunk);
    for (free_block *&f : free_) f = nullptr;
    next_ = chunks_[0];
    end_ = next_ + kChunk;
  }

  free_block *free_[kClasses] = {};
  std::vector<char *> chunks_;
  char *next_ = nullptr, *end_ = nullptr;   // the rest of the last chunk
  size_t live_ = 0;                         // blocks given out and not yet back
};

// The pool of one kind of record; never destroyed, so that arrays freed
// while the program ends find it.
template <class T> block_pool &pool_of() {
  static block_pool *pool = new block_pool;
  return *pool;
}

template <class T> struct pool_allocator {
  static_assert(alignof(T) <= block_pool::kStep, "blocks are aligned to their size step");
  using value_type = T;
  pool_allocator() noexcept = default;
  template <class U> pool_allocator(const pool_allocator<U> &) noexcept {}
  T *allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T *>(pool_of<T>().take(n * sizeof(T)));
  }
  void deallocate(T *p, size_t n) noexcept { pool_of<T>().give(p, n * sizeof(T)); }
  template <class U> bool operator==(const pool_allocator<U> &) const noexcept { return true; }
  template <class U> bool operator!=(const pool_allocator<U> &) const noexcept { return false; }
};

template <class T> using pooled_vector = std::vector<T, pool_allocator<T>>;

} // namespace dml_eda_model
