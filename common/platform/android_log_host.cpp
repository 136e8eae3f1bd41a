/*
 * Writes log entries to standard error as a priority letter, tag and text, or hands them to an
 * installed hook instead. One mutex guards the hook, and both the setter and the writer take it.
 */
#include "common/platform/android_log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace tavri {
namespace platform {
namespace {

struct HookState {
  std::mutex mutex;
  AndroidLogHook hook;
};

HookState& State() {
  static HookState state;
  return state;
}

char PriorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

AndroidLogHook SetAndroidLogHook(AndroidLogHook hook) {
  HookState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The swap leaves the previous hook in the parameter, which is then returned.
  std::swap(state.hook, hook);
  return hook;
}

}  // namespace platform
}  // namespace tavri

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  const char* safeTag = tag ? tag : "";
  const char* safeText = text ? text : "";
  auto& state = tavri::platform::State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.hook) {
      // Runs with the mutex held, so the hook itself must not log or install a hook.
      state.hook(prio, safeTag, safeText);
      return 1;
    }
  }
  std::fprintf(stderr, "%c/%s: %s", tavri::platform::PriorityLetter(prio), safeTag, safeText);
  return 1;
}
