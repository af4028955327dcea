#include "emulator/serial_server.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/frame.h"

namespace korvane::emu {

using protocol::kAck;
using protocol::kCan;
using protocol::kEnq;
using protocol::kEtx;
using protocol::kNak;
using protocol::kStx;
using std::chrono::milliseconds;

namespace {

// Output that nobody reads is dropped beyond this, instead of growing for ever.
constexpr std::size_t kMaxQueued = 64 * 1024;

std::string Byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }

}  // namespace

std::unique_ptr<SerialServer> SerialServer::Open(const ServerFaults *faults, CommandRunner run, int baud,
                                                 std::string *error) {
  auto fail = [&](const char *what, int master, int slave) -> std::unique_ptr<SerialServer> {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
    return nullptr;
  };
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) return fail("cannot create a pseudo-terminal", -1, -1);
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return fail("cannot unlock the pseudo-terminal", master, -1);
  char name[256];
  if (::ptsname_r(master, name, sizeof name) != 0) return fail("cannot name the pseudo-terminal", master, -1);
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail("cannot open the pseudo-terminal slave", master, -1);
  termios tio{};
  if (::tcgetattr(slave, &tio) != 0) return fail("cannot read the line settings", master, slave);
  ::cfmakeraw(&tio);
  if (::tcsetattr(slave, TCSANOW, &tio) != 0) return fail("cannot make the line raw", master, slave);
  return std::unique_ptr<SerialServer>(new SerialServer(master, slave, name, faults, std::move(run), baud));
}

SerialServer::SerialServer(int master, int slave_keep, std::string slave_path, const ServerFaults *faults,
                           CommandRunner run, int baud)
    : master_(master), slave_keep_(slave_keep), slave_path_(std::move(slave_path)), faults_(faults),
      run_(std::move(run)) {
  // Ten bits a byte on the wire: start, eight data, stop.
  if (baud > 0) byte_time_ = std::chrono::nanoseconds(10'000'000'000LL / baud);
}

SerialServer::~SerialServer() {
  if (slave_keep_ >= 0) ::close(slave_keep_);
  if (master_ >= 0) ::close(master_);
}

void SerialServer::AddFds(std::vector<pollfd> &fds) {
  // A host that writes faster than the line carries waits, as on a real line.
  short events = in_.size() - in_offset_ < kMaxInBacklog ? POLLIN : 0;
  if (want_writable_) events |= POLLOUT;
  fds.push_back(pollfd{master_, events, 0});
}

void SerialServer::Service(const pollfd *fds, std::size_t count, SteadyTime now) {
  if (count > 0 && (fds[0].revents & POLLIN)) ReadInput(now);
  if (count > 0 && (fds[0].revents & POLLOUT)) want_writable_ = false;
  Deliver(now);
  Flush(now);
}

std::optional<SteadyTime> SerialServer::Deadline() const {
  std::optional<SteadyTime> input;
  if (in_offset_ < in_.size()) input = next_in_at_ + byte_time_;
  if (out_.empty() || want_writable_) return input;
  const SteadyTime output = head_started_ ? std::max(head_ready_at_, next_byte_at_) : SteadyTime::min();
  return input ? std::min(*input, output) : output;
}

void SerialServer::Deliver(SteadyTime now) {
  while (in_offset_ < in_.size() && next_in_at_ + byte_time_ <= now) {
    next_in_at_ += byte_time_;
    OnByte(static_cast<uint8_t>(in_[in_offset_++]));
  }
  if (in_offset_ == in_.size()) {
    in_.clear();
    in_offset_ = 0;
  }
}

void SerialServer::ReadInput(SteadyTime now) {
  uint8_t buffer[512];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (byte_time_.count() > 0) {
      // A quiet line starts carrying the first byte now.
      if (in_offset_ == in_.size() && next_in_at_ < now) next_in_at_ = now;
      in_.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(n));
      if (in_.size() - in_offset_ >= kMaxInBacklog) break;
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) OnByte(buffer[i]);
    // Answer what has arrived before reading on, so that pacing and pauses
    // start from the moment the byte came in.
    Flush(now);
  }
}

