/*
 * Builds and runs the emulator. It makes a clock and a device model from the state file and wraps
 * the model in Device, so that every changing command is journalled before it is answered. It then
 * opens the SDNP, control and serial servers as PollClients, prints the ready line and loops on
 * ppoll. Each round rebuilds the pollfd array with the signal descriptor first, records each
 * client's slice in ranges, waits until the earliest client deadline and hands each client back
 * its own slice. SIGUSR1 clears all faults, SIGINT or SIGTERM end the loop, and the state is
 * compacted on exit if it changed.
 */
#include "emulator/emulator.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "emulator/control.h"
#include "emulator/model/device_model.h"
#include "emulator/model/device_store.h"
#include "emulator/model/state_store.h"
#include "emulator/sdnp_server.h"
#include "emulator/serial_server.h"

namespace korvane::emu {
namespace {

// The symlink at --link, removed at exit only while it still points at our line.
class LinkPath {
 public:
  LinkPath(std::string path, std::string target) : path_(std::move(path)), target_(std::move(target)) {}
  ~LinkPath() {
    std::error_code ec;
    // The link is removed only when reading it succeeded and it still names our target, so a link
    // that someone replaced is left alone.
    if (std::filesystem::read_symlink(path_, ec) == target_ && !ec) std::filesystem::remove(path_, ec);
  }
  LinkPath(const LinkPath &) = delete;
  LinkPath &operator=(const LinkPath &) = delete;

