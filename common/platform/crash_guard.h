// A scope in which a fatal signal of the calling thread (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) returns to the guard's jump point instead of ending
// the process. The handlers are installed once, over the ones found (kept and
// called for every signal that does not belong to an armed guard: other
// threads, such as the JVM's, whose null checks raise SIGSEGV). While a guard
// lives its thread runs the handler on an alternate stack of the guard's own,
// so a stack overflow is caught too; the previous alternate stack comes back
// when the guard ends.
//
//   CrashGuard guard;
//   if (TAVRI_CRASH_GUARD_ENTER(guard)) {
//     ... body ...
//   } else {
//     report guard.Message()
//   }
//
// The body must not leave objects with destructors that matter: a jump skips
// them. In sanitizer builds SIGABRT stays with the sanitizer, whose reports
// end in abort().
#pragma once

#include <csetjmp>
#include <csignal>
#include <string>

namespace tavri {
namespace platform {

class CrashGuard {
 public:
  CrashGuard();
  ~CrashGuard();
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;

  // Handlers and alternate stack are in place.
  bool Ready() const { return mReady; }
  sigjmp_buf& JumpBuffer() { return mJump; }

  // After a jump: the signal, its code and the fault address, as
  // "SIGSEGV (code 2) at address 0x1000"; before: why the set-up failed.
  std::string Message() const;
  int CaughtSignal() const { return mSignal; }

  // Called by the signal handler of the thread's innermost armed guard.
  void Catch(int signal, int code, void* address);

 private:
  sigjmp_buf mJump;
  bool mReady = false;
  bool mAltStackSet = false;
  volatile sig_atomic_t mArmed = 0;
  volatile sig_atomic_t mSignal = 0;
  volatile int mCode = 0;
  void* volatile mAddress = nullptr;
  const char* mSetupError = nullptr;
  CrashGuard* mOuter = nullptr;
  stack_t mPreviousStack{};
};

}  // namespace platform
}  // namespace tavri

// True on entry (run the body); false when the set-up failed or a caught
// signal returned here. The signal mask is saved and restored by the jump.
#define TAVRI_CRASH_GUARD_ENTER(guard) \
  ((guard).Ready() && sigsetjmp((guard).JumpBuffer(), 1) == 0)
