// A small pool of threads for the loops of the extended path whose items are independent:
// products of many columns with one vector, the optimality check of every predictor, the
// per-column bookkeeping of polish.
//
// Results must not depend on the number of threads. So the pool never splits a sum: a task
// is cut into contiguous ranges of items, each item is computed by one thread exactly as the
// serial loop computes it, and what the items produce is combined afterwards, by the
// caller, in item order (or by an operation whose result does not depend on the order, such
// as a maximum with the first index winning ties).
//
// The pool belongs to one path call (host/ creates it and hands it down through the
// Context and the Problem) and its workers end with it. A pivot of polish runs several
// short loops with serial work between them, so a worker that has finished a task first
// spins for a while on its own mailbox (a wake-up through the system costs about as much
// as a small loop) and only then sleeps; the caller waits for the workers the same way.
// Only the workers a task has parts for are handed it, and whoever is free claims the next
// part, so that a worker late to wake costs no wait. A pool of one thread, or none at all
// (a null pointer: the eight routines), runs every task inline.
#ifndef KESTAV_CORE_PARALLEL_H
#define KESTAV_CORE_PARALLEL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestav {

// The most threads a pool holds; larger requests are cut to it.
constexpr int kMaxThreads = 256;

// The smallest amount of work, in multiply-adds, worth a thread of its own: below it
// handing the range over costs more than the work. With workers that spin between tasks
// and parts that the caller takes over from a late worker, 2^16 (tens of microseconds)
// pays on a loaded machine; 2^15 and below lost on the 500 × 2000 path.
constexpr std::int64_t kWorkPerThread = 1 << 16;
// Beyond this many parts a loop takes one more only for kWideWork times the work of a
// thread: a task handed to many workers costs more per part (37.9 µs for 15 threads
// against 11.5 µs for 4, empty tasks), and loops that stream memory gain little from the
// extra cores. On the 500 × 2000 path at 15 threads (load 8–13) capping at 8 parts took
// 1.46–1.60 s against 1.60–1.82 s uncapped; 1000 × 10000, whose passes are 100+ times the
// work of a thread, still gets every core (23.6 against 23.3 s).
constexpr std::int64_t kNarrowParts = 8;
constexpr std::int64_t kWideWork = 8;
// How long an idle worker, or the caller waiting for the workers, spins (yielding its core
// to whoever waits for one) before it sleeps: about the serial stretch between two loops of
// a pivot on a basis of a few hundred, short enough that a pool idle between polish calls
// gives its cores back.
constexpr std::int64_t kSpinMicroseconds = 200;

class ThreadPool {
 public:
  // `threads` counts the calling thread (at most kMaxThreads); a request the system cannot
  // meet (no thread can be started) leaves fewer, down to the caller alone. A loop is cut
  // into one range per `work_per_thread` multiply-adds of its work (parallel_parts). Never
  // throws.
  explicit ThreadPool(int threads, std::int64_t work_per_thread = kWorkPerThread,
                      std::int64_t spin_microseconds = kSpinMicroseconds);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const { return 1 + static_cast<int>(workers_.size()); }
  std::int64_t work_per_thread() const { return work_per_thread_; }

  // Runs task(state, part) for part = 0 … parts − 1 (at most threads()), each on one thread
  // (the calling thread among them), and returns once every part has ended. A task must
  // not throw.
  using Task = void (*)(void* state, int part);
  void run(Task task, void* state, int parts);

 private:
  // One worker's mailbox, on a cache line of its own: `ticket` changes when the worker is
  // handed a task (or told to stop), and `sleeping` says that it waits on `wake`.
  struct alignas(64) Mailbox {
    std::atomic<std::uint64_t> ticket{0};
    std::atomic<bool> sleeping{false};
    std::mutex mutex;
    std::condition_variable wake;
  };

  // A task's parts are claimed, in part order, from one word: the task's ticket, its
  // count of parts and the next unclaimed one. Whoever is free claims the next part (the
  // caller too, once its own is done), so a worker that is late to wake or waits for a
  // core delays nobody: its parts are taken by the others. Every part is computed as by
  // any other thread, so the results stay those of the serial loop.
  struct Claim {
    int part;  // −1: none left
    int parts;
  };
  Claim claim(std::uint64_t ticket);
  void serve(int worker);
  void hand_out(Mailbox& box, std::uint64_t ticket);
  void run_claimed(std::uint64_t ticket);
  void wait_for_parts(int parts);
  template <class Done>
  bool spin_until(Done done) const;

