#include "core/parallel.h"

#include <chrono>

#ifdef __linux__
#include <sched.h>
#endif

namespace kestav {

namespace {

// A hint to the processor that this thread spins (it then yields its pipeline to the
// other hardware thread of the core and saves power).
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

ThreadPool::ThreadPool(int threads, std::int64_t work_per_thread,
                       std::int64_t spin_microseconds)
    : work_per_thread_(work_per_thread > 0 ? work_per_thread : 1),
      spin_microseconds_(spin_microseconds > 0 ? spin_microseconds : 0) {
  if (threads > kMaxThreads) threads = kMaxThreads;
  if (threads <= 1) return;
  // A worker that cannot be started (no memory, a process limit) leaves a smaller pool.
  try {
    boxes_ = std::make_unique<Mailbox[]>(static_cast<std::size_t>(threads - 1));
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int k = 1; k < threads; ++k) workers_.emplace_back(&ThreadPool::serve, this, k);
  } catch (...) {
  }
}

ThreadPool::~ThreadPool() {
  stopping_.store(true);
  for (std::size_t k = 0; k < workers_.size(); ++k) hand_out(boxes_[k], ticket_ + 1);
  for (std::thread& t : workers_) t.join();
}

// Whether done() became true within the spin budget.
template <class Done>
bool ThreadPool::spin_until(Done done) const {
  if (done()) return true;
  if (spin_microseconds_ == 0) return false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(spin_microseconds_);
  for (int k = 0; k < 256; ++k) {
    spin_pause();
    if (done()) return true;
  }
  // On a machine with more runnable threads than cores, a worker this one waits for may be
  // waiting for its core: yielding gives it the core instead of burning the time slice.
  for (;;) {
    std::this_thread::yield();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// The ticket is stored before `sleeping` is read, and a sleeping worker sets `sleeping`
// before it reads the ticket (both sequentially consistent): either the worker sees the
// new ticket, or this sees it asleep and wakes it under its mutex.
void ThreadPool::hand_out(Mailbox& box, std::uint64_t ticket) {
  box.ticket.store(ticket);
  if (box.sleeping.load()) {
    std::lock_guard<std::mutex> lock(box.mutex);
    box.wake.notify_one();
  }
}

namespace {

// The claim word: ticket (the upper bits), count of parts, next unclaimed part.
constexpr int kPartBits = 10;  // holds kMaxThreads
constexpr std::uint64_t kPartMask = (std::uint64_t{1} << kPartBits) - 1;
constexpr int kTicketShift = 2 * kPartBits;

std::uint64_t ticket_bits(std::uint64_t ticket) {
  return ticket & ((std::uint64_t{1} << (64 - kTicketShift)) - 1);
}

}  // namespace

ThreadPool::Claim ThreadPool::claim(std::uint64_t ticket) {
  std::uint64_t word = claims_.load(std::memory_order_acquire);
  for (;;) {
    const int parts = static_cast<int>((word >> kPartBits) & kPartMask);
    const int next = static_cast<int>(word & kPartMask);
    // Another task's word: this one is over.
    if ((word >> kTicketShift) != ticket_bits(ticket) || next >= parts) return Claim{-1, parts};
    if (claims_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      return Claim{next, parts};
    }
  }
}

// Runs claimed parts of task `ticket` until none is left. The last part to finish wakes a
// sleeping caller; as in hand_out, the count is raised before caller_sleeping_ is read.
// The task is read only once a part of it is claimed: until then the caller may be writing
// the next one.
void ThreadPool::run_claimed(std::uint64_t ticket) {
  for (;;) {
    const Claim c = claim(ticket);
    if (c.part < 0) return;
    task_(state_, c.part);
    if (finished_.fetch_add(1) + 1 == c.parts && caller_sleeping_.load()) {
      std::lock_guard<std::mutex> lock(done_mutex_);
      done_.notify_one();
    }
  }
}

void ThreadPool::run(Task task, void* state, int parts) {
  if (parts > threads()) parts = threads();
  if (parts <= 1 || workers_.empty()) {
    for (int part = 0; part < parts; ++part) task(state, part);
    return;
  }
  task_ = task;
  state_ = state;
  finished_.store(0, std::memory_order_relaxed);
  ++ticket_;
  claims_.store((ticket_bits(ticket_) << kTicketShift) |
                    (static_cast<std::uint64_t>(parts) << kPartBits),
                std::memory_order_release);
  for (int part = 1; part < parts; ++part) hand_out(boxes_[part - 1], ticket_);
  run_claimed(ticket_);
  wait_for_parts(parts);
}

void ThreadPool::wait_for_parts(int parts) {
  const auto finished = [&] { return finished_.load(std::memory_order_acquire) == parts; };
  if (spin_until(finished)) return;
  caller_sleeping_.store(true);
  std::unique_lock<std::mutex> lock(done_mutex_);
  done_.wait(lock, [&] { return finished_.load() == parts; });
  caller_sleeping_.store(false);
}

void ThreadPool::serve(int worker) {
  Mailbox& box = boxes_[worker - 1];
  std::uint64_t seen = 0;
  for (;;) {
    if (!spin_until([&] { return box.ticket.load(std::memory_order_acquire) != seen; })) {
      std::unique_lock<std::mutex> lock(box.mutex);
      box.sleeping.store(true);
      box.wake.wait(lock, [&] { return box.ticket.load() != seen; });
      box.sleeping.store(false);
    }
    seen = box.ticket.load(std::memory_order_acquire);
    if (stopping_.load()) return;
    run_claimed(seen);
  }
}

int available_cores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

}  // namespace kestav