  // Replaces an old symlink there, never a real file.
  static std::unique_ptr<LinkPath> Make(const std::string &path, const std::string &target, std::string *error) {
    struct stat info {};
    // lstat rather than stat, so an existing symlink is seen as the link itself and a dangling one
    // is still found.
    if (::lstat(path.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) {
        *error = "cannot make the link " + path + ": something else is there";
        return nullptr;
      }
      ::unlink(path.c_str());
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) {
      *error = "cannot make the link " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<LinkPath>(path, target);
  }

 private:
  std::string path_;
  std::string target_;
};

// Signals arrive as readable data in the poll loop instead of interrupting it.
class SignalChannel {
 public:
  SignalChannel() {
    sigemptyset(&mask_);
    sigaddset(&mask_, SIGINT);
    sigaddset(&mask_, SIGTERM);
    sigaddset(&mask_, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &mask_, &old_mask_);
    fd_ = ::signalfd(-1, &mask_, SFD_NONBLOCK | SFD_CLOEXEC);
  }
  ~SignalChannel() {
    if (fd_ >= 0) ::close(fd_);
    ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SignalChannel(const SignalChannel &) = delete;
  SignalChannel &operator=(const SignalChannel &) = delete;

  int fd() const { return fd_; }
  // The next pending signal number, or 0.
  int Next() {
    signalfd_siginfo info{};
    // A short or failed read, including EAGAIN once the queue is empty, returns 0 and ends the
    // caller's drain loop.
    if (::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
  }

 private:
  sigset_t mask_{};
  sigset_t old_mask_{};
  int fd_ = -1;
};

// The model and its memory on disk. A change is journalled and flushed before
// the device answers; one that cannot be saved is forgotten and refused, as a
// real device refuses what its memory did not take.
class Device {
 public:
  Device(std::unique_ptr<DeviceModel> model, std::shared_ptr<Clock> clock, std::string state_path, std::FILE *err)
      : model_(std::move(model)), clock_(std::move(clock)), state_path_(std::move(state_path)), journal_(state_path_),
        err_(err), compacted_(model_->revision()) {}

  // Without a state path, the model simply answers. Otherwise the revisions before and after
  // Handle tell whether the command changed anything. Only a change is appended to the journal. A
  // failed append rolls the model back to the disk state and answers kHardwareFault instead of the
  // reply. For example, a query leaves the revision unchanged and is returned without touching the
  // disk.
  std::string Run(std::string_view command) {
    if (state_path_.empty()) return model_->Handle(command);
    // Set by Forget when even the disk state cannot be read back; from then on every command is
    // refused.
    if (memory_failed_) return model_->Refuse(kHardwareFault);
    const std::time_t host_now = clock_->Now();
    const std::uint64_t before = model_->revision();
    std::string reply = model_->Handle(command);
    if (model_->revision() == before) return reply;
    std::string problem;
    if (!journal_.Append(host_now, command, &problem)) {
      std::fprintf(err_, "korvane-emu: %s; the command is refused\n", problem.c_str());
      Forget();
      return model_->Refuse(kHardwareFault);
    }
    // Past kCompactAt bytes of journal a snapshot is written; if that fails, Run still returns the
    // reply and the journal keeps the change.
    if (journal_.size() > kCompactAt) Compact();
    return reply;
  }

  // Writes the whole state as the new snapshot (at start, when the journal is
  // large, at the end). False when the state is not on disk.
  bool Compact() {
    if (state_path_.empty()) return true;
    std::string problem;
    if (!journal_.Compact(model_->state(), &problem)) {
      // The journal still holds every change since the last snapshot.
      std::fprintf(err_, "korvane-emu: cannot save the device state: %s\n", problem.c_str());
      return false;
    }
    // Recorded so that ChangedSinceCompact can skip the final save when nothing changed after this
    // snapshot.
    compacted_ = model_->revision();
    return true;
  }
  bool ChangedSinceCompact() const { return model_->revision() != compacted_; }

  DeviceModel &model() { return *model_; }

 private:
  // 4 << 20 is 4194304, compared against journal_.size().
  static constexpr off_t kCompactAt = 4 << 20;

  // Back to what the disk holds.
  void Forget() {
    // Reloads from state_path_, so the model loses the change that the journal did not take.
    LoadStateResult stored = LoadDevice(model_->config(), state_path_);
    if (!stored.ok()) {
      std::fprintf(err_, "korvane-emu: cannot read the device state back: %s; every command is refused\n",
                   stored.error.c_str());
      memory_failed_ = true;
      return;
    }
    model_->Restore(std::move(stored.state));
  }

  std::unique_ptr<DeviceModel> model_;
  std::shared_ptr<Clock> clock_;
  std::string state_path_;
  StateJournal journal_;
  std::FILE *err_;
  std::uint64_t compacted_;
  bool memory_failed_ = false;
};

// An empty optional means no deadline and never wins: Earliest(nullopt, t) is t, and two empties
// stay empty, which later lets ppoll wait without a timeout.
std::optional<SteadyTime> Earliest(std::optional<SteadyTime> a, std::optional<SteadyTime> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

int RunEmulator(const EmulatorOptions &options, std::FILE *out, std::FILE *err) {
  auto fail = [&](const std::string &message) {
    std::fprintf(err, "korvane-emu: %s\n", message.c_str());
    return 1;
  };
  // Without serial and without UDP nothing could reach the device, and the ready line would have
  // no sdnp address to print.
  if (options.no_serial && options.udp_address.empty()) return fail("with --no-serial, --udp is needed");

  DeviceConfig config;
  if (!options.serial_number.empty()) config.serial = options.serial_number;
  std::shared_ptr<Clock> clock;
  if (options.fixed_clock.empty()) {
    clock = std::make_shared<HostClock>();
  } else {
    const auto when = ParseClockText(options.fixed_clock);
    if (!when) return fail("--fixed-clock wants \"YYYY-MM-DD HH:MM:SS\", not \"" + options.fixed_clock + "\"");
    clock = std::make_shared<FixedClock>(*when);
  }

  std::unique_ptr<DeviceModel> model;
  LoadStateResult loaded;
  if (!options.state_path.empty()) {
    // What a device killed while saving left behind.
    ::unlink(SavingPath(options.state_path).c_str());
    loaded = LoadDevice(config, options.state_path);
  }
  // Three cases: a loaded state is resumed; no state path or a missing file starts a fresh device;
  // any other load outcome stops the program.
  if (!options.state_path.empty() && loaded.ok()) {
    model = std::make_unique<DeviceModel>(config, clock, std::move(loaded.state));
  } else if (options.state_path.empty() || loaded.outcome == LoadStateResult::Outcome::kMissing) {
    model = std::make_unique<DeviceModel>(config, clock);
  } else {
    // Fiscal data is never thrown away silently: a person has to look.
    return fail("cannot start from the device state: " + loaded.error);
  }
  // A write past a file size limit fails with an error instead of ending the device.
  ::signal(SIGXFSZ, SIG_IGN);
  Device device(std::move(model), clock, options.state_path, err);
  if (options.cmos_reset) device.model().ResetWorkingMemory();
  // The journal always starts from a snapshot of this run.
  if (!device.Compact()) return fail("cannot save the device state to " + options.state_path);

  ServerFaults faults = options.faults;
  ModelFaults &model_faults = device.model().faults();
  model_faults.busy_next = options.busy;
  model_faults.refuse_next = options.refuse_count;
  model_faults.refuse_code = options.refuse_code;
  model_faults.paper_out = options.paper_out;
  // The callbacks write through the reference model_faults into device's model, so they stay valid
  // only while device lives; device outlives every call made from the loop.
  const FaultTargets targets{
      &faults,
      [&](int count) { model_faults.busy_next = count; },
      [&](int count, int code) {
        model_faults.refuse_next = count;
        model_faults.refuse_code = code;
      },
      [&](bool on) { model_faults.paper_out = on; },
      [&] { model_faults = ModelFaults{}; },
  };
  // SIGUSR1 goes through the same "clear" line as the control socket, resetting ServerFaults and
  // the model's faults.
  auto clear_all = [&] { ApplyControlLine("clear", targets); };
  const CommandRunner run = [&](std::string_view command) { return device.Run(command); };

  ::signal(SIGPIPE, SIG_IGN);
  SignalChannel signals;
  if (signals.fd() < 0) return fail(std::string("cannot watch signals: ") + std::strerror(errno));

  // Clients are serviced in the order they are pushed: SDNP, then control, then serial.
  std::vector<PollClient *> clients;
  std::string error;
  std::unique_ptr<SdnpServer> sdnp;
  if (!options.udp_address.empty()) {
    sdnp = SdnpServer::Open(options.udp_address, options.udp_port, &faults, run, &error);
    if (!sdnp) return fail(error);
    clients.push_back(sdnp.get());
  }
  std::unique_ptr<ControlServer> control;
  if (!options.control_path.empty()) {
    control = ControlServer::Open(
        options.control_path, [&](std::string_view line) { return ApplyControlLine(line, targets); }, &error);
    if (!control) return fail(error);
    clients.push_back(control.get());
  }
  std::unique_ptr<SerialServer> serial;
  std::unique_ptr<LinkPath> link;
  if (!options.no_serial) {
    serial = SerialServer::Open(&faults, run, options.baud, &error);
    if (!serial) return fail(error);
    clients.push_back(serial.get());
    if (!options.link_path.empty()) {
      link = LinkPath::Make(options.link_path, serial->slave_path(), &error);
      if (!link) return fail(error);
    }
  }

  // Everything is listening: now the caller may start talking.
  std::fprintf(out, "%s\n", serial ? serial->slave_path().c_str() : sdnp->bound_address().c_str());
  // Flushed so that a parent reading a pipe sees the ready line now, not when the buffer fills.
  std::fflush(out);

  std::vector<pollfd> fds;
  // ranges[i] holds the first index and the count of client i's entries in fds, rebuilt every
  // round because clients add and drop descriptors.
  std::vector<std::pair<std::size_t, std::size_t>> ranges(clients.size());
  bool stop = false;
  while (!stop) {
    fds.clear();
    // The signal descriptor is always fds[0], so client slices start at index 1.
    fds.push_back(pollfd{signals.fd(), POLLIN, 0});
    std::optional<SteadyTime> deadline;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      ranges[i].first = fds.size();
      clients[i]->AddFds(fds);
      ranges[i].second = fds.size() - ranges[i].first;
      deadline = Earliest(deadline, clients[i]->Deadline());
    }
    timespec timeout{};
    timespec *timeout_pointer = nullptr;
    if (deadline) {
      // A deadline already past gives a zero timeout, so ppoll only checks readiness; for example,
      // 1.5 s left becomes tv_sec 1 and tv_nsec 500000000.
      const auto left = std::max(std::chrono::nanoseconds(0), *deadline - SteadyClock::now());
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
      timeout_pointer = &timeout;
    }
    const int ready = ::ppoll(fds.data(), fds.size(), timeout_pointer, nullptr);
    if (ready < 0) {
      // An interrupted wait starts the round over and rebuilds fds.
      if (errno == EINTR) continue;
      return fail(std::string("poll failed: ") + std::strerror(errno));
    }
    const SteadyTime now = SteadyClock::now();
    if (fds[0].revents & POLLIN) {
      // Drains every queued signal. stop is read only at the top of the loop, so the clients are
      // still serviced in this round.
      for (int signal_number = signals.Next(); signal_number != 0; signal_number = signals.Next()) {
        if (signal_number == SIGUSR1) {
          clear_all();
        } else {
          stop = true;
        }
      }
    }
    // Called even when ppoll timed out with nothing ready, so that clients can act on their
    // deadlines.
    for (std::size_t i = 0; i < clients.size(); ++i) {
      clients[i]->Service(fds.data() + ranges[i].first, ranges[i].second, now);
    }
  }
  // A final snapshot, taken only when something changed after the last one; a failure is reported
  // by Compact, and the exit code stays 0.
  if (device.ChangedSinceCompact()) device.Compact();
  return 0;
}

}  // namespace korvane::emu
