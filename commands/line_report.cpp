#include "commands/line_report.h"

#include "link/library_state.h"
#include "platform/clock.h"

namespace korvane::commands {

ReportLineBound::ReportLineBound()
    : rounds_left_(State().timing.report_line_rounds),
      start_ms_(platform::TickMs()),
      limit_ms_(State().timing.report_time_ms) {}

bool ReportLineBound::NextRound() {
  if (rounds_left_ <= 0) return false;
  // Unsigned difference: the tick counter may wrap during a report.
  if (static_cast<uint32_t>(platform::TickMs() - start_ms_) >= limit_ms_) return false;
  --rounds_left_;
  return true;
}

}  // namespace korvane::commands
