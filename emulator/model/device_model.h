// The virtual device's behaviour as a pure function: (state, command text) ->
// (new state, reply data). No I/O, no threads; the servers feed it commands
// and carry the replies, the state store persists its state.
//
// Choices of this device where the host leaves them open:
// - Every reply carries the flags below in its second field; the third is 00.
// - Field limits: header texts 32 bytes (no control bytes), display text 20,
//   numbers 12 digits, VAT rates 6 characters (0 to 100), receipt standard
//   fields 2, 8, 20, 1, 1, 1, 20, 20, 20, 20, 1, 20.
// - "T/" answers 12 for any date or time that is not a real moment of
//   2000-2099, or one before the newest fiscal memory record.
// - Setting up ("T/", "H/", "b/", "S/") and printing ("x/", "f/", "z/") are
//   refused with 16 while a block is open.
// - "x/0/0/" closes the day; the other forms (x/1/0/, x/2/0/, x/2/1/1/1/)
//   only print. A closure during recovery is refused with 33.
// - "r/" answers 21 for a record that does not exist, of any kind; its first
//   field is the kind. "R/<z>/" is: z, the day's signatures, date, time,
//   closure word, serial.
// - "A/" answers the report kind (01 for the last closure, 00 for the open
//   day while nothing is closed) and the report name: serial, YYMMDDHHMM and
//   Z number. "Q/" with no report running, or after its type-3 line, is 13.
// - "$/0/" is the last signature the device issued, even of a closed day;
//   "$/n/" is the n-th signature of the open day (its daily number).
// - "^/" answers the counters, the date and time of the cancel and a
//   signature word of 40 zeros.
// - A CMOS reset winds the counters back to the day's start; the day's
//   documents are then signed again with "{/1/", one block each, and the
//   recovery ends with the last of them.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/model/clock.h"
#include "emulator/model/device_state.h"

namespace korvane::emu {

// The device's status codes (first reply field).
enum Status : int {
  kOk = 0,
  kWrongFieldCount = 1,
  kFieldTooLong = 2,
  kFieldRange = 5,
  kBadRequest = 6,
  kBadPrintMode = 7,
  kClockInvalid = 12,
  kNoRecordsInPeriod = 13,
  kBusy = 14,
  kHeaderFull = 15,
  kBlockOpen = 16,
  kBlockNotOpen = 17,
  kBadData = 18,
  kClosureDue = 20,
  kZNotFound = 21,
  kZDamaged = 22,
  kDailyLimit = 24,
  kPaperEnd = 25,
  kHardwareFault = 28,
  kFiscalFull = 29,
  kNoData = 30,
  kNoSignature = 31,
  kRecoveryInProgress = 33,
  kNoRecoveryNeeded = 34,
};

// Bits of the second reply field, sent with every reply.
enum Flag : int {
  kFlagBlockOpen = 0x01,
  kFlagRecovery = 0x02,
  kFlagClosureDue = 0x08,  // the status flag "?/" reports: 24 hours since the last closure
};

struct DeviceConfig {
  std::string serial = "KRV0000001";
  std::string hmac_key = "korvane-virtual-device-key";
  std::string maker = "KORVANE";
  std::string model = "KRV-ES1";
  std::string version = "1.00";
  int header_capacity = 200;
  int cmos_capacity = 200;
  int technician_capacity = 200;
  int closure_capacity = 2000;
  int daily_limit = 100000;
  std::size_t max_block_bytes = 1 << 20;
  long long closure_interval_seconds = 24 * 3600;
};

// Model-level faults; the servers change them between commands.
struct ModelFaults {
  int busy_next = 0;         // answer 14 to the next N commands without running them
  int refuse_next = 0;       // answer refuse_code to the next N commands without running them
  int refuse_code = 0;
  bool paper_out = false;    // printing commands ("x/", "f/", "z/") answer 25
  std::set<int> damaged_closures;  // Z numbers whose records read back as damaged (22)
};

class DeviceModel {
 public:
  // A device fresh from the factory; its first day starts now.
  DeviceModel(DeviceConfig config, std::shared_ptr<Clock> clock);
  // A device with a stored state.
  DeviceModel(DeviceConfig config, std::shared_ptr<Clock> clock, DeviceState state);

  // command: the command text exactly as it arrived (e.g. "?/", "{/0/", "@/text/").
  // Returns the reply data: "SS/FF/00/" then the command's fields, each closed by "/".
  std::string Handle(std::string_view command);

  ModelFaults &faults() { return faults_; }
  const DeviceState &state() const { return state_; }
  const DeviceConfig &config() const { return config_; }
  // Goes up whenever the persistent state changes, so the caller knows when to save.
  std::uint64_t revision() const { return revision_; }

  // A CMOS reset: the working memory (open block, the day's signatures) is
  // lost, a CMOS fault is recorded and the recovery procedure starts.
  void ResetWorkingMemory();
  // A technician's visit, recorded in the fiscal memory (kind 2).
  void RecordTechnicianIntervention();

  std::time_t DeviceNow() const;

  // Back to a state read from disk: a change that could not be saved is forgotten.
  void Restore(DeviceState state);
  // A reply with this status and nothing done, e.g. when the change could not be saved.
  std::string Refuse(int status) const;

 private:
  struct Reply {
    int status = kOk;
    std::vector<std::string> fields;
  };
  struct Report {
    std::vector<std::string> lines;  // typed lines "T/text"
    std::size_t next = 0;
  };

  Reply Dispatch(char opcode, std::string_view body);
  std::string Render(const Reply &reply) const;
  int Flags() const;
  bool ClosureDue() const;
  int OpenDayZ() const { return state_.last_z() + 1; }
  std::time_t LastFiscalRecordTime() const;
  std::string Sign(std::string_view data) const;

  Reply Status() const;
  Reply Identity() const;
  Reply Information() const;
  Reply ReadClock() const;
  Reply SetClock(std::string_view body);
  Reply LastClosure() const;
  Reply Display(std::string_view body);
  Reply SetHeader(std::string_view body);
  Reply SetVatRates(std::string_view body);
  Reply SetReceiptStandard(std::string_view body);
  Reply PrintReport(std::string_view body);
  Reply CloseDay();
  Reply DateReport(std::string_view body) const;
  Reply ClosureRangeReport(std::string_view body) const;
  Reply Summary() const;
  Reply ReadRecord(std::string_view body) const;
  Reply ReadClosure(std::string_view body) const;
  Reply StartLineReport();
  Reply NextReportLine();
  Reply OpenBlock(std::string_view body);
  Reply PlainData(std::string_view body);
  Reply EncodedData(std::string_view body);
  Reply AddBlockData(std::string_view data);
  Reply CloseBlock();
  Reply ReadSignature(std::string_view body) const;
  Reply CancelBlock();

  DeviceConfig config_;
  std::shared_ptr<Clock> clock_;
  DeviceState state_;
  ModelFaults faults_;
  std::optional<Report> report_;
  std::uint64_t revision_ = 0;
};

}  // namespace korvane::emu
