// korvane: the fiscal signature device from the command line, over the public C API.
#include <korvane.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fiscal_memory_view.h"
#include "link_session.h"
#include "out_text.h"
#include "output.h"
#include "signing_commands.h"
#include "text.h"

namespace korvane::cli {
namespace {

// What one subcommand found: the library's result and the fields to print.
struct Outcome {
  uint16_t code = 0;
  Object fields;
  std::string human = {};  // when set, printed for a person instead of the fields
  bool printed = false;    // the output went out as it came (a person's report lines)
};


struct Settings {
  LinkChoice link;
  bool greek = false;
  bool json = false;
};

class Runner {
 public:
  explicit Runner(const Settings &settings) : settings_(settings) {}
  LinkSession &link() {
    if (!session_) session_ = std::make_unique<LinkSession>(settings_.link);
    return *session_;
  }
  int16_t port() { return link().port(); }
  bool network() const { return session_ && session_->network(); }

 private:
  const Settings &settings_;
  std::unique_ptr<LinkSession> session_;
};

// ---- identity, clock, display -------------------------------------------------

Outcome Status(Runner &r) {
  int16_t status = 0;
  const uint16_t code = GetDeviceStatus(r.port(), &status);
  return {code, {{"ready", code == 0}, {"status_flag", status == 38}}};
}

Outcome Id(Runner &r) {
  OutText id;
  const uint16_t code = GetDeviceID(r.port(), id.out());
  return {code, {{"id", FromDevice(id.bytes())}}};
}

Outcome Info(Runner &r) {
  OutText maker, model, version;
  const uint16_t code = GetDeviceInfo(r.port(), maker.out(), model.out(), version.out());
  return {code,
          {{"maker", FromDevice(maker.bytes())},
           {"model", FromDevice(model.bytes())},
           {"version", FromDevice(version.bytes())}}};
}

Outcome Clock(Runner &r) {
  OutText date, time;
  const uint16_t code = GetRTC(r.port(), date.out(), time.out());
  return {code, {{"date", ShowDate(FromDevice(date.bytes()))}, {"time", ShowTime(FromDevice(time.bytes()))}}};
}

Outcome SetClock(Runner &r, std::string date, std::string time) {
  if (date.empty() || time.empty()) {
    // The computer's own local time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char d[16], t[16];
    std::strftime(d, sizeof d, "%d/%m/%Y", &local);
    std::strftime(t, sizeof t, "%H:%M:%S", &local);
    date = d;
    time = t;
  }
  const uint16_t code = SetRTC(r.port(), date.c_str(), time.c_str());
  return {code, {{"date", date}, {"time", time}}};
}

Outcome LastZFigures(Runner &r) {
  int32_t n[4] = {};
  const uint16_t code = LastZ(r.port(), &n[0], &n[1], &n[2], &n[3]);
  return {code, {{"last_z", n[0]}, {"figure_2", n[1]}, {"figure_3", n[2]}, {"figure_4", n[3]}}};
}

Outcome Display(Runner &r, const std::string &text, int line) {
  const std::string bytes = ToDevice(text);
  return {LCDMessage(r.port(), bytes.c_str(), static_cast<int16_t>(line)), {}};
}

Outcome Raw(Runner &r, const std::string &text) {
  const std::string bytes = ToDevice(text);
  return {SendSingleTXT(r.port(), bytes.c_str()), {}};
}

// ---- set-up --------------------------------------------------------------------

struct HeaderArgs {
  std::vector<std::string> lines;
  std::vector<int> modes;
  bool ncr = false;
  std::optional<int> taxi;
};

Outcome Header(Runner &r, const HeaderArgs &a) {
  const std::size_t count = a.ncr ? 5 : 6;
  std::vector<std::string> lines(count);
  std::vector<int16_t> modes(count, 1);
  for (std::size_t i = 0; i < count && i < a.lines.size(); ++i) lines[i] = ToDevice(a.lines[i]);
  for (std::size_t i = 0; i < count && i < a.modes.size(); ++i) modes[i] = static_cast<int16_t>(a.modes[i]);
  auto l = [&](std::size_t i) { return lines[i].c_str(); };
  uint16_t code;
  if (a.ncr) {
    code = SetHeaderNCR(r.port(), modes[0], l(0), modes[1], l(1), modes[2], l(2), modes[3], l(3), modes[4], l(4));
  } else if (a.taxi) {
    code = SetHeaderTAXI(r.port(), static_cast<int16_t>(*a.taxi), modes[0], l(0), modes[1], l(1), modes[2], l(2),
                         modes[3], l(3), modes[4], l(4), modes[5], l(5));
  } else {
    code = SetHeader(r.port(), modes[0], l(0), modes[1], l(1), modes[2], l(2), modes[3], l(3), modes[4], l(4), modes[5],
                     l(5));
  }
  return {code, {}};
}

Outcome Vat(Runner &r, const std::vector<std::string> &rates) {
  return {OrvoSetVatRates(r.port(), rates[0].c_str(), rates[1].c_str(), rates[2].c_str(), rates[3].c_str(),
                          rates[4].c_str()),
          {}};
}

Outcome RecStd(Runner &r, int selector, const std::string &text) {
  const std::string bytes = ToDevice(text);
  return {OrvoSetRecStd(r.port(), static_cast<int16_t>(selector), bytes.c_str()), {}};
}

// ---- fiscal memory -------------------------------------------------------------

Outcome Summary(Runner &r) {
  OutText summary;
  const uint16_t code = RFM(r.port(), summary.out());
  return {code, SummaryObject(ParseSummary(summary.bytes()))};
}

Outcome Record(Runner &r, int kind, int number) {
  OutText record;
  const uint16_t code = RFMREC(r.port(), static_cast<int16_t>(kind), static_cast<int16_t>(number), record.out());
  return {code, RecordObject(kind, number, record.bytes())};
}

// The line report arrives as window texts: the report's name with "@"
// appended first, then each line followed by an empty text.
struct ReportWindow {
  bool json = false;
  std::string name;
  std::vector<Value> lines;
};

void ReceiveWindowText(void *window, const char *text) {
  auto &w = *static_cast<ReportWindow *>(window);
  std::string t = text ? text : "";
  if (t.empty()) return;
  if (w.name.empty() && w.lines.empty() && t.back() == '@') {
    t.pop_back();
    w.name = FromDevice(t);
    if (!w.json) std::cout << "report: " << w.name << '\n' << std::flush;
    return;
  }
  const std::string type = t.substr(0, 1);
  const std::string line = FromDevice(t.size() > 2 ? t.substr(2) : std::string());
  if (w.json) {
    w.lines.push_back(Object{{"type", type}, {"text", line}});
  } else {
    std::cout << line << '\n' << std::flush;
  }
}

Outcome Lines(Runner &r, bool json) {
  ReportWindow window{json, {}, {}};
  KorvaneSetWindowTextHandler(&ReceiveWindowText);
  const uint16_t code = RFLM(r.port(), &window);
  KorvaneSetWindowTextHandler(nullptr);
  if (!json) return {code, {}, {}, true};
  return {code, {{"report", window.name}, {"lines", std::move(window.lines)}}};
}

// Progress on a terminal only: a script reading stderr gets no carriage returns.
class Progress {
 public:
  explicit Progress(int64_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1 && total > 0) {}
  ~Progress() {
    if (shown_) std::fprintf(stderr, "\n");
  }
  void Step(int64_t done) {
    if (shown_)
      std::fprintf(stderr, "\rreading fiscal memory: %lld/%lld records", static_cast<long long>(done),
                   static_cast<long long>(total_));
  }