void SerialServer::OnByte(uint8_t byte) {
  if (byte == kEnq) {
    // An enquiry starts a new exchange whatever state the last one was left in.
    if (faults_->ignore_enq) return;
    receive_ = Receive::kIdle;
    body_.clear();
    out_.clear();
    out_bytes_ = 0;
    head_offset_ = 0;
    head_started_ = false;
    Queue(Byte(faults_->refuse_enquiry ? kCan : kAck));
    return;
  }
  switch (receive_) {
    case Receive::kIdle:
      if (byte == kStx) {
        body_.clear();
        receive_ = Receive::kFrame;
      }
      return;
    case Receive::kAwaitHostAck:
      if (byte == kAck) {
        receive_ = Receive::kIdle;
      } else if (byte == kNak) {
        if (++resends_ > kMaxResends) {
          receive_ = Receive::kIdle;
          return;
        }
        SendReply(milliseconds(0));
      } else if (byte == kStx) {
        // The host gave up on the reply and sent a new command.
        body_.clear();
        receive_ = Receive::kFrame;
      }
      return;
    case Receive::kFrame:
      if (byte == kStx) {
        body_.clear();
      } else if (byte == kEtx) {
        OnFrameEnd();
      } else if (body_.size() >= kMaxBody) {
        body_.clear();
        receive_ = Receive::kIdle;
      } else {
        body_.push_back(static_cast<char>(byte));
      }
      return;
  }
}

void SerialServer::OnFrameEnd() {
  receive_ = Receive::kIdle;
  std::string_view command;
  if (protocol::CheckFrameBody(body_, &command) != protocol::FrameCheck::kOk) {
    // A garbled command is refused at once so that the host sends it again
    // without sitting out its acknowledgement time-out.
    Queue(Byte(kNak));
    return;
  }
  if (faults_->no_ack) return;
  Queue(Byte(kAck));
  reply_frame_ = protocol::BuildFrame(run_(command));
  resends_ = 0;
  receive_ = Receive::kAwaitHostAck;
  SendReply(milliseconds(faults_->latency_ms));
}

void SerialServer::SendReply(milliseconds delay) {
  std::string frame = reply_frame_;
  if (corrupt_counter_.Next(faults_->corrupt_every) && frame.size() >= 3) {
    // Keep them digits, make them wrong: the host must see a checksum error,
    // not a malformed frame.
    char &units = frame[frame.size() - 2];
    units = static_cast<char>(units == '9' ? '0' : units + 1);
  }
  if (faults_->pause_in_frame_ms > 0 && frame.size() >= 2) {
    const std::size_t half = frame.size() / 2;
    Queue(frame.substr(0, half), delay);
    Queue(frame.substr(half), milliseconds(faults_->pause_in_frame_ms));
  } else {
    Queue(std::move(frame), delay);
  }
}

void SerialServer::Queue(std::string bytes, milliseconds delay) {
  if (out_bytes_ + bytes.size() > kMaxQueued) return;
  out_bytes_ += bytes.size();
  out_.push_back(Segment{std::move(bytes), delay});
}

void SerialServer::Flush(SteadyTime now) {
  while (!out_.empty() && !want_writable_) {
    Segment &head = out_.front();
    if (!head_started_) {
      head_started_ = true;
      head_ready_at_ = now + head.delay;
    }
    if (now < head_ready_at_) return;
    std::size_t allowed = head.bytes.size() - head_offset_;
    if (byte_time_.count() > 0) {
      // No credit is saved up while the line is quiet.
      if (next_byte_at_ + byte_time_ < now) next_byte_at_ = now;
      if (now < next_byte_at_) return;
      const auto due = static_cast<std::size_t>((now - next_byte_at_) / byte_time_) + 1;
      allowed = std::min(allowed, due);
    }
    const ssize_t n = ::write(master_, head.bytes.data() + head_offset_, allowed);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno == EAGAIN) {
        want_writable_ = true;
        return;
      }
      // The line is gone for good; what was queued cannot be delivered.
      out_.clear();
      out_bytes_ = 0;
      head_offset_ = 0;
      head_started_ = false;
      return;
    }
    head_offset_ += static_cast<std::size_t>(n);
    if (byte_time_.count() > 0) next_byte_at_ += byte_time_ * n;
    if (head_offset_ == head.bytes.size()) {
      out_bytes_ -= head.bytes.size();
      out_.pop_front();
      head_offset_ = 0;
      head_started_ = false;
    }
  }
}

}  // namespace korvane::emu
