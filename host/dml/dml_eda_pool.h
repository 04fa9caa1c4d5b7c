// Private to the EDA model and the netlists derived from it: where its
// component records and the small arrays of its records (the toeprints of a
// component, the subnets of a net, the features of a subnet, the points of a
// netlist's net) are kept. Each kind has a pool of its own, cut from large
// chunks in the order the blocks are asked for, so that records and arrays
// made one after the other lie side by side and a walk over them reads
// memory in sequence; from the general heap they lie wherever a hole was,
// between everything else a board's build makes. A freed block is kept for
// the next one of its size; once every block of a pool is free, its chunks
// but the first go back to the heap. Under the address sanitizer the blocks
// come from the heap, so that it still sees each one's bounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace dml_eda_model {

class block_pool {
 public:
  block_pool() = default;
  block_pool(const block_pool &) = delete;
  block_pool &operator=(const block_pool &) = delete;
  // The chunks go with the pool (the record kinds' pools live to the end).
  ~block_pool() {
    for (char *c : chunks_) ::operator delete(c);
  }

  static constexpr size_t kStep = 16;                 // block sizes: multiples of this
  static constexpr size_t kClasses = 32;              // up to 512 bytes; larger arrays use the heap
  static constexpr size_t kChunk = size_t(1) << 18;   // bytes of a chunk

  // Whether blocks come from the pool (not under the address sanitizer).
  static constexpr bool pooled() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
  }

  void *take(size_t bytes) {
    if (bytes > kStep * kClasses || !pooled()) return ::operator new(bytes);
    const size_t c = size_class(bytes);
    if (free_block *b = free_[c]) {
      free_[c] = b->next;
      live_++;
      return b;
    }
    const size_t size = (c + 1) * kStep;
    if (static_cast<size_t>(end_ - next_) < size) {
      chunks_.reserve(chunks_.size() + 1);   // what can throw comes before any change
      next_ = static_cast<char *>(::operator new(kChunk));
      end_ = next_ + kChunk;
      chunks_.push_back(next_);
    }
    void *p = next_;
    next_ += size;
    live_++;
    return p;
  }

  void give(void *p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes > kStep * kClasses || !pooled()) {
      ::operator delete(p);
      return;
    }
    const size_t c = size_class(bytes);
    auto *b = static_cast<free_block *>(p);
    b->next = free_[c];
    free_[c] = b;
    if (--live_ == 0) release();
  }

 private:
  struct free_block {
    free_block *next;
  };
  static size_t size_class(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kStep; }
  // Every block is free: the chunks go back to the heap but the first,
  // which the next arrays are cut from again.
  void release() noexcept {
    for (size_t i = 1; i < chunks_.size(); i++) ::operator delete(chunks_[i]);
    chunks_.resize(1);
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