 private:
  int64_t total_;
  bool shown_;
};

Outcome Dump(Runner &r) {
  // One open port for the whole read, at the fiscal memory's line speed.
  if (!r.link().HoldOpen()) return {999, {}};
  const int16_t port = 0;
  OutText text;
  uint16_t code = RFM(port, text.out());
  if (code != 0) return {code, {}};
  const auto counts = ParseSummary(text.bytes());
  Object records;
  int64_t total = 0;
  for (const auto &c : counts) total += c.registered;
  Progress progress(total);
  int64_t done = 0;
  for (int kind = 0; kind < kRecordKinds; ++kind) {
    std::vector<Value> list;
    // Record numbers are 16-bit on the wire.
    for (int64_t i = 0; i < counts[kind].registered && i <= 32767; ++i) {
      OutText record;
      code = RFMREC(port, static_cast<int16_t>(kind), static_cast<int16_t>(i), record.out());
      if (code != 0) return {code, {{"failed_at", Object{{"kind", kKindNames[kind]}, {"number", i}}}}};
      list.push_back(RecordObject(kind, static_cast<int>(i), record.bytes()));
      progress.Step(++done);
    }
    records.push_back({kKindNames[kind], std::move(list)});
  }
  return {0, {{"summary", SummaryObject(counts)}, {"records", std::move(records)}}};
}

// ---- reports -------------------------------------------------------------------

Outcome ReportXZ(Runner &r, int a, int b) {
  return {GetReportXZ(r.port(), static_cast<int16_t>(a), static_cast<int16_t>(b)), {}};
}
Outcome ReportDate(Runner &r, const std::string &from, const std::string &to) {
  return {GetReportDate(r.port(), from.c_str(), to.c_str()), {}};
}
Outcome ReportZ2Z(Runner &r, int first, int last) {
  return {GetReportZ2Z(r.port(), static_cast<int16_t>(first), static_cast<int16_t>(last)), {}};
}

// ---- status texts --------------------------------------------------------------

Outcome ShowStatus(int code, bool greek) {
  std::string caption;
  const std::string text = StatusBoxText(static_cast<uint16_t>(code), greek, &caption);
  if (text.empty())
    return {0, {{"code", code}, {"shown", false}}, "no message for code " + std::to_string(code) + "\n"};
  return {0, {{"code", code}, {"shown", true}, {"caption", caption}, {"text", text}}, caption + "\n\n" + text + "\n"};
}

// ---- printing ------------------------------------------------------------------

int Finish(const std::string &command, const Outcome &o, const Settings &s, bool network) {
  if (o.code == 0) {
    if (s.json) {
      Object doc{{"command", command}, {"result", 0}};
      doc.insert(doc.end(), o.fields.begin(), o.fields.end());
      WriteJson(std::cout, Value(std::move(doc)));
    } else if (o.printed) {
    } else if (!o.human.empty()) {
      std::cout << o.human;
    } else if (o.fields.empty()) {
      std::cout << "ok\n";
    } else {
      WriteHuman(std::cout, o.fields);
    }
    return 0;
  }
  const FailureText failure = DescribeFailure(o.code, s.greek, network);
  if (s.json) {
    Object doc{{"command", command}, {"result", o.code}, {"error", failure.message}, {"action", failure.action}};
    doc.insert(doc.end(), o.fields.begin(), o.fields.end());
    WriteJson(std::cout, Value(std::move(doc)));
  } else {
    std::cerr << "korvane " << command << ": failed with code " << o.code << ": " << failure.message << '\n';
    if (!failure.action.empty()) std::cerr << failure.action << '\n';
  }
  return 1;
}

// Device numbers are 16-bit.
CLI::Validator Int16() { return CLI::Range(-32768, 32767); }

}  // namespace

int Main(int argc, char **argv) {
  CLI::App app{"korvane: drive the electronic fiscal signature device"};
  app.require_subcommand(1);
  app.fallthrough();  // the link and output options may follow the subcommand too
  Settings s;
  auto *port_opt =
      app.add_option("--port", s.link.port, "Serial port number (1-20), default 1")->check(CLI::Range(1, 20));
  auto *device_opt =
      app.add_option("--device", s.link.device, "Serial device path, used as the port (e.g. a pseudo-terminal)");
  auto *net_opt = app.add_option("--net", s.link.net, "The device's IPv4 address: talk over the network (SDNP)");
  net_opt->excludes(port_opt)->excludes(device_opt);
  app.add_flag("--greek", s.greek, "Failure texts in Greek");
  app.add_flag("--json", s.json, "One JSON document on stdout");

  Runner runner(s);
  std::function<Outcome()> action;
  std::string name;
  auto sub = [](CLI::App *parent, const char *command, const char *help) {
    return parent->add_subcommand(command, help);
  };
  // The chosen subcommand's work runs after parsing, under its full name ("report xz").
  auto on = [&](CLI::App *c, std::function<Outcome()> work) {
    c->callback([&name, &action, c, work = std::move(work)] {
      const CLI::App *parent = c->get_parent();
      name = parent && parent->get_parent() ? parent->get_name() + " " + c->get_name() : c->get_name();
      action = work;
    });
  };

  on(sub(&app, "status", "Device status (\"?/\")"), [&] { return Status(runner); });
  on(sub(&app, "id", "Device identification (\"a/\")"), [&] { return Id(runner); });
  on(sub(&app, "info", "Maker, model and version (\"v/\")"), [&] { return Info(runner); });
  on(sub(&app, "clock", "The device's date and time (\"t/\")"), [&] { return Clock(runner); });

  std::string date, time;
  auto *set_clock = sub(&app, "set-clock", "Set the device's clock (\"T/\"); default: this computer's local time");
  set_clock->add_option("date", date, "DD/MM/YYYY");
  set_clock->add_option("time", time, "HH:MM:SS");
  on(set_clock, [&] { return SetClock(runner, date, time); });

  on(sub(&app, "last-z", "Figures of the last Z closure (\"Z/\")"), [&] { return LastZFigures(runner); });

  std::string text;
  int line = 1;
  auto *display = sub(&app, "display", "Show up to 16 characters on the device's display (\"7/\")");
  display->add_option("--line", line, "Display line")->check(Int16());
  display->add_option("text", text, "Text")->required();
  on(display, [&] { return Display(runner, text, line); });

  auto *raw = sub(&app, "raw", "Send up to 16 characters as a whole command, e.g. \"?/\"");
  raw->add_option("command", text, "Command text")->required();
  on(raw, [&] { return Raw(runner, text); });

  HeaderArgs header_args;
  auto *header = sub(&app, "header", "Program the printed header lines (\"H/\")");
  header->add_option("lines", header_args.lines, "Up to six lines (five with --ncr); missing lines are empty");
  header
      ->add_option("--mode", header_args.modes,
                   "Print modes in line order (1 normal, 2 double height, 3 double width, 4 both)")
      ->delimiter(',')
      ->check(Int16());
  auto *ncr = header->add_flag("--ncr", header_args.ncr, "Five-line header");
  header->add_option("--taxi", header_args.taxi, "Header with this leading number")->check(Int16())->excludes(ncr);
  header->parse_complete_callback([&] {
    if (header_args.lines.size() > (header_args.ncr ? 5u : 6u)) throw CLI::ValidationError("header", "too many lines");
  });
  on(header, [&] { return Header(runner, header_args); });

  std::vector<std::string> rates;
  auto *vat = sub(&app, "vat", "Set the five VAT rates (\"b/\", serial line only)");
  vat->add_option("rates", rates, "Five rates, as the device expects them (e.g. 6.00)")->expected(5)->required();
  on(vat, [&] { return Vat(runner, rates); });

  int selector = 0;
  auto *recstd = sub(&app, "recstd", "Set one receipt standard field (\"S/\", serial line only)");
  recstd->add_option("selector", selector, "Field selector 1-7")->required()->check(CLI::Range(1, 7));
  recstd->add_option("text", text, "Field text")->required();
  on(recstd, [&] { return RecStd(runner, selector, text); });

  int first = 0, second = 0;
  std::string from, to;
  auto *report = sub(&app, "report", "Print a fiscal report on the device");
  report->require_subcommand(1);
  auto *xz = sub(report, "xz", "X/Z report (\"x/\"): 0 0 closes the day");
  xz->add_option("first", first)->required()->check(Int16());
  xz->add_option("second", second)->required()->check(Int16());
  on(xz, [&] { return ReportXZ(runner, first, second); });
  auto *by_date = sub(report, "date", "Fiscal memory report between two dates (\"f/\")");
  by_date->add_option("from", from, "DD/MM/YYYY")->required();
  by_date->add_option("to", to, "DD/MM/YYYY")->required();
  on(by_date, [&] { return ReportDate(runner, from, to); });
  auto *z2z = sub(report, "z2z", "Fiscal memory report between two Z numbers (\"z/\")");
  z2z->add_option("first", first)->required()->check(Int16());
  z2z->add_option("last", second)->required()->check(Int16());
  on(z2z, [&] { return ReportZ2Z(runner, first, second); });

  int kind = 0, number = 0;
  auto *fm = sub(&app, "fm", "Read the fiscal memory");
  fm->require_subcommand(1);
  on(sub(fm, "summary", "Record counts of each kind (\"g/\")"), [&] { return Summary(runner); });
  auto *record = sub(fm, "record", "One record (\"r/\")");
  record->add_option("kind", kind, "0 header, 1 CMOS fault, 2 technician, 3 Z closure")
      ->required()
      ->check(CLI::Range(0, 3));
  record->add_option("number", number, "Record number, from 0")->required()->check(CLI::Range(0, 32767));
  on(record, [&] { return Record(runner, kind, number); });
  on(sub(fm, "lines", "The device's line report (\"A/\", \"Q/\")"), [&] { return Lines(runner, s.json); });
  on(sub(fm, "dump", "The summary and then every record"), [&] { return Dump(runner); });

  int code = 0;
  auto *show = sub(&app, "show-status", "Show the message a result code gets (no device needed)");
  show->add_option("code", code, "Result code")->required()->check(CLI::Range(0, 65535));
  on(show, [&] { return ShowStatus(code, s.greek); });

  std::function<int()> signing_work;
  AddSigningCommands(app, {s.link, s.json, s.greek}, &signing_work);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    return app.exit(e);
  }
  // An empty address is a slip, not a wish for the serial line.
  if (net_opt->count() > 0 && s.link.net.empty()) {
    std::cerr << "korvane: --net needs the device's IPv4 address\n";
    return 2;
  }
  if (signing_work) return signing_work();
  if (!action) return 2;
  // These two always talk over the serial line, whatever link is chosen.
  if (!s.link.net.empty() && (vat->parsed() || recstd->parsed())) {
    std::cerr << "korvane " << name << ": talks over the serial line only: use --port or --device\n";
    return 2;
  }
  const Outcome outcome = action();
  return Finish(name, outcome, s, runner.network());
}

}  // namespace korvane::cli

int main(int argc, char **argv) { return korvane::cli::Main(argc, argv); }
