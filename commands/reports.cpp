// Fiscal reports the device prints on its own printer.
#include <string>

#include "commands/commands.h"
#include "link/device_call.h"
#include "commands/text_fields.h"

namespace korvane::commands {

ResultCode GetReportXZ(int16_t port, int16_t first, int16_t second) {
  return link::SendCommand(port, "x/" + std::to_string(first) + "/" + std::to_string(second) + "/");
}

ResultCode GetReportDate(int16_t port, const char *from_date, const char *to_date) {
  // The fixed positions must exist before they are read.
  if (!from_date || !to_date || !HasLength(from_date, kDateTextLength) || !HasLength(to_date, kDateTextLength))
    return result::kBadArgument;
  return link::SendCommand(port, "f/" + ShortDate(from_date) + "/" + ShortDate(to_date) + "/");
}

ResultCode GetReportZ2Z(int16_t port, int16_t first_z, int16_t last_z) {
  return link::SendCommand(port, "z/" + std::to_string(first_z) + "/" + std::to_string(last_z) + "/");
}

}  // namespace korvane::commands
