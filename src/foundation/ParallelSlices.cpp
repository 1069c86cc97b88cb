#include "foundation/ParallelSlices.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

namespace vexil::parallel {
namespace {

// More workers than this gain nothing on the kernels that use them (they are
// bound by memory well before) and would only cost idle threads.
constexpr std::size_t kMostWorkers = 15;
// Slices per taking part thread: enough that a thread slowed down by other
// work on the machine leaves its share to the others.
constexpr std::size_t kSlicesPerThread = 4;

// The CPUs the calling thread may run on (its affinity, as a pinned run sets it).
std::size_t usableCpus() {
#if defined(__linux__)
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    return static_cast<std::size_t>(std::max(CPU_COUNT(&cpus), 1));
  }
#endif
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

// Threads of the whole system that are running or ready to run, the caller
// among them, as the kernel counts them now (a field of /proc/loadavg), read
// at most every few milliseconds; 0 where that is not known.
std::size_t runnableThreads() {
#if defined(__linux__)
  using Clock = std::chrono::steady_clock;
  static std::atomic<std::int64_t> readAt{0};  // 0: never read
  static std::atomic<std::size_t> lastCount{0};
  constexpr std::int64_t kFreshFor = 20'000'000;  // nanoseconds
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               Clock::now().time_since_epoch())
                               .count();
  const std::int64_t last = readAt.load(std::memory_order_relaxed);
  if (last != 0 && now - last < kFreshFor) return lastCount.load(std::memory_order_relaxed);
  std::size_t count = 0;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    double averages[3];
    unsigned long running = 0;
    if (std::fscanf(file, "%lf %lf %lf %lu/", &averages[0], &averages[1], &averages[2],
                    &running) == 4) {
      count = running;
    }
    std::fclose(file);
  }
  lastCount.store(count, std::memory_order_relaxed);
  readAt.store(now, std::memory_order_relaxed);
  return count;
#else
  return 0;
#endif
}

// The CPUs of the whole system.
std::size_t onlineCpus() {
#if defined(__linux__)
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<std::size_t>(online);
#endif
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

std::int64_t processId() {
#if defined(__linux__)
  return static_cast<std::int64_t>(getpid());
#else
  return 0;
#endif
}

// One call's range. Lives on the caller's stack: the caller leaves only when
// no worker holds it any more.
struct Job {
  detail::SliceFunction function;
  void* body;
  std::size_t count;
  std::size_t sliceLength;
  std::size_t sliceCount;
  // Workers that may join; guarded by the pool's lock, like `helpers`.
  std::size_t wantedHelpers;
  std::size_t helpers = 0;
  std::atomic<std::size_t> nextSlice{0};
};

// Takes the job's slices until none is left.
void work(Job& job) {
  for (;;) {
    const std::size_t slice = job.nextSlice.fetch_add(1, std::memory_order_relaxed);
    if (slice >= job.sliceCount) return;
    const std::size_t first = slice * job.sliceLength;
    job.function(job.body, first, std::min(job.count, first + job.sliceLength));
  }
}

class Pool {
 public:
  explicit Pool(std::size_t workers) : workers_(workers), owner_(processId()) {
    for (std::size_t k = 0; k < workers; ++k) std::thread([this] { serve(); }).detach();
  }

  std::size_t workers() const { return workers_; }
  std::int64_t owner() const { return owner_; }

  void run(Job& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(&job);
    }
    wake_.notify_all();
    work(job);
    std::unique_lock<std::mutex> lock(mutex_);
    // Nobody joins any more; wait for those who did.
    const auto queued = std::find(jobs_.begin(), jobs_.end(), &job);
    if (queued != jobs_.end()) jobs_.erase(queued);
    done_.wait(lock, [&] { return job.helpers == 0; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !jobs_.empty(); });
      Job& job = *jobs_.front();
      if (++job.helpers >= job.wantedHelpers) jobs_.pop_front();
      lock.unlock();
      work(job);
      lock.lock();
      --job.helpers;
      done_.notify_all();
    }
  }

  const std::size_t workers_;
  const std::int64_t owner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> jobs_;
};

// The process's pool, made on first use; none where only one CPU is usable. A
// child made by fork has none of its parent's threads, so it makes its own.
// Pools are never destroyed: their threads wait until the process ends.
Pool* processPool() {
  static std::atomic<Pool*> current{nullptr};
  static std::mutex creation;
  Pool* pool = current.load(std::memory_order_acquire);
  if (pool != nullptr && pool->owner() == processId()) return pool;
  std::lock_guard<std::mutex> lock(creation);
  pool = current.load(std::memory_order_acquire);
  if (pool != nullptr && pool->owner() == processId()) return pool;
  const std::size_t workers = std::min(usableCpus() - 1, kMostWorkers);
  if (workers == 0) return nullptr;
  pool = new Pool(workers);
  current.store(pool, std::memory_order_release);
  return pool;
}

// The threads that would take part in a range now: the caller and the workers
// that find an idle CPU.
std::size_t takingPart(Pool* pool) {
  if (pool == nullptr) return 1;
  // Slices only pay where CPUs are idle: on a machine that is busy already, a
  // worker that takes a slice and then waits for a CPU holds up the whole range.
  const std::size_t others = std::max<std::size_t>(runnableThreads(), 1) - 1;
  const std::size_t online = onlineCpus();
  const std::size_t idle = others + 1 < online ? online - others - 1 : 0;
  return std::min({pool->workers(), idle, usableCpus() - 1}) + 1;
}

std::size_t sliceCount(std::size_t count, std::size_t minSlice, std::size_t threads) {
  if (threads < 2 || count < 2 * minSlice) return 1;
  return std::min((count + minSlice - 1) / std::max<std::size_t>(minSlice, 1),
                  threads * kSlicesPerThread);
}

}  // namespace

std::size_t slicesFor(std::size_t count, std::size_t minSlice) {
  if (count < 2 * minSlice) return 1;
  return sliceCount(count, minSlice, takingPart(processPool()));
}

namespace detail {

void runSlices(std::size_t count, std::size_t minSlice, SliceFunction function, void* body) {
  Pool* pool = processPool();
  const std::size_t threads = takingPart(pool);
  const std::size_t slices = sliceCount(count, minSlice, threads);
  if (slices < 2) {
    function(body, 0, count);
    return;
  }
  Job job{function, body, count, (count + slices - 1) / slices, 0, 0};
  job.sliceCount = (count + job.sliceLength - 1) / job.sliceLength;
  job.wantedHelpers = std::min(threads, job.sliceCount) - 1;
  pool->run(job);
}

}  // namespace detail
}  // namespace vexil::parallel
