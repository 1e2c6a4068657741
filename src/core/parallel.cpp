#include "core/parallel.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace kestav {

ThreadPool::ThreadPool(int threads, std::int64_t work_per_thread)
    : work_per_thread_(work_per_thread > 0 ? work_per_thread : 1) {
  if (threads > kMaxThreads) threads = kMaxThreads;
  if (threads <= 1) return;
  // A worker that cannot be started (no memory, a process limit) leaves a smaller pool.
  try {
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int k = 1; k < threads; ++k) workers_.emplace_back(&ThreadPool::serve, this, k);
  } catch (...) {
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadPool::run(Task task, void* state, int parts) {
  if (parts > threads()) parts = threads();
  if (parts <= 1 || workers_.empty()) {
    for (int part = 0; part < parts; ++part) task(state, part);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = task;
    state_ = state;
    parts_ = parts;
    pending_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  start_.notify_all();
  task(state, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
}

void ThreadPool::serve(int part) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const Task task = task_;
    void* const state = state_;
    const int parts = parts_;
    lock.unlock();
    if (part < parts) task(state, part);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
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
