/*
 * Raises real faults and signals inside guards and checks that control comes back with the right
 * signal and message, that nested guards and the thread's alternate stack are unwound, and that
 * unguarded faults still reach the earlier action. A shared helper enters a guard, runs a body and
 * returns the caught signal. The cases that end the process run as death tests.
 */
#include "common/platform/crash_guard.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/fault_trigger.h"

namespace tavri {
namespace platform {
namespace {

using test::OverflowStack;
using test::ReadUnreadablePage;
using test::UnreadablePage;

// Runs body in a guard: the signal caught (0 when the body returned) and the message.
template <typename Body>
int Guarded(Body body, std::string* message = nullptr) {
  CrashGuard guard;
  // Evaluated a second time after a caught signal: the jump makes sigsetjmp return 1, so the
  // condition is false and execution goes on to the message.
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    body();
    return 0;
  }
  if (message != nullptr) *message = guard.Message();
  return guard.CaughtSignal();
}

TEST(CrashGuardTest, FaultsInTheGuardReturnToItEveryTime) {
  ASSERT_NE(UnreadablePage(), nullptr);
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<void*>(UnreadablePage()));
  // The second round shows that the jump restored the signal mask; with SIGSEGV still blocked, the
  // next fault would end the process.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::string message;
    EXPECT_EQ(Guarded([] { ReadUnreadablePage(); }, &message), SIGSEGV);
    EXPECT_EQ(message, std::string("SIGSEGV (code ") + std::to_string(SEGV_ACCERR) +
                           ") at address " + address);
    EXPECT_EQ(Guarded([] { OverflowStack(); }, &message), SIGSEGV);
    EXPECT_EQ(message.rfind("SIGSEGV (code ", 0), 0u) << message;
  }
  EXPECT_EQ(Guarded([] {}), 0);
}

TEST(CrashGuardTest, EverySignalOfTheSetIsCaught) {
  int signals[] = {SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int sig : signals) {
#if defined(__SANITIZE_ADDRESS__) || defined(TAVRI_SANITIZED)
    if (sig == SIGABRT) continue;  // the sanitizer's
#endif
    SCOPED_TRACE(sig);
    EXPECT_EQ(Guarded([sig] { raise(sig); }), sig);
  }
}

TEST(CrashGuardTest, NestedGuardsCatchInTheInnermost) {
  CrashGuard outer;
  // Volatile because it changes between sigsetjmp and the jump; an ordinary local would have an
  // indeterminate value afterwards.
  volatile int innerCaught = 0;
  if (TAVRI_CRASH_GUARD_ENTER(outer)) {
    innerCaught = Guarded([] { ReadUnreadablePage(); });
    ReadUnreadablePage();
    FAIL() << "the outer guard did not catch";
  }
  EXPECT_EQ(innerCaught, SIGSEGV);
  EXPECT_EQ(outer.CaughtSignal(), SIGSEGV);
}

TEST(CrashGuardTest, TheThreadsAlternateStackComesBack) {
  static char mine[64 * 1024];
  stack_t set{};
  set.ss_sp = mine;
  set.ss_size = sizeof(mine);
  stack_t before;
  ASSERT_EQ(sigaltstack(&set, &before), 0);
  {
    CrashGuard guard;
    ASSERT_TRUE(guard.Ready());
    stack_t during;
    ASSERT_EQ(sigaltstack(nullptr, &during), 0);
    EXPECT_NE(during.ss_sp, static_cast<void*>(mine));
  }
  stack_t after;
  ASSERT_EQ(sigaltstack(nullptr, &after), 0);
  EXPECT_EQ(after.ss_sp, static_cast<void*>(mine));
  EXPECT_EQ(after.ss_size, sizeof(mine));
  sigaltstack(&before, nullptr);
}

void EarlierHandler(int) {
  const char text[] = "earlier handler\n";
  // Inside a signal handler only async-signal-safe calls are allowed, hence write and _exit rather
  // than stdio and exit.
  ssize_t ignored = write(2, text, sizeof(text) - 1);
  (void)ignored;
  _exit(3);
}

// The handler found before the first guard gets every fault of an unguarded
// thread, also while another thread is inside a guard.
void FaultOnAnotherThread() {
  // Must come before the process's first guard, because the handlers are installed once and pass
  // unguarded faults to the action they found then.
  std::signal(SIGSEGV, EarlierHandler);
  Guarded([] {});
  CrashGuard held;
  if (TAVRI_CRASH_GUARD_ENTER(held)) {
    std::thread([] { ReadUnreadablePage(); }).join();
  }
  std::fprintf(stderr, "the fault was swallowed\n");
  std::exit(0);
}

void FaultAfterTheGuardWithTheDefaultAction() {
  std::signal(SIGSEGV, SIG_DFL);
  Guarded([] {});
  ReadUnreadablePage();
  std::exit(0);
}

TEST(CrashGuardDeathTest, UnguardedFaultsReachTheEarlierHandler) {
  // This style runs each death test in a freshly started process, where no earlier test's guard
  // has installed the handlers yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_NE(UnreadablePage(), nullptr);
  EXPECT_EXIT(FaultOnAnotherThread(), ::testing::ExitedWithCode(3), "earlier handler");
  EXPECT_EXIT(FaultAfterTheGuardWithTheDefaultAction(), ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
}  // namespace platform
}  // namespace tavri
