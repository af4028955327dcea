/*
 * Runs one command over the serial line as repeated passes: wake and enquire, send the framed
 * command until ACK, then receive the reply between STX and ETX, check it, and answer ACK or NAK.
 * Every wait and retry count comes from State().timing. A pass is repeated after pass_sleep_ms
 * while the device reports busy or no reply is accepted, each within its own pass limit. The first
 * accepted reply's status becomes the result.
 */
#include "link/serial_exchange.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "link/library_state.h"
#include "link/reply_copy.h"
#include "link/serial_port_table.h"
#include "platform/clock.h"
#include "protocol/frame.h"
#include "protocol/status_fields.h"

namespace korvane::link {
namespace {

using protocol::kAck;
using protocol::kCan;
using protocol::kEnq;
using protocol::kEtx;
using protocol::kNak;
using protocol::kStx;

// Milliseconds left before a deadline that began at start; 0 once it has passed.
uint32_t Remaining(uint32_t start, uint32_t duration) {
  // Unsigned subtraction stays right across a tick wrap: start 0xFFFFFFF0, now 0x10 gives elapsed
  // 32.
  const uint32_t elapsed = platform::TickMs() - start;
  return elapsed >= duration ? 0 : duration - elapsed;
}

bool SendCommandFrame(int16_t port, const std::string &frame) {
  const LinkTiming &t = State().timing;
  for (int attempt = 0; attempt < t.command_tries; ++attempt) {
    if (attempt > 0) ComNote(port, "serial: command not acknowledged; resending");
    ComWriteBytes(port, reinterpret_cast<const uint8_t *>(frame.data()), frame.size());
    // Only ACK as the first byte within command_ack_ms counts; silence or any other byte uses up
    // one attempt.
    if (ComWaitForInput(port, t.command_ack_ms) && ComReadByte(port) == kAck) return true;
  }
  return false;
}

enum class Enquiry { kAcknowledged, kRefused, kSilent };

Enquiry Enquire(int16_t port) {
  const LinkTiming &t = State().timing;
  static constexpr uint8_t kWake[] = {kCan, kCan, kCan};
  for (int attempt = 0; attempt < t.enquiry_tries; ++attempt) {
    ComWriteBytes(port, kWake, sizeof kWake);
    // Purging between the wake bytes and ENQ keeps earlier bytes from being read as the answer.
    PurgeComPort(port);
    ComWriteByte(port, kEnq);
    // Silence or an unknown byte costs one attempt; CAN ends the enquiry at once.
    if (!ComWaitForInput(port, t.enquiry_answer_ms)) continue;
    const uint8_t answer = ComReadByte(port);
    if (answer == kAck) return Enquiry::kAcknowledged;
    if (answer == kCan) return Enquiry::kRefused;
  }
  return Enquiry::kSilent;
}

enum class Reception { kAccepted, kRejected, kNoStart };

// One reception attempt: hunt STX, collect to ETX, verify. On acceptance the
// status and the reply text (offset 9 up to the closing "/") are returned.
// The attempt has one deadline, the wait for the reply's start plus the time a
// whole frame takes on the slowest line: a line that drips bytes slower than
// that (noise, a failing device) cannot hold the caller beyond it.
Reception ReceiveReply(int16_t port, int *status, std::string *text) {
  const LinkTiming &t = State().timing;
  const uint32_t start = platform::TickMs();
  const uint32_t deadline = t.reply_start_ms + t.reply_frame_ms;
  for (;;) {
    const uint32_t left = Remaining(start, deadline);
    // Each wait is capped at reply_start_ms and at what is left of the deadline; bytes before STX
    // are dropped.
    if (left == 0 || !ComWaitForInput(port, std::min(t.reply_start_ms, left))) return Reception::kNoStart;
    if (ComReadByte(port) == kStx) break;
  }

  char data[kReceiveBufferSize];
  std::size_t stored = 0;
  bool closed = false;
  for (;;) {
    const uint32_t left = Remaining(start, deadline);
    // A gap longer than reply_byte_ms ends collection without ETX, so the reply is rejected.
    if (left == 0 || !ComWaitForInput(port, std::min(t.reply_byte_ms, left))) break;
    const uint8_t byte = ComReadByte(port);
    if (byte == kEtx) {
      closed = true;
      break;
    }
    // Bytes beyond the buffer are read but not kept; the checks below then fail.
    if (stored < kReceiveBufferSize - 1) data[stored++] = static_cast<char>(byte);
  }
  // A frame cut off before ETX, or shorter than the body check's minimum, is rejected and later
  // NAKed.
  if (!closed || stored < 11) return Reception::kRejected;

  std::string_view body;
  if (protocol::CheckFrameBody(std::string_view(data, stored), &body, 11, protocol::ChecksumDigits::kValueOnly) !=
      protocol::FrameCheck::kOk)
    return Reception::kRejected;

  int fields[3];
  if (!protocol::ParseStatusFields(body, fields)) return Reception::kRejected;

  *status = fields[0];
  // Without the closing "/" of the last field.
  const std::size_t end = body.size() - 1;
  // Body "00/00/00/ABC/" has size 13, end 12, and gives "ABC"; body "00/00/00/" gives empty text.
  text->assign(end > 9 ? body.substr(9, end - 9) : std::string_view{});
  return Reception::kAccepted;
}

}  // namespace

ResultCode SerialExchange(int16_t port, std::string_view command, char *reply, std::size_t reply_size) {
  const LinkTiming &t = State().timing;
  // Built once and reused for every resend and every pass.
  const std::string frame = protocol::BuildFrame(command);
  for (int pass = 1;; ++pass) {
    switch (Enquire(port)) {
      case Enquiry::kRefused:
        ComNote(port, "serial: enquiry refused (CAN); giving up");
        return result::kEnquiryRefused;
      case Enquiry::kSilent:
        ComNote(port, "serial: enquiry not acknowledged; giving up");
        return result::kEnquiryNotAcknowledged;
      case Enquiry::kAcknowledged:
        break;
    }
    if (!SendCommandFrame(port, frame)) {
      ComNote(port, "serial: command not acknowledged; giving up");
      return result::kCommandNotAcknowledged;
    }

    bool accepted = false;
    int status = 0;
    // A rejected reply is NAKed and awaited again; a missing start ends the whole exchange at
    // once, without NAK.
    for (int attempt = 0; attempt < t.reply_attempts && !accepted; ++attempt) {
      std::string text;
      switch (ReceiveReply(port, &status, &text)) {
        case Reception::kNoStart:
          ComNote(port, "serial: no reply start; giving up");
          return result::kNoReplyStart;
        case Reception::kRejected:
          ComNote(port, "serial: reply rejected; NAK");
          ComWriteByte(port, kNak);
          break;
        case Reception::kAccepted:
          CopyReply(text, reply, reply_size);
          ComWriteByte(port, kAck);
          accepted = true;
          break;
      }
    }

    if (accepted) {
      // With busy_pass_limit 3, passes 1 and 2 are repeated and pass 3 returns kBusy.
      if (status == result::kBusy && pass < t.busy_pass_limit) {
        ComNote(port, "serial: device busy; asking again, pass " + std::to_string(pass + 1));
        platform::SleepMs(t.pass_sleep_ms);
        continue;
      }
      if (status == result::kBusy) ComNote(port, "serial: device still busy; giving up");
      // The device's own status goes back as the result, so 0 means success and a refusal reaches
      // the caller unchanged.
      return static_cast<ResultCode>(status);
    }
    // After reply_attempts rejections the whole pass, enquiry included, runs again until
    // failed_pass_limit.
    if (pass >= t.failed_pass_limit) {
      ComNote(port, "serial: no acceptable reply; giving up");
      return result::kNoAcceptableReply;
    }
    ComNote(port, "serial: no acceptable reply; sending again, pass " + std::to_string(pass + 1));
    platform::SleepMs(t.pass_sleep_ms);
  }
}

}  // namespace korvane::link
