// The bound on one line report of the device ("Q/" until the line of type 3), shared by
// RFLM and the report-file exports, so that a device that never ends its report cannot
// hold the caller for ever and is never taken for a finished report.
#pragma once

#include <cstdint>

namespace korvane::commands {

// The rounds and the time of the library's timing (report_line_rounds, report_time_ms),
// counted from construction.
class ReportLineBound {
 public:
  ReportLineBound();
  // True when one more "Q/" may be sent; false once the rounds are used up or the time
  // has run out: the report is then unfinished (kReportUnfinished).
  bool NextRound();

 private:
  long rounds_left_;
  uint32_t start_ms_;
  uint32_t limit_ms_;
};

}  // namespace korvane::commands
