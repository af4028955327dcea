// What the benchmarks measure with: this process's CPU time and wall-clock durations.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace korvane::bench {

using Clock = std::chrono::steady_clock;

inline double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace korvane::bench
