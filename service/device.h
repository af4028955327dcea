// The one worker that owns the device: every library call of the service runs on its thread,
// one request after another, in the order they came.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "answer.h"
#include "journal.h"
#include "metrics.h"

namespace korvane::service {

struct DeviceChoice {
  int port = 1;        // serial port number the library opens
  std::string device;  // a path given to that port
  std::string net;     // the device's address for SDNP; serial when empty
};

using Clock = std::chrono::steady_clock;

class DeviceWorker {
 public:
  DeviceWorker(DeviceChoice choice, std::string archive_root, Journal &journal, Metrics &metrics);
  ~DeviceWorker();
  DeviceWorker(const DeviceWorker &) = delete;
  DeviceWorker &operator=(const DeviceWorker &) = delete;

  // Runs job on the worker. A job that cannot start before `start_by` is not run (503 with
  // Retry-After); the wait for its answer ends at `start_by` plus `run_limit`.
  Answer Submit(std::function<Answer()> job, Clock::time_point start_by, std::chrono::seconds run_limit);
  std::size_t QueueLength();

  // ---- jobs: call only from a submitted job ----
  Answer SignDocument(const std::string &key, const std::string &bytes);
  Answer CloseDay(const std::string &key);
  Answer Status();
  Answer FiscalMemory();
  // Settles every key whose close may have been sent by an earlier run. False while the
  // device cannot tell (the keys stay in doubt and are settled before any other signing).
  bool SettleInDoubt(Answer *problem);
  // The outcome of a key left in doubt: done (answer set) or not signed (run it again).
  bool SettleKey(const Entry &entry, Answer *answer);

  bool network() const { return !choice_.net.empty(); }
  const std::string &root() const { return root_; }

 private:
  struct Job {
    std::function<Answer()> run;
    Clock::time_point start_by;
    std::promise<Answer> done;
  };
  void Loop();
  bool EnsureLink(Answer *problem);
  uint16_t RefreshCounters();
  void Forget() { counters_known_ = false; }
  uint16_t Timed(const std::function<uint16_t()> &call);
  Answer SettleDocument(const Entry &entry, uint16_t close_code);
  Answer SettleClosure(const Entry &entry, uint16_t close_code);
  Answer Filed(const std::string &line, int64_t z);
  Answer Unmatched(const Entry &entry, const std::string &device_said);
  std::string ZFolder(int64_t z) const;

  DeviceChoice choice_;
  std::string root_;
  Journal &journal_;
  Metrics &metrics_;

  bool link_open_ = false;
  bool counters_known_ = false;
  int64_t total_ = 0;   // the device's total signature count
  int64_t open_z_ = 1;  // the open day's closure number

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korvane::service