  std::int64_t work_per_thread_;
  std::int64_t spin_microseconds_;
  std::unique_ptr<Mailbox[]> boxes_;  // boxes_[k − 1] for worker k
  std::vector<std::thread> workers_;
  std::uint64_t ticket_ = 0;  // the caller's count of the tasks handed out
  // The task being run; written by the caller before it publishes the task's claim word,
  // read by whoever claims a part of it, and not touched again until every part has
  // finished.
  Task task_ = nullptr;
  void* state_ = nullptr;
  std::atomic<bool> stopping_{false};
  // The claim word and the count of finished parts, each on a line of its own.
  alignas(64) std::atomic<std::uint64_t> claims_{0};
  alignas(64) std::atomic<int> finished_{0};
  std::atomic<bool> caller_sleeping_{false};
  std::mutex done_mutex_;
  std::condition_variable done_;
};

// The cores this process may run on (its CPU affinity where the system reports it), at
// least 1.
int available_cores();

// How many contiguous ranges a loop of `count` items of `cost` multiply-adds each is cut
// into: 1 without a pool, at most its threads, and only as many as the work is worth (one
// per kWorkPerThread, beyond kNarrowParts one per kWideWork times that).
inline int parallel_parts(const ThreadPool* pool, std::int64_t count, std::int64_t cost) {
  if (pool == nullptr || pool->threads() <= 1 || count <= 1) return 1;
  const std::int64_t per_item = cost > 0 ? cost : 1;
  const std::int64_t work = count * per_item;
  std::int64_t parts = work / pool->work_per_thread();
  if (parts > kNarrowParts) {
    const std::int64_t wide = work / (kWideWork * pool->work_per_thread());
    parts = wide > kNarrowParts ? wide : kNarrowParts;
  }
  if (parts > pool->threads()) parts = pool->threads();
  if (parts > count) parts = count;
  return parts > 1 ? static_cast<int>(parts) : 1;
}

// body(part, begin, end) for part = 0 … parts − 1 over the ranges [count·part/parts,
// count·(part + 1)/parts), each on one thread; parts from parallel_parts.
template <class Body>
void run_parts(ThreadPool* pool, int parts, std::int64_t count, Body&& body) {
  if (count <= 0) return;
  if (parts <= 1 || pool == nullptr) {
    body(0, std::int64_t{0}, count);
    return;
  }
  struct Shared {
    Body* body;
    std::int64_t count, parts;
  } shared{&body, count, parts};
  pool->run(
      [](void* state, int part) {
        const Shared& s = *static_cast<const Shared*>(state);
        (*s.body)(part, s.count * part / s.parts, s.count * (part + 1) / s.parts);
      },
      &shared, parts);
}

// body(begin, end) over contiguous ranges of 0 … count − 1 whose starts are multiples of
// `block` (the vector width of an element-wise kernel, so that every entry is computed by
// the same instructions as in one serial call over all of them); `cost` per item.
template <class Body>
void parallel_blocks(ThreadPool* pool, std::int64_t count, std::int64_t block,
                     std::int64_t cost, Body&& body) {
  if (count <= 0) return;
  const std::int64_t blocks = (count + block - 1) / block;
  run_parts(pool, parallel_parts(pool, blocks, cost * block), blocks,
            [&](int, std::int64_t begin, std::int64_t end) {
              const std::int64_t last = end * block < count ? end * block : count;
              body(begin * block, last);
            });
}

// body(j) for every j in 0 … count − 1, the items cut into ranges as parallel_parts says;
// `cost` is the work of one item in multiply-adds.
template <class Body>
void parallel_for(ThreadPool* pool, std::int64_t count, std::int64_t cost, Body&& body) {
  run_parts(pool, parallel_parts(pool, count, cost), count,
            [&body](int, std::int64_t begin, std::int64_t end) {
              for (std::int64_t j = begin; j < end; ++j) body(j);
            });
}

}  // namespace kestav

#endif
