/* Preloaded into a test's interpreter: counts the calls of mallopt that reach
 * the C library and passes each one on, so that a test can tell whether a
 * compilation changed the allocator's options of its host process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>

static atomic_int calls;

int mallopt(int param, int value) {
  atomic_fetch_add(&calls, 1);
  int (*next)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "mallopt");
  return next != 0 ? next(param, value) : 0;
}

/* Read through ctypes by the test. */
int mallopt_recorder_calls(void) { return atomic_load(&calls); }
