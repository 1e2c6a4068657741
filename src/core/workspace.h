// Work arrays of the routines: RAII holders that turn a refused request into the error code.
//
// Every routine obtains its work arrays through a Workspace bound to the caller's `errflag`.
// A request is refused when its byte size does not fit a signed 32-bit count or when memory
// runs out; a refusal adds kAllocFailure (5014) to `errflag` and yields an empty holder, and
// the routine tests `errflag` once after each group of requests. Holders free their memory
// in their destructor, so no way out of a routine can leak.
//
// Fault injection for tests: an Allocator carries a bit mask of request ordinals (1-based,
// counted per Allocator) to refuse. It is a plain member of an object the caller owns, so a
// normal call (mask 0) pays one test per work array and no global state exists.
#ifndef KESTAV_CORE_WORKSPACE_H
#define KESTAV_CORE_WORKSPACE_H

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/codes.h"

namespace kestav {

class Allocator {
 public:
  Allocator() = default;
  explicit Allocator(std::uint64_t refuse_mask) : refuse_(refuse_mask) {}

  // Returns zero-filled memory for `bytes` bytes, nullptr with `ok` = false when refused.
  // A zero-byte request always succeeds with nullptr.
  void* obtain(std::int64_t bytes, bool& ok) {
    ++requests_;
    ok = false;
    if (requests_ <= 64 && ((refuse_ >> (requests_ - 1)) & 1u)) return refused(bytes);
    if (bytes < 0 || bytes > INT32_MAX) return refused(bytes);
    ok = true;
    if (bytes == 0) return nullptr;
    void* p = std::calloc(static_cast<std::size_t>(bytes), 1);
    ok = (p != nullptr);
    if (!ok) refused(bytes);
    return p;
  }

  // The largest request refused so far, in bytes (a size beyond any 64-bit count as
  // INT64_MAX);
  // 0 when none was. Hosts use it to say why a call failed.
  std::int64_t largest_refused() const { return largest_refused_; }

  // Number of requests seen so far; tests use it to enumerate every request of a routine.
  int requests() const { return requests_; }

 private:
  void* refused(std::int64_t bytes) {
    const std::int64_t b = bytes < 0 ? INT64_MAX : bytes;
    if (b > largest_refused_) largest_refused_ = b;
    return nullptr;
  }

  std::uint64_t refuse_ = 0;
  int requests_ = 0;
  std::int64_t largest_refused_ = 0;
};

template <class T>
class WorkArray {
 public:
  WorkArray() = default;
  WorkArray(T* p, std::int64_t n) : p_(p), n_(n) {}
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;
  WorkArray(WorkArray&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
  WorkArray& operator=(WorkArray&& o) noexcept {
    if (this != &o) {
      std::free(p_);
      p_ = std::exchange(o.p_, nullptr);
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }
  ~WorkArray() { std::free(p_); }

  // Room for at least `count` elements, the contents kept (the new ones not zero-filled),
  // for work whose size is known only as it goes: at least doubling, so that n appends cost
  // O(n). False, with the array unchanged, when the size would not fit a signed 32-bit byte
  // count or memory runs out; the caller then takes a way that needs no more.
  bool reserve(std::int64_t count) {
    if (count <= n_) return true;
    constexpr std::int64_t size = static_cast<std::int64_t>(sizeof(T));
    if (count > INT32_MAX / size) return false;
    std::int64_t want = n_ > count / 2 ? 2 * n_ : count;
    if (want > INT32_MAX / size) want = count;
    void* q = std::realloc(p_, static_cast<std::size_t>(want * size));
    if (q == nullptr) return false;
    p_ = static_cast<T*>(q);
    n_ = want;
    return true;
  }

  T* data() { return p_; }
  const T* data() const { return p_; }
  T& operator[](std::int64_t i) { return p_[i]; }
  const T& operator[](std::int64_t i) const { return p_[i]; }
  std::int64_t size() const { return n_; }

 private:
  T* p_ = nullptr;
  std::int64_t n_ = 0;
};

// Requests work arrays on behalf of one routine and accounts refusals in its `errflag`.
class Workspace {
 public:
  Workspace(Allocator& alloc, int& errflag) : alloc_(alloc), errflag_(errflag) {}

  // `count` elements of T, zero-filled; a negative count is taken as 0.
  template <class T>
  WorkArray<T> get(std::int64_t count) {
    if (count < 0) count = 0;
    // The true size, so that a refusal reports it (saturated where it has no 64-bit count).
    constexpr std::int64_t size = static_cast<std::int64_t>(sizeof(T));
    const std::int64_t bytes = count <= INT64_MAX / size ? count * size : INT64_MAX;
    bool ok = false;
    T* p = static_cast<T*>(alloc_.obtain(bytes, ok));
    if (!ok) {
      // Wrapping addition: a caller may pass any value, and signed overflow is undefined.
      errflag_ = static_cast<int>(static_cast<unsigned>(errflag_) + kAllocFailure);
      return {};
    }
    return {p, count};
  }

  bool failed() const { return errflag_ != 0; }

 private:
  Allocator& alloc_;
  int& errflag_;
};

}  // namespace kestav

#endif
