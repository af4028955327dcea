/*
 * Carries out the exports that each send one command for the device's signature block: open
 * "{/n/", send a block as "@/" or "&/", close "}/", ask for an earlier signature "$/n/", and
 * cancel "^/". Each reply has its slashes turned into spaces and is split into words for the
 * caller's out-strings. These commands work on the same block as the automatic flow, which shares
 * Flow() with them. Any command the device may have taken therefore ends an open flow document
 * through EndDocumentOutsideFlow.
 */
#include "signing/block_commands.h"

#include <vector>

#include "link/connection.h"
#include "link/device_call.h"
#include "link/out_string.h"
#include "protocol/base64.h"
#include "protocol/status_fields.h"
#include "signing/auto_flow.h"
#include "signing/exchange.h"
#include "signing/signature_reply.h"
#include "signing/signing_state.h"

namespace korvane::signing {
namespace {

// Five words as the device sent them, each into its out-string (empty when missing).
ResultCode FiveWords(int16_t port, const std::string &command, BSTR *const (&out)[5]) {
  // Every out-string is checked before anything is sent, so a null pointer leaves the device
  // untouched.
  for (BSTR *target : out)
    if (!target) return result::kBadArgument;
  std::string reply;
  const ResultCode code = link::DeviceCall(port).Exchange(command, &reply, kReplySize);
  // Only a port that failed to open skips the out-strings; any other failure still fills them from
  // whatever reply came back.
  if (code == result::kPortOpenFailed) return code;
  const std::vector<std::string> words = ScanWords(protocol::SlashesToSpaces(reply), 5);
  // A reply with only three words, for example, leaves out[3] and out[4] set to empty strings.
  for (std::size_t i = 0; i < 5; ++i) link::SetOutString(out[i], i < words.size() ? words[i] : std::string());
  return code;
}

// These exports reach the same block on the device as the automatic flow: once one of them may
// have changed it, the flow's open document no longer holds what the device holds.
void AfterOutsideCommand(ResultCode code) {
  // A refused command leaves the device's block as it was, so the flow's document still matches
  // it.
  if (Flow().phase != DocumentPhase::kNone && !link::CommandNotTaken(code)) EndDocumentOutsideFlow(false);
}

}  // namespace

bool NeedsBase64(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // 0x7F passes as plain here, since only bytes below 0x20 or from 0x80 up need base64.
    if (byte < 0x20 || byte >= 0x80) return true;
  }
  return false;
}

std::string BlockCommand(std::string_view text, bool &latch) {
  // Nothing here clears the latch, so after one text with a tab every later block goes out in
  // base64, plain ones included.
  if (!latch && NeedsBase64(text)) latch = true;
  if (!latch) return "@/" + std::string(text) + "/";
  return "&/" + protocol::Base64Encode(text) + "/";
}

ResultCode BeginSignatureBlock(int16_t port, int16_t recovery) {
  const ResultCode code = link::SendCommand(port, "{/" + std::to_string(recovery) + "/");
  AfterOutsideCommand(code);
  return code;
}

ResultCode SendBlock(int16_t port, const char *text) {
  if (!text) return result::kBadArgument;
  ResultCode code = result::kSuccess;
  {
    link::DeviceCall call(port);
    if (call.opened() != result::kSuccess) return call.opened();
    // The exports have their own latch, Flow().send_block_base64, apart from the automatic flow's.
    code = call.Exchange(BlockCommand(text, Flow().send_block_base64));
  }
  AfterOutsideCommand(code);
  return code;
}

ResultCode EndSignatureBlock(int16_t port, BSTR *total, BSTR *daily, BSTR *date, BSTR *time, BSTR *signature,
                             BSTR *serial, BSTR *z_number) {
  BSTR *const out[] = {total, daily, date, time, signature, serial, z_number};
  for (BSTR *target : out)
    if (!target) return result::kBadArgument;
  // The flow's document may be signed by this close: it is kept, not filed, from here on.
  if (Flow().phase != DocumentPhase::kNone) EndDocumentOutsideFlow(true);
  std::string reply;
  const ResultCode code = link::DeviceCall(port).Exchange("}/", &reply, kReplySize);
  if (code == result::kPortOpenFailed) return code;
  const SignatureReply r = ScanSignatureReply(protocol::SlashesToSpaces(reply), 0);
  // A field the reply lacked becomes an empty string, not a padded zero.
  link::SetOutString(total, r.total_read ? Padded(r.total_count, 8) : std::string());
  link::SetOutString(daily, r.daily_read ? Padded(r.daily_count, 4) : std::string());
  link::SetOutString(date, ArchiveDate(r.date));
  link::SetOutString(time, ArchiveTime(r.time));
  link::SetOutString(signature, r.signature);
  link::SetOutString(serial, r.serial);
  link::SetOutString(z_number, r.z_read ? Padded(r.z_number, 4) : std::string());
  return code;
}

ResultCode LastSignature(int16_t port, int16_t number, BSTR *total, BSTR *daily, BSTR *date, BSTR *time,
                         BSTR *signature) {
  return FiveWords(port, "$/" + std::to_string(number) + "/", {total, daily, date, time, signature});
}

ResultCode CancelSignatureBlock(int16_t port, BSTR *first, BSTR *second, BSTR *third, BSTR *fourth, BSTR *fifth) {
  const ResultCode code = FiveWords(port, "^/", {first, second, third, fourth, fifth});
  // A missing out-string yields kBadArgument before anything is sent, and that result leaves the
  // flow untouched.
  if (code != result::kBadArgument) AfterOutsideCommand(code);
  return code;
}

}  // namespace korvane::signing
