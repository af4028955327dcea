// Fiscal memory: summary, single records, and the device's line report.
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "commands/line_report.h"
#include "commands/window_text.h"
#include "link/connection.h"
#include "link/device_call.h"
#include "link/out_string.h"

namespace korvane::commands {
namespace {

// Summaries, records and report lines: room for 999 characters.
constexpr std::size_t kReplySize = 1000;

ResultCode ReadVerbatim(int16_t port, const std::string &command, BSTR *out) {
  link::DeviceCall call(port, link::kSlowLine);
  if (call.opened() != result::kSuccess) return call.opened();
  char reply[kReplySize];
  const ResultCode code = call.Exchange(command, reply, sizeof reply);
  // Written whatever the code: after a failure it is empty, which readers take as zero counts.
  link::SetOutString(out, reply);
  return code;
}

}  // namespace

ResultCode RFM(int16_t port, BSTR *summary) {
  if (!summary) return result::kBadArgument;
  return ReadVerbatim(port, "g/", summary);
}

ResultCode RFMREC(int16_t port, int16_t kind, int16_t number, BSTR *record) {
  if (!record) return result::kBadArgument;
  char command[32];
  std::snprintf(command, sizeof command, "r/%d/%04d/", kind, number);
  return ReadVerbatim(port, command, record);
}

ResultCode RFLM(int16_t port, void *window) {
  link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();

  char reply[kReplySize];
  ResultCode code = call.Exchange("A/", reply, sizeof reply);
  if (code == result::kSuccess) ShowWindowText(window, (std::string(reply) + "@").c_str());
  link::PurgeLink();

  // Lines of type 1 and 2 carry nothing to show; type 3 is the last line.
  // A device that never sends it is given up on at the bound, and the report
  // it left unfinished must not pass for a whole one.
  ReportLineBound bound;
  for (;;) {
    if (!bound.NextRound()) {
      code = result::kReportUnfinished;
      break;
    }
    code = call.Exchange("Q/", reply, sizeof reply);
    if (code != result::kSuccess) break;
    if (reply[0] != '1' && reply[0] != '2') {
      ShowWindowText(window, reply);
      // An empty text after each line, so that two equal lines both show as changes.
      ShowWindowText(window, "");
    }
    if (reply[0] == '3') break;
  }
  return code;
}

}  // namespace korvane::commands
