/*
 * Serves the device's SDNP link on one non-blocking UDP socket driven by the poll loop. Service
 * drains datagrams and OnDatagram decodes each one and routes it by opcode. OnRequest runs a
 * command through the CommandRunner only when its frame sequence number is the one the sender's
 * session expects. Each sender address and port keeps a Session with its sync state and last REP,
 * so a repeated or NAKed number gets the kept reply instead of a second run. Fault settings can
 * drop outgoing datagrams, answer NAK or RST instead of running a command, or hold replies in
 * pending_ until the moment Deadline reports.
 */
#include "emulator/sdnp_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/sdnp_datagram.h"

namespace korvane::emu {

namespace sdnp = protocol::sdnp;

namespace {
// Hosts remembered at once; the one heard from longest ago makes room.
constexpr std::size_t kMaxSessions = 64;
}  // namespace

std::unique_ptr<SdnpServer> SdnpServer::Open(const std::string &address, uint16_t port, const ServerFaults *faults,
                                             CommandRunner run, std::string *error) {
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(port);
  // inet_pton takes only dotted IPv4 text, so a host name fails here, before any socket exists.
  if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) {
    if (error) *error = "not an IPv4 address: " + address;
    return nullptr;
  }
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) {
    if (error) *error = std::string("cannot create a UDP socket: ") + std::strerror(errno);
    return nullptr;
  }
  if (::bind(s, reinterpret_cast<const sockaddr *>(&bound), sizeof bound) != 0) {
    if (error) *error = "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(s);
    return nullptr;
  }
  // Reads the address back after bind so that port 0 becomes the port the system chose, which
  // bound_address then reports.
  socklen_t length = sizeof bound;
  ::getsockname(s, reinterpret_cast<sockaddr *>(&bound), &length);
  return std::unique_ptr<SdnpServer>(new SdnpServer(s, bound, faults, std::move(run)));
}

SdnpServer::SdnpServer(int socket, sockaddr_in bound, const ServerFaults *faults, CommandRunner run)
    : socket_(socket), bound_(bound), faults_(faults), run_(std::move(run)) {}

SdnpServer::~SdnpServer() {
  if (socket_ >= 0) ::close(socket_);
}

std::string SdnpServer::bound_address() const {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &bound_.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(bound_.sin_port));
}

void SdnpServer::AddFds(std::vector<pollfd> &fds) { fds.push_back(pollfd{socket_, POLLIN, 0}); }

std::optional<SteadyTime> SdnpServer::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  // The earliest due time among held replies; with none held, the loop waits only on the socket.
  return std::min_element(pending_.begin(), pending_.end(),
                          [](const Pending &a, const Pending &b) { return a.at < b.at; })
      ->at;
}

void SdnpServer::Service(const pollfd *fds, std::size_t count, SteadyTime now) {
  if (count > 0 && (fds[0].revents & POLLIN)) {
    // One byte more than a frame may have, so that an oversize datagram shows.
    char buffer[sdnp::kMaxFrame + 1];
    // Takes at most 64 datagrams per wake-up, and an EINTR retry counts as one of them. The loop
    // also ends when recvfrom fails, which on this non-blocking socket includes an empty queue;
    // the rest wait for the next poll.
    for (int i = 0; i < 64; ++i) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(socket_, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      // With MSG_TRUNC n is the datagram's real size: too large to be a frame.
      if (static_cast<std::size_t>(n) > sizeof buffer) continue;
      OnDatagram(std::string_view(buffer, static_cast<std::size_t>(n)), from, now);
    }
  }
  // Held-back replies whose time has come, in the order they are due.
  std::stable_sort(pending_.begin(), pending_.end(), [](const Pending &a, const Pending &b) { return a.at < b.at; });
  std::size_t sent = 0;
  // The stable sort keeps replies that are due at the same moment in the order they were queued,
  // and this loop stops at the first reply not yet due.
  while (sent < pending_.size() && pending_[sent].at <= now) {
    SendNow(pending_[sent].datagram, pending_[sent].to);
    ++sent;
  }
  // Only the sent prefix is removed; later replies stay and set the next Deadline.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
}

SdnpServer::Session &SdnpServer::SessionOf(const sockaddr_in &from, SteadyTime now) {
  const HostKey key{from.sin_addr.s_addr, from.sin_port};
  auto found = sessions_.find(key);
  if (found == sessions_.end()) {
    // With 64 hosts known, a new host evicts the session heard from longest ago, losing its
    // sequence and kept reply. That host's next REQ then gets RST until it sends SYN again.
    if (sessions_.size() >= kMaxSessions) {
      sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(), [](const auto &a, const auto &b) {
        return a.second.last_heard < b.second.last_heard;
      }));
    }
    found = sessions_.emplace(key, Session{}).first;
  }
  found->second.last_heard = now;
  return found->second;
}

