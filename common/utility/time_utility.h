// Clocks, named profiling timers and the timestamp text of dump names.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

namespace tavri {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current UTC time, microsecond resolution.
TimePoint GetCurrentTime();

// Microseconds since 1970-01-01 00:00 UTC.
int64_t GetCurrentTimeInMicroseconds();
double GetCurrentTimeInSeconds();

// The calendar year of the local time zone.
int GetCurrentYear();

// seconds + hourOffset hours, broken down as UTC: "%04d%02d%02d_%02d%02d%02d".
std::string TimeToString(time_t seconds, int hourOffset);

// end - start in seconds.
double GetElapsedSeconds(const TimePoint& start, const TimePoint& end);

// Named timers, shared by all threads. MarkTimer gives the seconds since the
// previous mark of name (0 for the first) and marks now.
int MarkTimer(const std::string& name, double* elapsedSeconds);
int StartTimer(const std::string& name);
int StopTimer(const std::string& name);

// The named timer running for the object's lifetime.
class ScopedTimer {
 public:
  explicit ScopedTimer(std::string name) : mName(std::move(name)) { StartTimer(mName); }
  ~ScopedTimer() { StopTimer(mName); }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  std::string mName;
};
// Adds a positive interval to name's sum; returns the running average (0 when none).
double AddTimeAndAverage(const std::string& name, double seconds);

}  // namespace tavri
