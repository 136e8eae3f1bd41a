#include "common/platform/crash_guard.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TAVRI_SANITIZED)
#define TAVRI_CRASH_GUARD_KEEPS_SIGABRT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
#define TAVRI_CRASH_GUARD_KEEPS_SIGABRT 0
#endif
#endif
#ifndef TAVRI_CRASH_GUARD_KEEPS_SIGABRT
#define TAVRI_CRASH_GUARD_KEEPS_SIGABRT 1
#endif

namespace tavri {
namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Room for the handler and whatever an earlier handler does on our stack.
constexpr size_t kAltStackSize = 64 * 1024;

struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount];

// Static TLS: reading it in a signal handler allocates nothing, even in a
// library loaded with dlopen (the JNI library).
__thread CrashGuard* tInnermost __attribute__((tls_model("initial-exec"))) = nullptr;

int IndexOf(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return -1;
}

// Hands the signal to the handler that was there before ours, as it would
// have run: its mask added, its own form of call. A default action is
// restored and takes place (a fault repeats on return, a sent signal is sent
// again).
void Chain(int sig, siginfo_t* info, void* context) {
  const int i = IndexOf(sig);
  if (i < 0 || !gInstalled[i]) return;
  const struct sigaction& previous = gPrevious[i];
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL) {
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof(fallback));
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
    return;
  }
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &previous.sa_mask, &saved);
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
  } else {
    previous.sa_handler(sig);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void Handle(int sig, siginfo_t* info, void* context) {
  CrashGuard* guard = tInnermost;
  if (guard != nullptr) {
    guard->Catch(sig, info ? info->si_code : 0, info ? info->si_addr : nullptr);
  }
  Chain(sig, info, context);
}

bool InstallHandlers() {
  struct sigaction ours;
  std::memset(&ours, 0, sizeof(ours));
  ours.sa_sigaction = Handle;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&ours.sa_mask);
  bool ok = true;
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == SIGABRT && !TAVRI_CRASH_GUARD_KEEPS_SIGABRT) continue;
    if (sigaction(kSignals[i], &ours, &gPrevious[i]) == 0) {
      gInstalled[i] = true;
    } else {
      ok = false;
    }
  }
  return ok;
}

// The thread's alternate stack memory, made on the thread's first guard and
// kept for the thread's life.
char* ThreadAltStack() {
  thread_local std::unique_ptr<char[]> stack(new (std::nothrow) char[kAltStackSize]);
  return stack.get();
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

}  // namespace

CrashGuard::CrashGuard() {
  static const bool installed = InstallHandlers();
  if (!installed) {
    mSetupError = "the signal handlers could not be installed";
    return;
  }
  char* stackMemory = ThreadAltStack();
  if (stackMemory == nullptr) {
    mSetupError = "no memory for the alternate signal stack";
    return;
  }
  stack_t current;
  if (sigaltstack(nullptr, &current) != 0) {
    mSetupError = "the alternate signal stack could not be read";
    return;
  }
  mPreviousStack = current;
  // A guard inside a guard (or inside a handler running on it) keeps the stack in use.
  if (current.ss_sp != stackMemory) {
    stack_t ours{};
    ours.ss_sp = stackMemory;
    ours.ss_size = kAltStackSize;
    ours.ss_flags = 0;
    if (sigaltstack(&ours, nullptr) != 0) {
      mSetupError = "the alternate signal stack could not be set";
      return;
    }
    mAltStackSet = true;
  }
  mOuter = tInnermost;
  tInnermost = this;
  mArmed = 1;
  mReady = true;
}

CrashGuard::~CrashGuard() {
  if (!mReady) return;
  mArmed = 0;
  tInnermost = mOuter;
  if (mAltStackSet) {
    stack_t previous = mPreviousStack;
    // A stack that was disabled stays disabled.
    if (previous.ss_flags & SS_DISABLE) {
      previous.ss_sp = nullptr;
      previous.ss_size = 0;
      previous.ss_flags = SS_DISABLE;
    } else {
      previous.ss_flags = 0;
    }
    sigaltstack(&previous, nullptr);
  }
}

void CrashGuard::Catch(int signal, int code, void* address) {
  if (!mArmed) return;
  // A second fault, while the body's report runs, goes to the earlier handler.
  mArmed = 0;
  mSignal = signal;
  mCode = code;
  mAddress = address;
  siglongjmp(mJump, 1);
}

std::string CrashGuard::Message() const {
  if (mSignal == 0) return mSetupError != nullptr ? mSetupError : "no signal caught";
  char text[96];
  std::snprintf(text, sizeof(text), "%s (code %d) at address %p", SignalName(mSignal), mCode,
                mAddress);
  return text;
}

}  // namespace platform
}  // namespace tavri
