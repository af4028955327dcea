// Identity, clock, last closure, display text and raw commands.
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "commands/text_fields.h"
#include "link/backend.h"
#include "link/device_call.h"
#include "link/out_string.h"

namespace korvane::commands {
namespace {

// These replies are short: room for 99 characters.
constexpr std::size_t kReplySize = 100;
// The device shows and accepts no more than this in one text.
constexpr std::size_t kShortTextLimit = 16;
// "v/" replies shorter than this carry no usable information words.
constexpr std::size_t kMinInfoReply = 10;

}  // namespace

ResultCode GetDeviceID(int16_t port, BSTR *id) {
  if (!id) return result::kBadArgument;
  link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  char reply[kReplySize];
  const ResultCode code = call.Exchange("a/", reply, sizeof reply);
  link::SetOutString(id, WordAt(ReplyWords(reply), 0));
  return code;
}

ResultCode GetDeviceInfo(int16_t port, BSTR *first, BSTR *second, BSTR *third) {
  if (!first || !second || !third) return result::kBadArgument;
  link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  char reply[kReplySize];
  const ResultCode code = call.Exchange("v/", reply, sizeof reply);
  // A failed read empties them, as every reader's out-strings; a short answer
  // that did arrive leaves them as they were.
  if (code != result::kSuccess || std::string_view(reply).size() >= kMinInfoReply) {
    const auto words = ReplyWords(reply);
    link::SetOutString(first, WordAt(words, 0));
    link::SetOutString(second, WordAt(words, 1));
    link::SetOutString(third, WordAt(words, 2));
  }
  return code;
}

ResultCode GetRTC(int16_t port, BSTR *date, BSTR *time) {
  if (!date || !time) return result::kBadArgument;
  link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  char reply[kReplySize];
  const ResultCode code = call.Exchange("t/", reply, sizeof reply);
  const auto words = ReplyWords(reply);
  link::SetOutString(date, WordAt(words, 0));
  link::SetOutString(time, WordAt(words, 1));
  return code;
}

ResultCode SetRTC(int16_t port, const char *date, const char *time) {
  // The fixed positions must exist before they are read.
  if (!date || !time || !HasLength(date, kDateTextLength) || !HasLength(time, kTimeTextLength))
    return result::kBadArgument;
  return link::SendCommand(port, "T/" + ShortDate(date) + "/" + ShortTime(time) + "/");
}

ResultCode LastZ(int16_t port, int32_t *last_z, int32_t *second, int32_t *third, int32_t *fourth) {
  if (!last_z || !second || !third || !fourth) return result::kBadArgument;
  link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  char reply[kReplySize];
  const ResultCode code = call.Exchange("Z/", reply, sizeof reply);
  if (code == result::kSuccess) {
    int32_t *const numbers[] = {last_z, second, third, fourth};
    ScanNumbers(reply, numbers, 4);
  }
  return code;
}

ResultCode LCDMessage(int16_t port, const char *text, int16_t line) {
  if (!text) return result::kBadArgument;
  // No "/" after the text: the device takes the rest of the frame as the text.
  return link::SendCommand(port, "7/" + std::to_string(line) + "/" + std::string(CutText(text, kShortTextLimit)));
}

ResultCode SendSingleTXT(int16_t port, const char *text) {
  if (!text) return result::kBadArgument;
  return link::SendCommand(port, CutText(text, kShortTextLimit));
}

ResultCode RawExchange(int16_t port, const char *command, char *reply, uint32_t size) {
  if (reply && size > 0) reply[0] = '\0';
  if (!command || (!reply && size > 0)) return result::kBadArgument;
  // Longer than any frame either link carries: the link refuses it whole.
  constexpr std::size_t kLongest = 4096;
  const ResultCode code = link::DeviceCall(port).Exchange(CutText(command, kLongest), reply, size);
  // One form on either link: the fields without the reply's last "/".
  if (reply && size > 0 && link::CurrentLink().reply_keeps_last_slash) {
    const std::size_t length = std::strlen(reply);
    if (length > 0 && reply[length - 1] == '/') reply[length - 1] = '\0';
  }
  return code;
}

}  // namespace korvane::commands
