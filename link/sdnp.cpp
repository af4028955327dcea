// The network link: SDNP over UDP. Every wait polls the socket with a bounded
// time-out and hands the caller's event loop one step per poll.
#include "link/sdnp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "link/reply_copy.h"
#include "link/sdnp_internal.h"
#include "platform/clock.h"
#include "protocol/status_fields.h"
#include "pump/message_pump.h"

namespace korvane::link {
namespace {

// With a caller's event loop to keep alive, no single poll waits longer than this.
constexpr uint32_t kPumpSliceMs = 10;
// The device's three status fields ("00/00/00/") in front of every reply.
constexpr std::size_t kStatusFieldsSize = 9;
constexpr const char *kAddressTooLong = "SDNP: address text too long; nothing sent";

// At most this many datagrams are taken off the socket before a REQ goes out:
// a peer that floods us must not keep the request from ever being sent.
constexpr int kDrainLimit = 256;

// The device protocol was built around a 15-bit generator; keep its range.
// Seeded once per process from the system's random source, so that two
// programs on one device never start with the same sequence numbers.
uint16_t RandomNumber() {
  static std::minstd_rand generator = [] {
    try {
      std::random_device source;
      return std::minstd_rand(source());
    } catch (...) {
      // No random source on this system: the moment is the best there is.
      return std::minstd_rand(platform::TickMs());
    }
  }();
  return static_cast<uint16_t>(generator() % 32768);
}

void SdnpLogValue(const char *format, unsigned value) {
  if (!State().sdnp.log_sink && !State().sdnp.trace) return;
  char text[80];
  std::snprintf(text, sizeof text, format, value);
  SdnpLog(text);
}

platform::UdpSocket *Socket() { return State().sdnp.socket.get(); }

// Every datagram sent or read goes to the wire trace, when one is open.
void Trace(void (platform::WireTrace::*record)(const uint8_t *, std::size_t), const uint8_t *bytes,
           std::size_t count) {
  if (platform::WireTrace *trace = State().sdnp.trace.get()) (trace->*record)(bytes, count);
}

// Blocks until a datagram may be waiting or the timer runs out, whichever is first.
void WaitForDatagram(const LinkTimer &timer) {
  const uint32_t elapsed = platform::TickMs() - timer.start;
  if (elapsed >= timer.duration) return;
  uint32_t left = timer.duration - elapsed;
  if (pump::HasMessagePump() && left > kPumpSliceMs) left = kPumpSliceMs;
  if (platform::UdpSocket *socket = Socket()) socket->WaitReadable(left);
}

// Whatever sits on the socket before a REQ was sent before it (a late answer
// to an earlier request, a stray datagram): it can never be this REQ's reply.
// It goes through the one receive path, which traces it, and is dropped.
ResultCode DrainSocket(SdnpPeer &peer) {
  for (int i = 0; i < kDrainLimit; ++i) {
    bool present = false;
    sdnp::Frame frame;
    if (const ResultCode r = SdnpReceive(peer, &present, &frame); r != result::kSuccess) return r;
    if (!present) return result::kSuccess;
    SdnpLog("SDNP: discarded, queued before the request");
  }
  return result::kSuccess;
}

// One poll of a wait: the caller's event step, then the socket. Between
// datagrams it blocks on the socket instead of asking again at once.
ResultCode Poll(SdnpPeer &peer, const LinkTimer &timer, bool *present, sdnp::Frame *frame) {
  pump::PumpOneMessage();
  if (const ResultCode r = SdnpReceive(peer, present, frame); r != result::kSuccess) return r;
  if (!*present) WaitForDatagram(timer);
  return result::kSuccess;
}

// The reply's text is what follows the status fields.
std::string_view ReplyText(std::string_view data) {
  if (data.size() > kStatusFieldsSize) data.remove_prefix(kStatusFieldsSize);
  return data;
}

}  // namespace

void TimerStart(LinkTimer &timer, uint32_t ms) {
  timer.start = platform::TickMs();
  timer.duration = ms;
}

bool TimerExpired(LinkTimer &timer) {
  if (static_cast<uint32_t>(platform::TickMs() - timer.start) < timer.duration) return false;
  timer = LinkTimer{};
  return true;
}

void SdnpLog(const char *text) {
  if (platform::WireTrace *trace = State().sdnp.trace.get()) trace->Note(text);
  if (void (*sink)(const char *) = State().sdnp.log_sink) sink(text);
}

ResultCode SdnpInit() {
  SdnpState &s = State().sdnp;
  if (s.initialised) {
    SdnpLog("SDNP: already initialized");
    return result::kSuccess;
  }
  // Opened first, so that a socket that cannot be had is on the record too.
  if (!s.trace) s.trace = platform::WireTrace::FromEnvironment("sdnp");
  if (!platform::StartNetworking()) {
    SdnpLog("SDNP: winsock init failed: ");
    SdnpClose();
    return result::kSdnpSocketFailure;
  }
  platform::UdpOpenError error = platform::UdpOpenError::kNone;
  s.socket = platform::OpenUdpSocket(0, 0, &error);
  if (!s.socket) {
    if (error == platform::UdpOpenError::kCreate) SdnpLog("SDNP: failed opening TX socket");
    SdnpClose();
    return result::kSdnpSocketFailure;
  }
  s.initialised = true;
  if (s.trace) s.trace->Note("local port " + std::to_string(s.socket->LocalPort()));
  return result::kSuccess;
}

void SdnpClose() {
  SdnpState &s = State().sdnp;
  s.socket.reset();
  s.trace.reset();
  s.initialised = false;
}

ResultCode SdnpOpen(SdnpPeer &peer, uint32_t address, bool query) {
  if (!State().sdnp.initialised) {
    if (const ResultCode r = SdnpInit(); r != result::kSuccess) return r;
  }
  peer.peer_address = address;
  peer.peer_port = State().timing.sdnp_port;
  if (query) {
    if (const ResultCode r = SdnpQuery(peer); r != result::kSuccess) return r;
  }
  peer.synced = 0;
  return result::kSuccess;
}

ResultCode SdnpSend(SdnpPeer &peer, uint8_t opcode, uint8_t flags, uint16_t fsn, uint16_t length) {
  if (length > sdnp::kMaxData) {
    SdnpLog("SDNP: send failed");
    return result::kSdnpSocketFailure;
  }
  const std::string_view data(reinterpret_cast<const char *>(peer.transmit.data()) + sdnp::kHeaderSize, length);
  const std::string frame = sdnp::BuildFrame(sdnp::kHostId, fsn, opcode, flags, data);
  std::memcpy(peer.transmit.data(), frame.data(), sdnp::kHeaderSize);
  platform::UdpSocket *socket = Socket();
  // A peer never opened has address 0.0.0.0, which Winsock refuses to send
  // to; POSIX would deliver it to this host instead.
  const bool addressed = peer.peer_address != 0;
  const long sent =
      socket && addressed
          ? socket->SendTo(peer.peer_address, peer.peer_port, peer.transmit.data(), frame.size())
          : -1;
  if (sent > 0) Trace(&platform::WireTrace::Sent, peer.transmit.data(), static_cast<std::size_t>(sent));
  if (sent < 0 || static_cast<std::size_t>(sent) != frame.size()) {
    SdnpLog("SDNP: send failed");
    return result::kSdnpSocketFailure;
  }
  return result::kSuccess;
}

ResultCode SdnpReceive(SdnpPeer &peer, bool *frame_present, sdnp::Frame *frame) {
  *frame_present = false;
  for (;;) {
    platform::UdpSocket *socket = Socket();
    bool waiting = false;
    std::size_t pending = 0;
    if (!socket || !socket->Pending(&waiting, &pending)) {
      SdnpLog("SDNP: ioctl failed");
      return result::kSdnpSocketFailure;
    }
    if (!waiting) return result::kSuccess;

    // A datagram that cannot be a frame is taken off the socket and dropped.
    // A failing read here would leave it at the head for ever, so it ends the wait.
    if (pending < sdnp::kHeaderSize || pending > sdnp::kMaxFrame) {
      const bool small = pending < sdnp::kHeaderSize;
      const long dropped = socket->ReceiveFrom(peer.receive.data(), small ? peer.receive.size() : 1, nullptr);
      if (dropped < 0) {
        SdnpLog("SDNP: receive failed");
        return result::kSdnpSocketFailure;
      }
      Trace(&platform::WireTrace::Received, peer.receive.data(), static_cast<std::size_t>(dropped));
      SdnpLog(small ? "SDNP: discarded, frame too small " : "SDNP: discarded, frame size invalid ");
      continue;
    }

    platform::Ipv4 sender = 0;
    uint16_t sender_port = 0;
    const long got = socket->ReceiveFrom(peer.receive.data(), pending, &sender, &sender_port);
    if (got < 0) {
      SdnpLog("SDNP: receive failed");
      return result::kSdnpSocketFailure;
    }
    peer.received = static_cast<std::size_t>(got);
    Trace(&platform::WireTrace::Received, peer.receive.data(), peer.received);
    if (peer.peer_address != platform::kAnyIpv4 && peer.peer_address != sender) {
      SdnpLog("SDNP: discarded; ip mismatch");
      continue;
    }
    // Another program on the device's host is not the device.
    if (peer.peer_address != platform::kAnyIpv4 && peer.peer_port != sender_port) {
      SdnpLog("SDNP: discarded; port mismatch");
      continue;
    }
    const std::string_view datagram(reinterpret_cast<const char *>(peer.receive.data()), peer.received);
    switch (sdnp::DecodeFrame(datagram, sdnp::kDeviceId, frame)) {
      case sdnp::DecodeError::kNone:
        *frame_present = true;
        return result::kSuccess;
      case sdnp::DecodeError::kTooSmall:
        SdnpLog("SDNP: discarded, frame too small ");
        break;
      case sdnp::DecodeError::kTooLarge:
        SdnpLog("SDNP: discarded, frame size invalid ");
        break;
      case sdnp::DecodeError::kHeaderChecksum:
        SdnpLogValue("SDNP: checksum 0x%04X bad ", static_cast<unsigned>(peer.receive[10] | (peer.receive[11] << 8)));
        break;
      case sdnp::DecodeError::kLength:
        SdnpLog("SDNP: bad data length ");
        break;
      case sdnp::DecodeError::kId:
        SdnpLog("SDNP: invalid 'id' ");
        break;
    }
  }
}

ResultCode SdnpQuery(SdnpPeer &peer) {
  if (!State().sdnp.initialised) {
    if (const ResultCode r = SdnpInit(); r != result::kSuccess) return r;
  }
  const link::LinkTiming &timing = State().timing;
  const uint16_t query = RandomNumber();
  for (int attempt = 0; attempt < timing.sdnp_query_tries; ++attempt) {
    if (const ResultCode r = SdnpSend(peer, sdnp::kQry, 0, query, 0); r != result::kSuccess) return r;
    LinkTimer timer;
    TimerStart(timer, timing.sdnp_query_ms);
    while (!TimerExpired(timer)) {
      bool present = false;
      sdnp::Frame frame;
      if (const ResultCode r = Poll(peer, timer, &present, &frame); r != result::kSuccess) return r;
      if (!present) continue;
      if (frame.fsn != query) {
        SdnpLog("SDNP: discarded frame (fsn mismatch)");
      } else if (frame.opcode != sdnp::kAct) {
        SdnpLog("SDNP: discarded frame (waiting ACT)");
      } else {
        return result::kSuccess;
      }
    }
    SdnpLog("SDNP: query timeout");
  }
  SdnpLog("SDNP: query failed");
  return result::kSdnpNoAnswer;
}

ResultCode SdnpSync(SdnpPeer &peer) {
  const link::LinkTiming &timing = State().timing;
  peer.sequence = peer.sequence == 0 ? RandomNumber() : static_cast<uint16_t>(peer.sequence + 8);
  for (int attempt = 0; attempt < timing.sdnp_sync_tries; ++attempt) {
    if (const ResultCode r = SdnpSend(peer, sdnp::kSyn, 0, peer.sequence, 0); r != result::kSuccess) return r;
    LinkTimer timer;
    TimerStart(timer, timing.sdnp_sync_ms);
    while (!TimerExpired(timer)) {
      bool present = false;
      sdnp::Frame frame;
      if (const ResultCode r = Poll(peer, timer, &present, &frame); r != result::kSuccess) return r;
      if (!present) continue;
      if (frame.fsn != peer.sequence) {
        SdnpLog("SDNP: sync response ignored (seq.no)");
      } else if (frame.opcode != sdnp::kAck) {
        SdnpLog("SDNP: sync response ignored (opcode)");
      } else {
        ++peer.sequence;
        peer.synced = 1;
        TimerStart(peer.link_timer, timing.sdnp_link_idle_ms);
        return result::kSuccess;
      }
    }
    SdnpLog("SDNP: sync timeout");
  }
  SdnpLog("SDNP: sync failed");
  return result::kSdnpNoAnswer;
}

ResultCode SdnpRequest(SdnpPeer &peer, std::string_view command, char *reply, std::size_t reply_size,
                       int *device_status) {
  if (reply && reply_size) reply[0] = '\0';
  if (!State().sdnp.initialised) {
    if (const ResultCode r = SdnpInit(); r != result::kSuccess) return r;
  }
  if (command.size() > sdnp::kMaxData) return result::kCommandTooLong;
  const link::LinkTiming &timing = State().timing;
  std::memcpy(peer.transmit.data() + sdnp::kHeaderSize, command.data(), command.size());
  const auto length = static_cast<uint16_t>(command.size());

  enum class Step { kCycle, kSyncCheck, kSend };
  Step step = Step::kCycle;
  int timeouts = 0;
  int bounces = 0;  // NAKs and RSTs
  for (;;) {
    if (step == Step::kCycle) {
      if (timeouts >= timing.sdnp_request_cycles) {
        SdnpLog("SDNP: request failed");
        peer.synced = 0;
        return result::kSdnpNoAnswer;
      }
      step = Step::kSyncCheck;
    }
    if (step == Step::kSyncCheck) {
      if (!peer.synced || TimerExpired(peer.link_timer)) {
        if (const ResultCode r = SdnpSync(peer); r != result::kSuccess) return r;
      }
      step = Step::kSend;
    }

    if (const ResultCode r = DrainSocket(peer); r != result::kSuccess) return r;
    if (const ResultCode r = SdnpSend(peer, sdnp::kReq, 0, peer.sequence, length); r != result::kSuccess) return r;
    TimerStart(peer.link_timer, timing.sdnp_link_idle_ms);
    LinkTimer reply_timer;
    TimerStart(reply_timer, timing.sdnp_request_ms);

    step = Step::kCycle;
    while (step == Step::kCycle && !TimerExpired(reply_timer)) {
      bool present = false;
      sdnp::Frame frame;
      if (const ResultCode r = Poll(peer, reply_timer, &present, &frame); r != result::kSuccess) return r;
      if (!present) continue;
      if (frame.fsn != peer.sequence) {
        SdnpLog("SDNP: response ignored (seq.no)");
        continue;
      }
      if ((frame.opcode == sdnp::kRst || frame.opcode == sdnp::kNak) && ++bounces > timing.sdnp_request_bounces) {
        SdnpLog("SDNP: request turned back too often");
        SdnpLog("SDNP: request failed");
        peer.synced = 0;
        return result::kSdnpNoAnswer;
      }
      int fields[3];
      switch (frame.opcode) {
        case sdnp::kRst:
          peer.synced = 0;
          step = Step::kSyncCheck;
          break;
        case sdnp::kNak:
          SdnpLog("SDNP: request nak'ed; resending");
          step = Step::kSend;
          break;
        case sdnp::kRep:
          if (!sdnp::DataChecksumOk(frame)) {
            SdnpLog("SDNP: data checksum error");
            if (const ResultCode r = SdnpSend(peer, sdnp::kNak, 0, peer.sequence, 0); r != result::kSuccess) return r;
            break;
          }
          // A reply without the device's status would pass for a success that
          // nobody vouched for; the serial line refuses it too. Asked again.
          if (!protocol::ParseStatusFields(frame.data, fields)) {
            SdnpLog("SDNP: reply status fields invalid");
            if (const ResultCode r = SdnpSend(peer, sdnp::kNak, 0, peer.sequence, 0); r != result::kSuccess) return r;
            break;
          }
          CopyReply(ReplyText(frame.data), reply, reply_size);
          if (device_status) *device_status = fields[0];
          TimerStart(peer.link_timer, timing.sdnp_link_idle_ms);
          ++peer.sequence;
          return result::kSuccess;
        default:
          SdnpLog("SDNP: invalid response to request; restarting");
          break;
      }
    }
    if (step == Step::kCycle) {
      ++timeouts;
      SdnpLog("SDNP: request timeout");
    }
  }
}

// --- the connection layer's face ---

void SdnpOpenLink() {
  SdnpResetPeer();
  SdnpInit();
  // A text too long to be an address is never cut into one: the peer stays
  // unaddressed and every request is refused unsent.
  if (State().connection.peer_address_too_long) {
    SdnpLog(kAddressTooLong);
    return;
  }
  const uint32_t address = platform::ParseIpv4(State().connection.peer_address_text.c_str());
  SdnpOpen(State().sdnp.peer, address, true);
}

void SdnpCloseLink() { SdnpClose(); }

void SdnpResetPeer() { State().sdnp.peer = SdnpPeer{}; }

ResultCode SdnpExchange(std::string_view command, char *reply, std::size_t reply_size) {
  if (reply && reply_size) reply[0] = '\0';
  // Longer commands do not fit one frame; nothing is sent.
  if (command.size() > sdnp::kMaxData) return result::kCommandTooLong;
  if (State().connection.peer_address_too_long) {
    SdnpLog(kAddressTooLong);
    return result::kSdnpSocketFailure;
  }
  int device_status = 0;
  const ResultCode r = SdnpRequest(State().sdnp.peer, command, reply, reply_size, &device_status);
  if (r != result::kSuccess) return r;
  // The device's own refusal (busy, a block already open, no data to sign...)
  // must reach the caller as it does on the serial line, never as a success.
  return static_cast<ResultCode>(device_status);
}

}  // namespace korvane::link
