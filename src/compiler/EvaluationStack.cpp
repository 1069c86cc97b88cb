#include "compiler/EvaluationStack.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <exception>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define VESL_SWITCH_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESL_SWITCH_ANNOTATIONS 1
#endif
#endif
#if defined(VESL_SWITCH_ANNOTATIONS)
#include <sanitizer/common_interface_defs.h>
#endif

namespace vexil {

namespace {

// Room kept below the limit for the callees that do not check the stack
// themselves (built-ins, waveform functions, the C library).
constexpr std::uintptr_t kStackReserve = std::uintptr_t{256} << 10;
// Inaccessible pages below the stack: running past the reserve faults
// instead of writing into whatever lies below.
constexpr std::size_t kGuardBytes = std::size_t{64} << 10;
// Stack a thread keeps resident between compilations. A deeply nested
// program may touch hundreds of megabytes of it; those pages go back to the
// system after that compilation instead of staying with the thread.
constexpr std::size_t kKeptBytes = std::size_t{8} << 20;

// One switch onto the side stack and back.
struct Switch {
  const std::function<void(std::uintptr_t)>* work;
  std::uintptr_t stackLimit;
  std::exception_ptr failure;
  ucontext_t caller;
  ucontext_t callee;
#if defined(VESL_SWITCH_ANNOTATIONS)
  void* callerFakeStack = nullptr;
  const void* callerBottom = nullptr;
  std::size_t callerSize = 0;
#endif
};

thread_local Switch* activeSwitch = nullptr;

void runSwitchedWork() {
  Switch& active = *activeSwitch;
#if defined(VESL_SWITCH_ANNOTATIONS)
  __sanitizer_finish_switch_fiber(nullptr, &active.callerBottom, &active.callerSize);
#endif
  try {
    (*active.work)(active.stackLimit);
  } catch (...) {
    active.failure = std::current_exception();
  }
#if defined(VESL_SWITCH_ANNOTATIONS)
  __sanitizer_start_switch_fiber(nullptr, active.callerBottom, active.callerSize);
#endif
  // Returning resumes the caller through the context's link.
}

// A large stack owned by one thread, mapped once and reused by each of its
// compilations. Only the pages a compilation touches take memory.
class SideStack {
 public:
  static SideStack* forThisThread(std::size_t size) {
    thread_local std::unique_ptr<SideStack> stack;
    if (stack && stack->usable_ == size) return stack.get();
    if (stack && stack->running_) return stack.get();
    stack.reset();
    void* mapping = mmap(nullptr, size + kGuardBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    stack.reset(new SideStack(static_cast<char*>(mapping), size));
    if (mprotect(mapping, kGuardBytes, PROT_NONE) != 0) stack.reset();
    return stack.get();
  }

  SideStack(const SideStack&) = delete;
  SideStack& operator=(const SideStack&) = delete;
  ~SideStack() { munmap(mapping_, usable_ + kGuardBytes); }

  void run(const std::function<void(std::uintptr_t)>& work) {
    // A compilation started from inside one (a callback) stays where it is.
    if (running_) {
      work(stackLimit());
      return;
    }
    Switch active{&work, stackLimit(), nullptr, {}, {}};
    if (getcontext(&active.callee) != 0) {
      work(currentStackLimit());
      return;
    }
    active.callee.uc_stack.ss_sp = bottom();
    active.callee.uc_stack.ss_size = usable_;
    active.callee.uc_link = &active.caller;
    makecontext(&active.callee, &runSwitchedWork, 0);
    activeSwitch = &active;
    running_ = true;
#if defined(VESL_SWITCH_ANNOTATIONS)
    __sanitizer_start_switch_fiber(&active.callerFakeStack, bottom(), usable_);
#endif
    const bool switched = swapcontext(&active.caller, &active.callee) == 0;
#if defined(VESL_SWITCH_ANNOTATIONS)
    __sanitizer_finish_switch_fiber(active.callerFakeStack, nullptr, nullptr);
#endif
    running_ = false;
    activeSwitch = nullptr;
    if (!switched) {
      work(currentStackLimit());
      return;
    }
    releaseDeepPages();
    if (active.failure) std::rethrow_exception(active.failure);
  }

 private:
  SideStack(char* mapping, std::size_t usable) : mapping_(mapping), usable_(usable) {}

  char* bottom() const { return mapping_ + kGuardBytes; }
  std::uintptr_t stackLimit() const {
    return reinterpret_cast<std::uintptr_t>(bottom()) + kStackReserve;
  }

  // The stack grows down from its top: when the page below the kept part is
  // resident, the compilation went deeper, and everything below goes back.
  void releaseDeepPages() {
    if (usable_ <= kKeptBytes) return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* const keptStart = bottom() + (usable_ - kKeptBytes) / page * page;
    unsigned char resident = 0;
    if (mincore(keptStart - page, page, &resident) != 0 || (resident & 1) == 0) return;
    madvise(bottom(), static_cast<std::size_t>(keptStart - bottom()), MADV_DONTNEED);
  }

  char* mapping_;
  std::size_t usable_;
  bool running_ = false;
};

}  // namespace

std::uintptr_t currentStackLimit() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
  pthread_attr_destroy(&attributes);
  if (!known || size <= 2 * kStackReserve) return 0;
  return reinterpret_cast<std::uintptr_t>(low) + kStackReserve;
}

void runWithLargeStack(std::size_t stackSize, const std::function<void(std::uintptr_t)>& work) {
  SideStack* stack = stackSize > 2 * kStackReserve ? SideStack::forThisThread(stackSize) : nullptr;
  if (!stack) {
    work(currentStackLimit());
    return;
  }
  stack->run(work);
}

}  // namespace vexil