void SdnpServer::OnDatagram(std::string_view datagram, const sockaddr_in &from, SteadyTime now) {
  sdnp::Frame frame;
  if (sdnp::DecodeFrame(datagram, sdnp::kHostId, &frame) != sdnp::DecodeError::kNone) return;
  if (frame.opcode == sdnp::kQry) {
    // A presence check needs no session.
    Send(frame.fsn, sdnp::kAct, from);
    return;
  }
  // Every opcode except QRY creates or refreshes the sender's session, even one the switch
  // ignores.
  Session &session = SessionOf(from, now);
  switch (frame.opcode) {
    case sdnp::kSyn:
      // A new sequence: the next command comes with the following number.
      session.synced = true;
      // The cast wraps, so a SYN numbered 65535 makes 0 the next expected number.
      session.expected_fsn = static_cast<uint16_t>(frame.fsn + 1);
      session.have_reply = false;
      Send(frame.fsn, sdnp::kAck, from);
      return;
    case sdnp::kReq:
      // A bad data checksum gets NAK and leaves the session untouched, so the host can resend
      // under the same number.
      if (!sdnp::DataChecksumOk(frame)) {
        Send(frame.fsn, sdnp::kNak, from);
        return;
      }
      OnRequest(session, frame.fsn, frame.data, from, now);
      return;
    case sdnp::kNak:
      // The host did not get our reply intact: the same reply again.
      if (session.have_reply && frame.fsn == session.reply_fsn) SendNow(session.reply, from);
      return;
    default:
      return;
  }
}

void SdnpServer::OnRequest(Session &session, uint16_t fsn, std::string_view command, const sockaddr_in &from,
                           SteadyTime now) {
  if (session.have_reply && fsn == session.reply_fsn) {
    // Our reply was lost on the way: never run a command twice (a second
    // signature, a second closure), send what it gave the first time.
    SendNow(session.reply, from);
    return;
  }
  // Any other number, or no SYN since the last reset, drops sync and the kept reply; RST tells the
  // host to start over with SYN.
  if (!session.synced || fsn != session.expected_fsn) {
    session.synced = false;
    session.have_reply = false;
    Send(fsn, sdnp::kRst, from);
    return;
  }
  // Both fault counters are consulted on every in-sequence request before either is acted on; when
  // both fire, NAK wins and the command is not run.
  const bool nak = nak_counter_.Next(faults_->nak_every);
  const bool rst = rst_counter_.Next(faults_->rst_every);
  if (nak) {
    Send(fsn, sdnp::kNak, from);
    return;
  }
  if (rst) {
    session.synced = false;
    session.have_reply = false;
    Send(fsn, sdnp::kRst, from);
    return;
  }
  const std::string reply_data = run_(command);
  // The REP is built once and kept, so resends after a lost reply or a host NAK are the same
  // datagram byte for byte.
  session.reply = sdnp::BuildFrame(sdnp::kDeviceId, fsn, sdnp::kRep, 0, reply_data);
  session.reply_fsn = fsn;
  session.have_reply = true;
  // expected_fsn moves on only after a command ran; after a NAK fault it is unchanged, so the
  // host's retry with the same number runs.
  session.expected_fsn = static_cast<uint16_t>(fsn + 1);
  // With latency 250 ms, a reply made at time t is queued as due at t + 250 ms. A host asking
  // again meanwhile gets the kept copy at once.
  const auto delay = std::chrono::milliseconds(faults_->latency_ms);
  if (delay.count() > 0) {
    pending_.push_back(Pending{now + delay, session.reply, from});
  } else {
    SendNow(session.reply, from);
  }
}

void SdnpServer::Send(uint16_t fsn, uint8_t opcode, const sockaddr_in &to) {
  SendNow(sdnp::BuildFrame(sdnp::kDeviceId, fsn, opcode, 0, {}), to);
}

void SdnpServer::SendNow(const std::string &datagram, const sockaddr_in &to) {
  // The drop fault applies to every outgoing datagram, including resends of a kept reply and
  // replies released from pending_.
  if (drop_counter_.Next(faults_->drop_every)) return;
  // A full send buffer loses the datagram, as the network would.
  ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

}  // namespace korvane::emu
