/*
 * Runs a compilation on a new thread of the requested stack size as if it ran on the caller's
 * thread. The caller's per-thread counters are captured into a task, installed on the new thread
 * before the work, captured again afterwards and installed back once the thread is joined. An
 * exception travels back in the task and is rethrown; without a thread, the work runs on the
 * caller's stack.
 */
#include "compiler/EvaluationThread.hpp"

#include <pthread.h>

#include <exception>
#include <random>

#include "codegen/AsmList.hpp"
#include "codegen/Node.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace vexil {

namespace {

// The per-thread state of one compilation.
struct ThreadCounters {
  int entryId = 0;
  int nodeId = 0;
  std::int32_t registerNumber = 0;
  std::int32_t labelIndex = 0;
  std::mt19937_64 random;

  // Copies the values the calling thread holds; install writes them into whichever thread calls
  // it.
  static ThreadCounters capture() {
    return {AsmList::Asm::peekUniqueID(), Node::idCounter_, detail::threadRegisterCounter(),
            detail::threadLabelCounter(), detail::threadRandomEngine()};
  }
  void install() const {
    AsmList::Asm::setUniqueID(entryId);
    Node::idCounter_ = nodeId;
    detail::threadRegisterCounter() = registerNumber;
    detail::threadLabelCounter() = labelIndex;
    detail::threadRandomEngine() = random;
  }
};

struct ThreadTask {
  const std::function<void(std::uintptr_t)>* work;
  ThreadCounters counters;
  std::exception_ptr failure;
};

void* runTask(void* argument) {
  auto* task = static_cast<ThreadTask*>(argument);
  task->counters.install();
  try {
    (*task->work)(currentStackLimit());
  } catch (...) {
    task->failure = std::current_exception();
  }
  // Captured even after a failure, so the caller's counters still move past the ids the work used.
  task->counters = ThreadCounters::capture();
  return nullptr;
}

// Room kept below the limit for the callees that do not check the stack
// themselves (built-ins, waveform functions, the C library).
constexpr std::uintptr_t kStackReserve = std::uintptr_t{256} << 10;

}  // namespace

std::uintptr_t currentStackLimit() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
  pthread_attr_destroy(&attributes);
  // E.g. an 8 MiB stack gives its low address plus 256 KiB; a stack of at most 512 KiB gives 0.
  if (!known || size <= 2 * kStackReserve) return 0;
  return reinterpret_cast<std::uintptr_t>(low) + kStackReserve;
}

void runWithLargeStack(std::size_t stackSize, const std::function<void(std::uintptr_t)>& work) {
  ThreadTask task{&work, ThreadCounters::capture(), nullptr};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, stackSize) == 0 &&
              pthread_create(&thread, &attributes, &runTask, &task) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    work(currentStackLimit());
    return;
  }
  // The task lives on this stack, so the thread must finish before the task is read or goes out of
  // scope.
  pthread_join(thread, nullptr);
  task.counters.install();
  if (task.failure) std::rethrow_exception(task.failure);
}

}  // namespace vexil
