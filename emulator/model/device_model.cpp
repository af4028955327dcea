/*
 * Emulates the device's command protocol. Handle takes one command text "<opcode>/<fields>/" and
 * lets injected faults answer first. Dispatch then routes by opcode to a handler that validates
 * its fields and acts on state_, and Render wraps the result as status, flags and fields, each
 * followed by a slash. Handlers mostly check field count and length, then values, then device
 * state such as an open block, so a malformed command is refused before state is consulted. A
 * signature block is opened, filled with data and closed or cancelled. Each closure folds the
 * day's signatures into one word made by Sign. revision_ grows after a successful command whose
 * opcode Mutates lists, and in the outside-event methods when they change state.
 */
#include "emulator/model/device_model.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <utility>

#include "emulator/model/signer.h"
#include "protocol/base64.h"

namespace korvane::emu {

namespace {

// Longest texts the device keeps; longer fields are refused with 2.
constexpr std::size_t kNumberField = 12;
constexpr std::size_t kHeaderText = 32;
constexpr std::size_t kDisplayText = 20;
constexpr std::size_t kVatField = 6;
constexpr std::size_t kReportLine = 58;
// Per-field maximum lengths for the twelve receipt-standard fields, in field order. Expect first
// admits up to 20 for every field, and SetReceiptStandard then applies these.
constexpr std::size_t kReceiptLimits[12] = {2, 8, 20, 1, 1, 1, 20, 20, 20, 20, 1, 20};

// Splits "a/b/c/" into a, b, c. nullopt when the last field has no closing "/".
std::optional<std::vector<std::string_view>> SplitFields(std::string_view body) {
  // An empty body gives zero fields. "a//" gives "a" and an empty field.
  std::vector<std::string_view> fields;
  while (!body.empty()) {
    std::size_t slash = body.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    fields.push_back(body.substr(0, slash));
    body.remove_prefix(slash + 1);
  }
  return fields;
}

// Callers test status as a truth value, so any refusal code is non-zero. values is filled only
// when status stays kOk.
struct Fields {
  int status = kOk;
  std::vector<std::string_view> values;
};

// The fields of a command that takes one of the given field counts, none longer than max_length.
Fields Expect(std::string_view body, std::initializer_list<std::size_t> counts, std::size_t max_length) {
  Fields result;
  auto fields = SplitFields(body);
  // A missing final slash and a count not in the list both give kWrongFieldCount. For example,
  // counts {10, 12, 13} reject 11 fields.
  if (!fields || std::find(counts.begin(), counts.end(), fields->size()) == counts.end()) {
    result.status = kWrongFieldCount;
    return result;
  }
  for (std::string_view field : *fields) {
    // Lengths are checked only after the count passes, so a wrong count wins over a field that is
    // too long.
    if (field.size() > max_length) {
      result.status = kFieldTooLong;
      return result;
    }
  }
  result.values = std::move(*fields);
  return result;
}

// A decimal number with an optional minus sign; at most 12 digits, so it fits.
std::optional<long long> Number(std::string_view text) {
  // A lone "-" fails as empty, and "-0" yields 0. A plus sign is refused as a non-digit.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > kNumberField) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// A VAT rate: digits with at most one decimal point, 0 to 100.
bool VatRate(std::string_view text) {
  if (text.empty()) return false;
  int points = 0, digits = 0;
  double value = 0, scale = 0;
  for (char c : text) {
    // A comma counts as the decimal point too. "12.5" yields 12.5 and "100.0" passes, while
    // "100.01" fails and "." alone fails for lack of a digit.
    if (c == '.' || c == ',') {
      if (++points > 1) return false;
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (scale > 0) {
        scale /= 10;
        value += (c - '0') * scale;
      } else {
        value = value * 10 + (c - '0');
      }
    } else {
      return false;
    }
  }
  return digits > 0 && value <= 100;
}

// Texts the device prints and sends back later: no control bytes, which
// would break the reply frame (an ETX inside it) and the printout.
bool Printable(std::string_view text) {
  // Bytes 0x80 and above pass.
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string Decimal(long long value) { return std::to_string(value); }

std::string Padded(long long value, int width) {
  char text[32];
  // Zero-pads to the width without cutting wider values: 7 at width 4 is 0007, while 12345 stays
  // 12345.
  std::snprintf(text, sizeof text, "%0*lld", width, value);
  return text;
}

// DD-MM-20YY HH:MM, the way the printout shows a moment (no "/": it would split the line).
std::string PrintedMoment(std::time_t when) {
  // Built from the DDMMYY and HHMMSS texts, so 150324 with 083000 gives 15-03-2024 08:30; the
  // century is always printed as 20.
  std::string date = DeviceDate(when), time = DeviceTime(when);
  return date.substr(0, 2) + "-" + date.substr(2, 2) + "-20" + date.substr(4, 2) + " " + time.substr(0, 2) + ":" +
         time.substr(2, 2);
}

// YYMMDDHHMM, the way the archive names a moment.
std::string ArchiveMoment(std::time_t when) {
  std::string date = DeviceDate(when), time = DeviceTime(when);
  // For example, 150324 with 083000 gives 2403150830.
  return date.substr(4, 2) + date.substr(2, 2) + date.substr(0, 2) + time.substr(0, 4);
}

// Only success of these opcodes makes Handle increase revision_.
bool Mutates(char opcode) {
  switch (opcode) {
    case 'T': case '7': case 'H': case 'b': case 'S': case 'x':
    case '{': case '@': case '&': case '}': case '^':
      return true;
    default:
      return false;
  }
}

}  // namespace

// A new device starts its day at the current device time, so ClosureDue counts from construction.
DeviceModel::DeviceModel(DeviceConfig config, std::shared_ptr<Clock> clock)
    : config_(std::move(config)), clock_(std::move(clock)) {
  state_.day_start = DeviceNow();
}

// Resumes from saved state as it stands, including day_start and clock_offset.
DeviceModel::DeviceModel(DeviceConfig config, std::shared_ptr<Clock> clock, DeviceState state)
    : config_(std::move(config)), clock_(std::move(clock)), state_(std::move(state)) {}

std::time_t DeviceModel::DeviceNow() const {
  // Device time is the injected clock plus the offset stored by SetClock, so setting the device
  // time never changes the shared clock.
  return clock_->Now() + static_cast<std::time_t>(state_.clock_offset);
}

bool DeviceModel::ClosureDue() const {
  // With an interval of 86400 and day_start at 08:00, a closure becomes due at 08:00 the next day.
  // It stays due until CloseDay resets day_start.
  return DeviceNow() - state_.day_start >= config_.closure_interval_seconds;
}

int DeviceModel::Flags() const {
  int flags = 0;
  if (state_.block_open) flags |= kFlagBlockOpen;
  if (state_.recovery_pending > 0) flags |= kFlagRecovery;
  if (ClosureDue()) flags |= kFlagClosureDue;
  return flags;
}

std::string DeviceModel::Render(const Reply &reply) const {
  char envelope[16];
  // Status and flags are each cut to one byte and written as two hex digits, and the third field
  // is always 00. Status 3, flags 0x05 and fields a and b render as 03/05/00/a/b/.
  std::snprintf(envelope, sizeof envelope, "%02X/%02X/00/", reply.status & 0xFF, Flags() & 0xFF);
  std::string data = envelope;
  for (const std::string &field : reply.fields) {
    data += field;
    data += '/';
  }
  return data;
}

std::string DeviceModel::Handle(std::string_view command) {
  // Injected busy replies are used up before injected refusals. Both answer before the command is
  // parsed, so they leave state and revision_ alone.
  if (faults_.busy_next > 0) {
    --faults_.busy_next;
    return Render({kBusy, {}});
  }
  if (faults_.refuse_next > 0) {
    --faults_.refuse_next;
    return Render({faults_.refuse_code, {}});
  }
  // A command needs an opcode byte followed by "/". Dispatch receives the rest with that slash
  // removed.
  if (command.size() < 2 || command[1] != '/') return Render({kBadRequest, {}});
  char opcode = command[0];
  Reply reply = Dispatch(opcode, command.substr(2));
  if (reply.status == kOk && Mutates(opcode)) ++revision_;
  return Render(reply);
}

DeviceModel::Reply DeviceModel::Dispatch(char opcode, std::string_view body) {
  switch (opcode) {
    // Commands without arguments must have an empty body. Any field makes them fail with
    // kWrongFieldCount before the handler runs.
    case '?': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : Status();
    case 'a': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : Identity();
    case 'v': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : Information();
    case 't': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : ReadClock();
    case 'Z': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : LastClosure();
    case 'g': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : Summary();
    case 'A': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : StartLineReport();
    case 'Q': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : NextReportLine();
    case '}': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : CloseBlock();
    case '^': return Expect(body, {0}, 0).status ? Reply{kWrongFieldCount, {}} : CancelBlock();
    case 'T': return SetClock(body);
    case '7': return Display(body);
    case 'H': return SetHeader(body);
    case 'b': return SetVatRates(body);
    case 'S': return SetReceiptStandard(body);
    case 'x': return PrintReport(body);
    case 'f': return DateReport(body);
    case 'z': return ClosureRangeReport(body);
    case 'r': return ReadRecord(body);
    case 'R': return ReadClosure(body);
    case '{': return OpenBlock(body);
    case '@': return PlainData(body);
    case '&': return EncodedData(body);
    case '$': return ReadSignature(body);
    default: return {kBadRequest, {}};
  }
}

// ---- status, identity, clock, display

// The status query repeats the three status fields as its own reply fields:
// the host reads the flags from the second of those.
DeviceModel::Reply DeviceModel::Status() const {
  char flags[3];
  // Only the low byte of the flags is shown, as two hex digits.
  std::snprintf(flags, sizeof flags, "%02X", Flags() & 0xFF);
  return {kOk, {"00", flags, "00"}};
}

DeviceModel::Reply DeviceModel::Identity() const { return {kOk, {config_.serial}}; }

DeviceModel::Reply DeviceModel::Information() const {
  return {kOk, {config_.maker, config_.model, config_.version}};
}

DeviceModel::Reply DeviceModel::ReadClock() const {
  std::time_t now = DeviceNow();
  return {kOk, {DeviceDate(now), DeviceTime(now)}};
}

std::time_t DeviceModel::LastFiscalRecordTime() const {
  std::time_t last = 0;
  // Takes the latest time over the four record lists, or 0 when all are empty. Signatures are not
  // part of it.
  for (const auto &record : state_.header_records) last = std::max(last, record.when);
  for (const auto &record : state_.cmos_records) last = std::max(last, record.when);
  for (const auto &record : state_.technician_records) last = std::max(last, record.when);
  for (const auto &record : state_.closures) last = std::max(last, record.when);
  return last;
}

DeviceModel::Reply DeviceModel::SetClock(std::string_view body) {
  Fields fields = Expect(body, {2}, 6);
  if (fields.status) return {fields.status, {}};
  // An open block refuses the clock change only after the two fields pass the count and length
  // check.
  if (state_.block_open) return {kBlockOpen, {}};
  auto when = ParseDeviceDateTime(fields.values[0], fields.values[1]);
  // A clock set before the last fiscal record would make the memory run backwards.
  if (!when || *when < LastFiscalRecordTime()) return {kClockInvalid, {}};
  // Stores an offset from the host clock so device time keeps running. Setting 10:00 while the
  // clock reads 09:58 stores +120.
  state_.clock_offset = static_cast<long long>(*when) - static_cast<long long>(clock_->Now());
  return {kOk, {}};
}

DeviceModel::Reply DeviceModel::LastClosure() const {
  // The fourth field is always "0".
  return {kOk, {Decimal(state_.last_z()), Decimal(state_.total_signatures), Decimal(state_.daily_signatures), "0"}};
}

// "7/<line>/<text>": the text runs to the end of the command, slashes and all.
DeviceModel::Reply DeviceModel::Display(std::string_view body) {
  std::size_t slash = body.find('/');
  if (slash == std::string_view::npos) return {kWrongFieldCount, {}};
  auto line = Number(body.substr(0, slash));
  std::string_view text = body.substr(slash + 1);
  if (slash > kNumberField || text.size() > kDisplayText) return {kFieldTooLong, {}};
  if (!line || *line < 1 || *line > 2) return {kFieldRange, {}};
  state_.display[*line - 1] = std::string(text);
  return {kOk, {}};
}

// ---- set-up

DeviceModel::Reply DeviceModel::SetHeader(std::string_view body) {
  // 12 fields: six pairs; 10: five pairs (NCR); 13: a leading number, then six pairs (TAXI).
  Fields fields = Expect(body, {10, 12, 13}, kHeaderText);
  if (fields.status) return {fields.status, {}};
  // With 13 fields the pairs start at index 1. Ten fields give five lines, and 12 or 13 give six.
  std::size_t first = fields.values.size() == 13 ? 1 : 0;
  int leading = 0;
  if (first == 1) {
    auto number = Number(fields.values[0]);
    // The leading number must fit the signed 16-bit range.
    if (!number || *number < -32768 || *number > 32767) return {kFieldRange, {}};
    leading = static_cast<int>(*number);
  }
  Header header;
  int line_count = static_cast<int>((fields.values.size() - first) / 2);
  for (int i = 0; i < line_count; ++i) {
    auto mode = Number(fields.values[first + 2 * i]);
    if (!mode) return {kFieldRange, {}};
    if (*mode < 0 || *mode > 4) return {kBadPrintMode, {}};
    // A control byte in the text is a range error, checked only after that pair's mode is valid.
    if (!Printable(fields.values[first + 2 * i + 1])) return {kFieldRange, {}};
    header[i].mode = static_cast<int>(*mode);
    header[i].text = std::string(fields.values[first + 2 * i + 1]);
  }
  // Every value is checked before state, and nothing is stored unless the block is closed and
  // header memory has room.
  if (state_.block_open) return {kBlockOpen, {}};
  if (static_cast<int>(state_.header_records.size()) >= config_.header_capacity) return {kHeaderFull, {}};
  state_.header_leading = leading;
  state_.header_line_count = line_count;
  state_.header = header;
  // Each accepted header is also kept as a fiscal record, so SetClock cannot later set the clock
  // before it.
  state_.header_records.push_back({DeviceNow(), OpenDayZ(), line_count, header});
  return {kOk, {}};
}

DeviceModel::Reply DeviceModel::SetVatRates(std::string_view body) {
  Fields fields = Expect(body, {5}, kVatField);
  if (fields.status) return {fields.status, {}};
  for (std::string_view rate : fields.values) {
    if (!VatRate(rate)) return {kFieldRange, {}};
  }
  if (state_.block_open) return {kBlockOpen, {}};
  // Rates are stored as the text received, comma or point included.
  for (std::size_t i = 0; i < 5; ++i) state_.vat_rates[i] = std::string(fields.values[i]);
  return {kOk, {}};
}

DeviceModel::Reply DeviceModel::SetReceiptStandard(std::string_view body) {
  Fields fields = Expect(body, {12}, 20);
  if (fields.status) return {fields.status, {}};
  for (std::size_t i = 0; i < 12; ++i) {
    // Each field is held to its own entry in kReceiptLimits, on top of the shared 20-character cap
    // from Expect.
    if (fields.values[i].size() > kReceiptLimits[i]) return {kFieldTooLong, {}};
  }
  if (state_.block_open) return {kBlockOpen, {}};
  // Empty fields leave their setting as it was.
  for (std::size_t i = 0; i < 12; ++i) {
    if (!fields.values[i].empty()) state_.receipt_standard[i] = std::string(fields.values[i]);
  }
  return {kOk, {}};
}

// ---- reports

DeviceModel::Reply DeviceModel::PrintReport(std::string_view body) {
  Fields fields = Expect(body, {2, 4}, kNumberField);
  if (fields.status) return {fields.status, {}};
  std::vector<long long> numbers;
  for (std::string_view field : fields.values) {
    auto number = Number(field);
    if (!number) return {kFieldRange, {}};
    numbers.push_back(*number);
  }
  // The first number must be 0 to 2 and the second non-negative. In the four-field form, the last
  // two only have to parse.
  if (numbers[0] < 0 || numbers[0] > 2 || numbers[1] < 0) return {kFieldRange, {}};
  if (state_.block_open) return {kBlockOpen, {}};
  if (faults_.paper_out) return {kPaperEnd, {}};
  // Only the two-field form 0/0 closes the day: "x/0/0/" closes, while "x/1/0/" and "x/0/0/1/2/"
  // only print.
  if (numbers.size() == 2 && numbers[0] == 0 && numbers[1] == 0) return CloseDay();
  return {kOk, {}};  // the other forms only print
}

DeviceModel::Reply DeviceModel::CloseDay() {
  // Closing is refused while recovery signatures are pending, so the day cannot close before they
  // are signed again.
  if (state_.recovery_pending > 0) return {kRecoveryInProgress, {}};
  if (static_cast<int>(state_.closures.size()) >= config_.closure_capacity) return {kFiscalFull, {}};
  ClosureRecord closure;
  closure.number = OpenDayZ();
  closure.when = DeviceNow();
  closure.total_signatures = state_.total_signatures;
  closure.daily_signatures = state_.daily_signatures;
  // The closure's word signs the day: its number and every signature it issued.
  std::string day = "Z";
  // Closure 7 with signatures s1 and s2 signs "Z0007s1s2".
  day += Padded(closure.number, 4);
  for (const auto &signature : state_.day_signatures) day += signature.signature;
  closure.word = Sign(day);
  // Nothing is stored when signing yields an empty result, so the day stays open.
  if (closure.word.empty()) return {kHardwareFault, {}};
  state_.closures.push_back(std::move(closure));
  state_.daily_signatures = 0;
  state_.day_signatures.clear();
  // Restarting day_start here clears the closure-due flag.
  state_.day_start = DeviceNow();
  return {kOk, {}};
}

DeviceModel::Reply DeviceModel::DateReport(std::string_view body) const {
  Fields fields = Expect(body, {2}, 6);
  if (fields.status) return {fields.status, {}};
  // Whole days are covered, from 00:00:00 of the first date to 23:59:59 of the last. A reversed
  // range finds no closure and gives kNoRecordsInPeriod.
  auto from = ParseDeviceDateTime(fields.values[0], "000000");
  auto to = ParseDeviceDateTime(fields.values[1], "235959");
  if (!from || !to) return {kFieldRange, {}};
  if (state_.block_open) return {kBlockOpen, {}};
  bool any = std::any_of(state_.closures.begin(), state_.closures.end(),
                         [&](const ClosureRecord &closure) { return closure.when >= *from && closure.when <= *to; });
  if (!any) return {kNoRecordsInPeriod, {}};
  if (faults_.paper_out) return {kPaperEnd, {}};
  return {kOk, {}};
}

DeviceModel::Reply DeviceModel::ClosureRangeReport(std::string_view body) const {
  Fields fields = Expect(body, {2}, kNumberField);
  if (fields.status) return {fields.status, {}};
  auto first = Number(fields.values[0]), last = Number(fields.values[1]);
  // A reversed range is a range error. Bounds outside 1..last_z() give kZNotFound only once
  // closures exist.
  if (!first || !last || *first > *last) return {kFieldRange, {}};
  if (state_.block_open) return {kBlockOpen, {}};
  if (state_.closures.empty()) return {kNoRecordsInPeriod, {}};
  if (*first < 1 || *last > state_.last_z()) return {kZNotFound, {}};
  if (faults_.paper_out) return {kPaperEnd, {}};
  return {kOk, {}};
}

// ---- fiscal memory

DeviceModel::Reply DeviceModel::Summary() const {
  Reply reply;
  // Each record kind adds five fields: kind, stored, capacity, damaged, and stored minus damaged.
  // The four kinds give 20 fields, and only closures can count as damaged.
  auto group = [&](int kind, std::size_t stored, int capacity, std::size_t damaged) {
    reply.fields.push_back(Decimal(kind));
    reply.fields.push_back(Decimal(static_cast<long long>(stored)));
    reply.fields.push_back(Decimal(capacity));
    reply.fields.push_back(Decimal(static_cast<long long>(damaged)));
    reply.fields.push_back(Decimal(static_cast<long long>(stored - damaged)));
  };
  // A closure counts as damaged when its number is in the injected set.
  std::size_t damaged = std::count_if(state_.closures.begin(), state_.closures.end(),
                                      [&](const ClosureRecord &c) { return faults_.damaged_closures.count(c.number); });
  group(0, state_.header_records.size(), config_.header_capacity, 0);
  group(1, state_.cmos_records.size(), config_.cmos_capacity, 0);
  group(2, state_.technician_records.size(), config_.technician_capacity, 0);
  group(3, state_.closures.size(), config_.closure_capacity, damaged);
  return reply;
}

DeviceModel::Reply DeviceModel::ReadRecord(std::string_view body) const {
  Fields fields = Expect(body, {2}, 6);
  if (fields.status) return {fields.status, {}};
  auto kind = Number(fields.values[0]), number = Number(fields.values[1]);
  // The number is a zero-based index into the chosen list, unlike ReadClosure's one-based closure
  // number. An index past the end gives kZNotFound for every kind.
  if (!kind || !number || *kind < 0 || *kind > 3 || *number < 0) return {kFieldRange, {}};
  std::size_t index = static_cast<std::size_t>(*number);
  Reply reply;
  reply.fields.push_back(Decimal(*kind));
  switch (*kind) {
    case 0: {
      if (index >= state_.header_records.size()) return {kZNotFound, {}};
      const HeaderRecord &record = state_.header_records[index];
      // A header record replies with date, time, closure number and line count, followed by a mode
      // and text pair for each stored line.
      reply.fields.insert(reply.fields.end(), {DeviceDate(record.when), DeviceTime(record.when), Decimal(record.z),
                                               Decimal(record.line_count)});
      for (const HeaderLine &line : record.lines) {
        reply.fields.push_back(Decimal(line.mode));
        reply.fields.push_back(line.text);
      }
      return reply;
    }
    case 1:
    case 2: {
      const auto &records = *kind == 1 ? state_.cmos_records : state_.technician_records;
      if (index >= records.size()) return {kZNotFound, {}};
      const EventRecord &record = records[index];
      reply.fields.insert(reply.fields.end(), {DeviceDate(record.when), DeviceTime(record.when), Decimal(record.z), "0"});
      return reply;
    }
    default: {
      if (index >= state_.closures.size()) return {kZNotFound, {}};
      const ClosureRecord &record = state_.closures[index];
      // A damaged closure is refused whole rather than read in part.
      if (faults_.damaged_closures.count(record.number)) return {kZDamaged, {}};
      reply.fields.insert(reply.fields.end(),
                          {DeviceDate(record.when), DeviceTime(record.when), Decimal(record.number),
                           Decimal(record.fiscal_memory_disconnections), Decimal(record.printer_disconnections),
                           Decimal(record.ethed_disconnections), Decimal(record.total_signatures),
                           Decimal(record.daily_signatures), record.word});
      return reply;
    }
  }
}

// "R/<z>/": closure number, the day's signatures, date, time, closure word, serial.
DeviceModel::Reply DeviceModel::ReadClosure(std::string_view body) const {
  Fields fields = Expect(body, {1}, kNumberField);
  if (fields.status) return {fields.status, {}};
  auto number = Number(fields.values[0]);
  if (!number) return {kFieldRange, {}};
  if (*number < 1 || *number > state_.last_z()) return {kZNotFound, {}};
  // Closure z is read from index z-1.
  const ClosureRecord &record = state_.closures[static_cast<std::size_t>(*number - 1)];
  if (faults_.damaged_closures.count(record.number)) return {kZDamaged, {}};
  return {kOk,
          {Decimal(record.number), Decimal(record.daily_signatures), DeviceDate(record.when), DeviceTime(record.when),
           record.word, config_.serial}};
}

// The line report is the printout of the last closure (or of the open day
// while none exists). Its name, the second reply field, is the serial, the
// moment YYMMDDHHMM and the closure number; the first field is the report kind.
DeviceModel::Reply DeviceModel::StartLineReport() {
  // With no closure, the open day is reported as an X report, using the current device time and
  // OpenDayZ.
  const ClosureRecord *closure = state_.closures.empty() ? nullptr : &state_.closures.back();
  std::time_t when = closure ? closure->when : DeviceNow();
  int z = closure ? closure->number : OpenDayZ();
  std::string name = config_.serial + ArchiveMoment(when) + Padded(z, 4);

  std::vector<std::string> texts;
  for (int i = 0; i < state_.header_line_count; ++i) {
    // Only the non-empty lines of the current header print, each typed 4.
    if (!state_.header[i].text.empty()) texts.push_back("4/" + state_.header[i].text);
  }
  texts.push_back(closure ? "0/Z REPORT" : "0/X REPORT");
  texts.push_back("0/SERIAL " + config_.serial);
  texts.push_back("0/Z " + Padded(z, 4) + "  " + PrintedMoment(when));
  texts.push_back("2/");  // the printer feeds paper here; nothing to show
  texts.push_back("0/SIGNATURES OF THE DAY " +
                  Decimal(closure ? closure->daily_signatures : state_.daily_signatures));
  texts.push_back("0/TOTAL SIGNATURES " + Decimal(closure ? closure->total_signatures : state_.total_signatures));
  if (closure) texts.push_back("0/CLOSURE " + closure->word);

  // The last line signs everything printed above it.
  std::string printed;
  for (const std::string &line : texts) {
    // Lines typed 1 and 2 carry no text and stay out of the signed text. Every other line adds its
    // text after the two-character "T/" prefix, ending with a newline.
    if (line[0] != '1' && line[0] != '2') printed += line.substr(2) + "\n";
  }
  std::string signature = Sign(printed);
  if (signature.empty()) return {kHardwareFault, {}};

  Report report;
  report.lines.push_back("1/");  // the printer warms up first
  // Each line keeps its prefix plus at most kReportLine characters, while the signature above was
  // taken from the uncut texts.
  for (std::string &line : texts) report.lines.push_back(line.substr(0, kReportLine + 2));
  // The closing line, typed 3, carries the signature, the archive moment and the closure number.
  report.lines.push_back("3/" + signature + " " + ArchiveMoment(when) + " " + Padded(z, 4));
  // A new report replaces any report in progress.
  report_ = std::move(report);
  // Serial AB123 with closure 7 at 08:30 on 15 March 2024 gives the name AB12324031508300007 with
  // kind 01.
  return {kOk, {closure ? "01" : "00", name}};
}

DeviceModel::Reply DeviceModel::NextReportLine() {
  // No report running, or its last line already went: nothing to print.
  if (!report_ || report_->next >= report_->lines.size()) {
    // Dropping a finished report makes every later call answer kNoRecordsInPeriod until
    // StartLineReport runs again.
    report_.reset();
    return {kNoRecordsInPeriod, {}};
  }
  // The cursor moves past each line as it is sent.
  std::string line = report_->lines[report_->next++];
  // A typed line is "T/text": the reply's one field carries both, slash included.
  return {kOk, {line}};
}

// ---- signature block

std::string DeviceModel::Sign(std::string_view data) const { return HmacSha1Hex(config_.hmac_key, data); }

DeviceModel::Reply DeviceModel::OpenBlock(std::string_view body) {
  Fields fields = Expect(body, {1}, kNumberField);
  if (fields.status) return {fields.status, {}};
  auto recovery = Number(fields.values[0]);
  // The recovery field must be 0 or 1. A recovery block is accepted only while re-signing is
  // pending, and an ordinary one only when none is, so pending signatures are redone first.
  if (!recovery || *recovery < 0 || *recovery > 1) return {kFieldRange, {}};
  if (state_.block_open) return {kBlockOpen, {}};
  if (ClosureDue()) return {kClosureDue, {}};
  if (*recovery == 1 && state_.recovery_pending == 0) return {kNoRecoveryNeeded, {}};
  if (*recovery == 0 && state_.recovery_pending > 0) return {kRecoveryInProgress, {}};
  if (state_.daily_signatures >= config_.daily_limit) return {kDailyLimit, {}};
  state_.block_open = true;
  state_.block_recovery = *recovery == 1;
  // Data left from before is dropped.
  state_.block_data.clear();
  return {kOk, {}};
}

// "@/<text>/": the text runs up to the command's last "/", slashes inside included.
DeviceModel::Reply DeviceModel::PlainData(std::string_view body) {
  // "@/a/b/" adds "a/b". AddBlockData checks whether a block is open.
  if (body.empty() || body.back() != '/') return {kWrongFieldCount, {}};
  return AddBlockData(body.substr(0, body.size() - 1));
}

DeviceModel::Reply DeviceModel::EncodedData(std::string_view body) {
  if (body.empty() || body.back() != '/') return {kWrongFieldCount, {}};
  // The open block is checked before decoding, so bad base64 sent to a closed block gives
  // kBlockNotOpen.
  if (!state_.block_open) return {kBlockNotOpen, {}};
  auto data = protocol::Base64Decode(body.substr(0, body.size() - 1));
  if (!data) return {kBadData, {}};
  return AddBlockData(*data);
}

DeviceModel::Reply DeviceModel::AddBlockData(std::string_view data) {
  if (!state_.block_open) return {kBlockNotOpen, {}};
  if (ClosureDue()) return {kClosureDue, {}};
  // The size is tested before appending, so an oversized chunk is refused whole and the earlier
  // data stays.
  if (state_.block_data.size() + data.size() > config_.max_block_bytes) return {kFieldTooLong, {}};
  state_.block_data.append(data);
  return {kOk, {}};
}

DeviceModel::Reply DeviceModel::CloseBlock() {
  if (!state_.block_open) return {kBlockNotOpen, {}};
  if (ClosureDue()) return {kClosureDue, {}};
  if (state_.block_data.empty()) return {kNoData, {}};
  SignatureRecord record;
  record.signature = Sign(state_.block_data);
  if (record.signature.empty()) return {kHardwareFault, {}};
  // Counters advance only after signing succeeds: with total 41 and daily 3, the new record gets
  // 42 and 4.
  record.total = state_.total_signatures + 1;
  record.daily = state_.daily_signatures + 1;
  record.when = DeviceNow();

  state_.total_signatures = record.total;
  state_.daily_signatures = record.daily;
  state_.day_signatures.push_back(record);
  state_.last_signature = record;
  // Each recovery block pays off one pending re-signature.
  if (state_.block_recovery && state_.recovery_pending > 0) --state_.recovery_pending;
  state_.block_open = false;
  state_.block_recovery = false;
  state_.block_data.clear();
  // The reply carries the counters, the moment, the signature, the serial and the number of the
  // open day.
  return {kOk,
          {Decimal(record.total), Decimal(record.daily), DeviceDate(record.when), DeviceTime(record.when),
           record.signature, config_.serial, Decimal(OpenDayZ())}};
}

// "$/<n>/": 0 is the last signature the device issued (even of a closed day);
// otherwise n is a daily number of the open day.
DeviceModel::Reply DeviceModel::ReadSignature(std::string_view body) const {
  Fields fields = Expect(body, {1}, kNumberField);
  if (fields.status) return {fields.status, {}};
  auto number = Number(fields.values[0]);
  if (!number || *number < 0) return {kFieldRange, {}};
  const SignatureRecord *record = nullptr;
  if (*number == 0) {
    if (state_.last_signature) record = &*state_.last_signature;
  } else {
    for (const auto &signature : state_.day_signatures) {
      // The loop keeps the last record with a matching daily number.
      if (signature.daily == *number) record = &signature;
    }
  }
  if (!record) return {kNoSignature, {}};
  return {kOk,
          {Decimal(record->total), Decimal(record->daily), DeviceDate(record->when), DeviceTime(record->when),
           record->signature}};
}

// "^/": the counters stand as they were; the signature word is all zeros, for no signature was issued.
DeviceModel::Reply DeviceModel::CancelBlock() {
  // Cancelling signs nothing, but it still counts as a change for revision_ because '^' is in
  // Mutates.
  if (!state_.block_open) return {kBlockNotOpen, {}};
  state_.block_open = false;
  state_.block_recovery = false;
  state_.block_data.clear();
  std::time_t now = DeviceNow();
  return {kOk,
          {Decimal(state_.total_signatures), Decimal(state_.daily_signatures), DeviceDate(now), DeviceTime(now),
           std::string(40, '0')}};
}

// ---- events from outside the protocol

void DeviceModel::ResetWorkingMemory() {
  // The day's signatures lived in working memory: the counters go back to the
  // day's start and every document of the day must be signed again.
  state_.recovery_pending += state_.daily_signatures;
  // With total 50 and daily 5, total drops to 45 and recovery_pending grows by 5. Stored closures
  // keep their counts.
  state_.total_signatures -= state_.daily_signatures;
  state_.daily_signatures = 0;
  state_.day_signatures.clear();
  state_.block_open = false;
  state_.block_recovery = false;
  state_.block_data.clear();
  state_.display = {};
  report_.reset();
  // The reset is logged as a CMOS record only while there is room, yet it happens even when that
  // memory is full.
  if (static_cast<int>(state_.cmos_records.size()) < config_.cmos_capacity) {
    state_.cmos_records.push_back({DeviceNow(), OpenDayZ()});
  }
  // revision_ always grows here, even though no command was handled.
  ++revision_;
}

void DeviceModel::Restore(DeviceState state) {
  // All state is replaced at once. The running report is dropped so that NextReportLine cannot
  // serve lines built from the old state.
  state_ = std::move(state);
  report_.reset();
  ++revision_;
}

// Renders a bare refusal with the current flags and changes no state.
std::string DeviceModel::Refuse(int status) const { return Render({status, {}}); }

void DeviceModel::RecordTechnicianIntervention() {
  // When technician memory is full, nothing is stored and revision_ stays as it was.
  if (static_cast<int>(state_.technician_records.size()) < config_.technician_capacity) {
    state_.technician_records.push_back({DeviceNow(), OpenDayZ()});
    ++revision_;
  }
}

}  // namespace korvane::emu
