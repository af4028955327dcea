// Win32 serial port: a COM device opened by CreateFileA, configured through a
// device-control block built from a mode text, and read with comm time-outs
// so that every wait blocks in the driver for at most its time-out.
#include "platform/serial_port.h"

#include <windows.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/wire_trace.h"

namespace korvane::platform {
namespace {

constexpr DWORD kQueueSize = 1024;

// Time-outs for a read that takes what is there and returns at once.
constexpr COMMTIMEOUTS kReadWhatIsThere{MAXDWORD, 0, 0, 0, 1000};

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort(HANDLE handle, std::unique_ptr<WireTrace> trace) : handle_(handle), trace_(std::move(trace)) {
    // Reads never block unless a wait asks them to, and a write to a stuck
    // line gives up after a second.
    SetTimeouts(kReadWhatIsThere);
  }
  ~Win32SerialPort() override {
    SetCommMask(handle_, 0);
    CloseHandle(handle_);
  }

  void Purge() override {
    // A synchronous write counts as done once WriteFile returns, so let the
    // written bytes leave and discard only what came in: clearing the output
    // queue could drop a final ACK the device has not taken yet.
    FlushFileBuffers(handle_);
    PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR);
    head_ = tail_ = 0;
  }

  std::size_t BytesWaiting() override { return (tail_ - head_) + DriverBytesWaiting(); }

  bool ReadByte(uint8_t *byte) override {
    if (head_ == tail_) {
      const std::size_t waiting = DriverBytesWaiting();
      if (waiting == 0 || !Fill(waiting, kReadWhatIsThere)) return false;
    }
    *byte = buffer_[head_++];
    return true;
  }

  void Write(const uint8_t *bytes, std::size_t count) override {
    if (trace_) trace_->Sent(bytes, count);
    std::size_t done = 0;
    while (done < count) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(count - done);
      if (!WriteFile(handle_, bytes + done, chunk, &written, nullptr) || written == 0) {
        // Lost; the exchange notices by its time-outs.
        ClearError();
        return;
      }
      done += written;
    }
  }

  void Note(const std::string &text) override {
    if (trace_) trace_->Note(text);
  }

  bool WaitForInput(uint32_t timeout_ms) override {
    if (tail_ > head_) return true;
    if (DriverBytesWaiting() > 0) return true;
    if (timeout_ms == 0) return false;
    // A one-byte read with only a total time-out returns as soon as a byte
    // arrives and blocks in the driver until then. (Event waits on the line
    // are not used: they are unreliable on some drivers and emulations.)
    const DWORD total = timeout_ms >= MAXDWORD ? MAXDWORD - 1 : timeout_ms;
    const uint32_t start = TickMs();
    if (Fill(1, COMMTIMEOUTS{0, 0, total, 0, 1000})) return true;
    // A line whose reads fail at once (gone, hung up) still takes the whole
    // time-out, as a silent one does, instead of being asked again at once.
    const uint32_t spent = TickMs() - start;
    if (spent < timeout_ms) SleepMs(timeout_ms - spent);
    return false;
  }

 private:
  std::size_t DriverBytesWaiting() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return 0;
    return status.cbInQue;
  }

  void ClearError() {
    DWORD errors = 0;
    ClearCommError(handle_, &errors, nullptr);
  }

  bool SetTimeouts(const COMMTIMEOUTS &wanted) {
    if (timeouts_valid_ && timeouts_.ReadIntervalTimeout == wanted.ReadIntervalTimeout &&
        timeouts_.ReadTotalTimeoutMultiplier == wanted.ReadTotalTimeoutMultiplier &&
        timeouts_.ReadTotalTimeoutConstant == wanted.ReadTotalTimeoutConstant)
      return true;
    COMMTIMEOUTS copy = wanted;
    timeouts_valid_ = SetCommTimeouts(handle_, &copy) != 0;
    if (timeouts_valid_) timeouts_ = wanted;
    return timeouts_valid_;
  }

  // Reads up to `want` bytes into the empty buffer under the given time-outs.
  bool Fill(std::size_t want, const COMMTIMEOUTS &timeouts) {
    if (!SetTimeouts(timeouts)) return false;
    const DWORD size = static_cast<DWORD>(want < sizeof buffer_ ? want : sizeof buffer_);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer_, size, &got, nullptr)) {
      ClearError();
      return false;
    }
    if (got == 0) return false;
    if (trace_) trace_->Received(buffer_, got);
    head_ = 0;
    tail_ = got;
    return true;
  }

  HANDLE handle_;
  std::unique_ptr<WireTrace> trace_;
  COMMTIMEOUTS timeouts_{};
  bool timeouts_valid_ = false;
  // Bytes already taken from the driver but not yet handed out.
  uint8_t buffer_[512];
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                           SerialOpenFailure *failure) {
  SerialOpenFailure ignored;
  SerialOpenFailure &why = failure ? *failure : ignored;
  why = SerialOpenFailure::kCannotOpen;
  if (path.empty()) return nullptr;

  // The control block comes from the mode text, before the port is opened.
  char mode[96];
  std::snprintf(mode, sizeof mode, "baud=%u parity=%c data=%d stop=%d", static_cast<unsigned>(settings.baud),
                settings.parity, settings.data_bits, settings.stop_bits);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const bool built = BuildCommDCBA(mode, &dcb) != 0;

  // Exclusive, synchronous.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;

  // DTR and RTS raised, no flow control of any kind, nothing stripped. Line
  // speed and framing stay as the mode text set them.
  dcb.DCBlength = sizeof dcb;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.XonLim = 0;
  dcb.XoffLim = 0;
  dcb.fNull = FALSE;
  // Not checked: a line without modem-control lines (a virtual port) refuses
  // part of it and still carries bytes.
  if (built) SetCommState(handle, &dcb);

  if (!built || !SetCommMask(handle, EV_RXCHAR)) {
    // Not left half set up: the next open starts afresh.
    CloseHandle(handle);
    why = SerialOpenFailure::kCannotConfigure;
    return nullptr;
  }
  SetupComm(handle, kQueueSize, kQueueSize);
  ClearCommBreak(handle);

  why = SerialOpenFailure::kNone;
  auto trace = WireTrace::FromEnvironment(path);
  return std::make_unique<Win32SerialPort>(handle, std::move(trace));
}

std::string DefaultSerialPath(int port) {
  char path[32];
  std::snprintf(path, sizeof path, "\\\\.\\COM%d", port);
  return path;
}

}  // namespace korvane::platform
