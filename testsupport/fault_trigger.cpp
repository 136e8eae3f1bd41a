/*
 * Provokes memory faults in two ways: by reading a page mapped without access rights, and by
 * recursing until the stack is used up.
 */
#include "testsupport/fault_trigger.h"

#include <sys/mman.h>
#include <unistd.h>

namespace tavri {
namespace test {

// The static initialiser maps the page on the first call; later calls return the same address, or
// null if mapping failed.
char* UnreadablePage() {
  static char* page = [] {
    void* p = mmap(nullptr, size_t(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }();
  return page;
}

// The volatile access keeps the compiler from dropping a read whose result nobody uses.
int ReadUnreadablePage() { return *static_cast<volatile char*>(UnreadablePage()); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
#endif
// At 4096 bytes or more per level, an 8 MiB stack ends within 2048 calls.
int OverflowStack(int depth) {
  volatile char frame[4096];
  frame[0] = char(depth);
  volatile int next = depth + 1;
  if (next < 0) return 0;
  return OverflowStack(next) + frame[0];
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace test
}  // namespace tavri
