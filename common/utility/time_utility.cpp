/*
 * Reads the system clock, formats timestamps and keeps named profiling timers. StartTimer and
 * StopTimer both go through MarkTimer, which measures from the previous mark of the name;
 * StopTimer then feeds that interval to AddTimeAndAverage. The timers live in one process-wide
 * state behind one mutex.
 */
#include "common/utility/time_utility.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace tavri {
namespace {

struct TimerState {
  // Recursive because StartTimer and StopTimer hold it while calling functions that lock it again;
  // a plain mutex would deadlock there.
  std::recursive_mutex mutex;
  std::map<std::string, TimePoint> lastMark;
  std::map<std::string, double> lastInterval;
  std::map<std::string, double> sum;
  std::map<std::string, long> count;
};

TimerState& Timers() {
  static TimerState state;
  return state;
}

}  // namespace

TimePoint GetCurrentTime() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

int64_t GetCurrentTimeInMicroseconds() { return GetCurrentTime().time_since_epoch().count(); }

double GetCurrentTimeInSeconds() { return double(GetCurrentTimeInMicroseconds()) * 1e-6; }

int GetCurrentYear() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

std::string TimeToString(time_t seconds, int hourOffset) {
  // Shifting before the UTC breakdown keeps the result independent of the machine's time zone: 0
  // with offset 8 gives 19700101_080000.
  const time_t moment = seconds + time_t(hourOffset) * 3600;
  struct tm utc {};
  gmtime_r(&moment, &utc);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d%02d%02d_%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

double GetElapsedSeconds(const TimePoint& start, const TimePoint& end) {
  // Microseconds become nanoseconds, then seconds: 1500000 gives 1.5.
  return double((end - start).count()) * 1000 * 1e-9;
}

int MarkTimer(const std::string& name, double* elapsedSeconds) {
  TimerState& timers = Timers();
  std::lock_guard<std::recursive_mutex> lock(timers.mutex);
  const TimePoint now = GetCurrentTime();
  auto it = timers.lastMark.find(name);
  const double elapsed = it == timers.lastMark.end() ? 0.0 : GetElapsedSeconds(it->second, now);
  if (elapsedSeconds) *elapsedSeconds = elapsed;
  timers.lastMark[name] = now;
  return 0;
}

int StartTimer(const std::string& name) {
  TimerState& timers = Timers();
  std::lock_guard<std::recursive_mutex> lock(timers.mutex);
  return MarkTimer(name, &timers.lastInterval[name]);
}

int StopTimer(const std::string& name) {
  TimerState& timers = Timers();
  std::lock_guard<std::recursive_mutex> lock(timers.mutex);
  // References into a std::map survive later insertions, so this one stays valid through the
  // nested calls. The interval runs from the latest mark of the name, even one set by another
  // thread.
  double& interval = timers.lastInterval[name];
  MarkTimer(name, &interval);
  AddTimeAndAverage(name, interval);
  return 0;
}

double AddTimeAndAverage(const std::string& name, double seconds) {
  TimerState& timers = Timers();
  std::lock_guard<std::recursive_mutex> lock(timers.mutex);
  double& sum = timers.sum[name];
  long& count = timers.count[name];
  // Zero and negative intervals count in neither sum nor count, so passing 0 just reads the
  // average.
  if (seconds > 0) {
    sum += seconds;
    ++count;
  }
  return count == 0 ? 0.0 : sum / double(count);
}

}  // namespace tavri
