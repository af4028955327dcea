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
#include <string_view>
#include <vector>

#include "fiscal_memory_view.h"
#include "link_session.h"
#include "out_text.h"
#include "output.h"
#include "command.h"
#include "signing_commands.h"
#include "text.h"

// Two levels are needed so the version macros expand to their numbers before # turns them into
// literals. KORVANE_VERSION_TEXT then joins the three literals with dots.
#define KORVANE_STRINGIFY2(x) #x
#define KORVANE_STRINGIFY(x) KORVANE_STRINGIFY2(x)
#define KORVANE_VERSION_TEXT                                                                 \
  KORVANE_STRINGIFY(KORVANE_VERSION_MAJOR) "." KORVANE_STRINGIFY(KORVANE_VERSION_MINOR) "." \
      KORVANE_STRINGIFY(KORVANE_VERSION_PATCH)

namespace korvane::cli {
namespace {

// A read's texts mean something only when the device answered.
Outcome Read(uint16_t code, Object fields) { return code == 0 ? Result(0, std::move(fields)) : Result(code); }

// ---- identity, clock, display -------------------------------------------------

Outcome Status(Runner &r) {
  int16_t status = 0;
  const uint16_t code = GetDeviceStatus(r.port(), &status);
  // Nothing to say about a device that did not answer.
  if (code != 0) return Result(code);
  // Any answer at all means ready. status_flag is true only when the device reported
  // KORVANE_STATUS_FLAG.
  return Result(0, {{"ready", true}, {"status_flag", status == KORVANE_STATUS_FLAG}});
}

Outcome Id(Runner &r) {
  OutText id;
  // OutText owns the string the library fills and frees it on return. FromDevice converts its
  // bytes to UTF-8.
  const uint16_t code = GetDeviceID(r.port(), id.out());
  return Read(code, {{"id", FromDevice(id.bytes())}});
}

Outcome Info(Runner &r) {
  OutText maker, model, version;
  const uint16_t code = GetDeviceInfo(r.port(), maker.out(), model.out(), version.out());
  return Read(code,
          {{"maker", FromDevice(maker.bytes())},
           {"model", FromDevice(model.bytes())},
           {"version", FromDevice(version.bytes())}});
}

Outcome Clock(Runner &r) {
  OutText date, time;
  const uint16_t code = GetRTC(r.port(), date.out(), time.out());
  // Both texts are converted before formatting. A six-digit reply shows with separators, and
  // anything else passes through unchanged.
  return Read(code, {{"date", ShowDate(FromDevice(date.bytes()))}, {"time", ShowTime(FromDevice(time.bytes()))}});
}

Outcome SetClock(Runner &r, std::string date, std::string time) {
  // If either argument is missing, both are replaced by the computer's local time, so a date is
  // never sent alone with an empty time.
  if (date.empty() || time.empty()) {
    // The computer's own local time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char d[16], t[16];
    // These formats match the DD/MM/YYYY and HH:MM:SS the subcommand's options ask for.
    std::strftime(d, sizeof d, "%d/%m/%Y", &local);
    std::strftime(t, sizeof t, "%H:%M:%S", &local);
    date = d;
    time = t;
  }
  const uint16_t code = SetRTC(r.port(), date.c_str(), time.c_str());
  return Result(code, {{"date", date}, {"time", time}});
}

Outcome LastZFigures(Runner &r) {
  int32_t n[4] = {};
  const uint16_t code = LastZ(r.port(), &n[0], &n[1], &n[2], &n[3]);
  if (code != 0) return Result(code);
  // The three figures after the closure number as the virtual device fills them; a device is
  // free to mean something else by them, and they are passed on as it sends them.
  return Result(0, {{"last_z", n[0]}, {"total_signatures", n[1]}, {"daily_signatures", n[2]}, {"fourth", n[3]}});
}

Outcome Display(Runner &r, const std::string &text, int line) {
  // ToDevice converts the UTF-8 argument to the device's encoding. The line number was
  // range-checked by Int16, so the cast keeps it intact.
  const std::string bytes = ToDevice(text);
  return Result(LCDMessage(r.port(), bytes.c_str(), static_cast<int16_t>(line)));
}

Outcome Raw(Runner &r, const std::string &text) {
  const std::string bytes = ToDevice(text);
  // The buffer's size is passed along with it, and the reply is read only when the exchange
  // succeeded.
  char reply[4096];
  const uint16_t code = KorvaneExchange(r.port(), bytes.c_str(), reply, sizeof reply);
  return Result(code, code == 0 ? Object{{"reply", FromDevice(reply)}} : Object{});
}

// ---- set-up --------------------------------------------------------------------

struct HeaderArgs {
  std::vector<std::string> lines;
  std::vector<int> modes;
  bool ncr = false;
  std::optional<int> taxi;
};

Outcome Header(Runner &r, const HeaderArgs &a) {
  // --ncr programs five lines, otherwise six. Lines not given stay empty and modes not given stay
  // 1, normal print per the --mode help. Extra lines were already refused by the parse-complete
  // check.
  const std::size_t count = a.ncr ? 5 : 6;
  std::vector<std::string> lines(count);
  std::vector<int16_t> modes(count, 1);
  for (std::size_t i = 0; i < count && i < a.lines.size(); ++i) lines[i] = ToDevice(a.lines[i]);
  for (std::size_t i = 0; i < count && i < a.modes.size(); ++i) modes[i] = static_cast<int16_t>(a.modes[i]);
  // These pointers stay valid because `lines` is not changed after this point.
  auto l = [&](std::size_t i) { return lines[i].c_str(); };
  uint16_t code;
  // --ncr is tested first; the parser also keeps --taxi and --ncr apart.
  if (a.ncr) {
    code = SetHeaderNCR(r.port(), modes[0], l(0), modes[1], l(1), modes[2], l(2), modes[3], l(3), modes[4], l(4));
  } else if (a.taxi) {
    code = SetHeaderTAXI(r.port(), static_cast<int16_t>(*a.taxi), modes[0], l(0), modes[1], l(1), modes[2], l(2),
                         modes[3], l(3), modes[4], l(4), modes[5], l(5));
  } else {
    code = SetHeader(r.port(), modes[0], l(0), modes[1], l(1), modes[2], l(2), modes[3], l(3), modes[4], l(4), modes[5],
                     l(5));
  }
  return Result(code);
}

Outcome Vat(Runner &r, const std::vector<std::string> &rates) {
  // Indexes 0 to 4 are safe because the option is required and expects exactly five values.
  return Result(OrvoSetVatRates(r.port(), rates[0].c_str(), rates[1].c_str(), rates[2].c_str(), rates[3].c_str(),
                                rates[4].c_str()));
}

Outcome RecStd(Runner &r, int selector, const std::string &text) {
  const std::string bytes = ToDevice(text);
  return Result(OrvoSetRecStd(r.port(), static_cast<int16_t>(selector), bytes.c_str()));
}

// ---- fiscal memory -------------------------------------------------------------

Outcome Summary(Runner &r) {
  OutText summary;
  const uint16_t code = RFM(r.port(), summary.out());
  // A failed read still builds the object, but Read drops it and keeps only the code.
  return Read(code, SummaryObject(ParseSummary(summary.bytes())));
}

Outcome Record(Runner &r, int kind, int number) {
  OutText record;
  const uint16_t code = RFMREC(r.port(), static_cast<int16_t>(kind), static_cast<int16_t>(number), record.out());
  return Read(code, RecordObject(kind, number, record.bytes()));
}

// The line report arrives as window texts: the report's name with "@"
// appended first, then each line followed by an empty text.
struct ReportWindow {
  bool json = false;
  std::string name;
  std::vector<Value> lines;
};

// The library calls this during RFLM with the window pointer passed to it. A null or empty text is
// skipped, which drops the empty separator after each line. The first text ending in "@", arriving
// before any name or line, becomes the report name without the "@". Any other text splits into its
// first character, the type, and everything from the third character on, the line: "A:Sales" gives
// type "A" and line "Sales".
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
    // Each line is flushed at once, so a person sees it while the report is still arriving.
    std::cout << line << '\n' << std::flush;
  }
}

Outcome Lines(Runner &r, bool json) {
  ReportWindow window{json, {}, {}};
  // The handler is installed only around RFLM and removed right after. No later text then reaches
  // it with this call's window, which dies on return.
  KorvaneSetWindowTextHandler(&ReceiveWindowText);
  const uint16_t code = RFLM(r.port(), &window);
  KorvaneSetWindowTextHandler(nullptr);
  if (!json) {
    // In the human form the lines are already on stdout. The outcome carries only the code and is
    // marked as printed.
    Outcome o = Result(code);
    o.printed = true;
    return o;
  }
  return Result(code, {{"report", window.name}, {"lines", std::move(window.lines)}});
}

// Progress on a terminal only: a script reading stderr gets no carriage returns.
class Progress {
 public:
  // The progress line is shown only when stderr is a terminal and there is something to count. The
  // destructor then ends the line that the carriage returns kept rewriting.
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
  if (!r.link().HoldOpen()) return Result(KORVANE_PORT_OPEN_FAILED);
  const int16_t port = 0;
  OutText text;
  // The summary is read first, to learn how many records of each kind to fetch.
  uint16_t code = RFM(port, text.out());
  if (code != 0) return Result(code);
  const auto counts = ParseSummary(text.bytes());
  Object records;
  int64_t total = 0;
  // The progress total is the sum of the registered counts: for example, 3, 0, 1 and 10 give 14
  // records, read kind by kind.
  for (const auto &c : counts) total += c.registered;
  Progress progress(total);
  int64_t done = 0;
  for (int kind = 0; kind < kRecordKinds; ++kind) {
    std::vector<Value> list;
    // Record numbers are 16-bit on the wire.
    for (int64_t i = 0; i < counts[kind].registered && i <= 32767; ++i) {
      OutText record;
      // The loop stops at 32767, so this cast never wraps; records past that number are not read.
      code = RFMREC(port, static_cast<int16_t>(kind), static_cast<int16_t>(i), record.out());
      // The first failing read ends the dump. Records already read are dropped, and failed_at
      // names the kind and number that failed.
      if (code != 0) return Result(code, {{"failed_at", Object{{"kind", kKindNames[kind]}, {"number", i}}}});
      list.push_back(RecordObject(kind, static_cast<int>(i), record.bytes()));
      progress.Step(++done);
    }
    records.push_back({kKindNames[kind], std::move(list)});
  }
  return Result(0, {{"summary", SummaryObject(counts)}, {"records", std::move(records)}});
}

// ---- reports -------------------------------------------------------------------

Outcome ReportXZ(Runner &r, int a, int b) {
  return Result(GetReportXZ(r.port(), static_cast<int16_t>(a), static_cast<int16_t>(b)));
}
Outcome ReportDate(Runner &r, const std::string &from, const std::string &to) {
  return Result(GetReportDate(r.port(), from.c_str(), to.c_str()));
}
Outcome ReportZ2Z(Runner &r, int first, int last) {
  return Result(GetReportZ2Z(r.port(), static_cast<int16_t>(first), static_cast<int16_t>(last)));
}

// ---- result texts --------------------------------------------------------------

// A result code's text as the library gives it, laid out as a message box would show it.
Outcome ShowStatus(int number, bool greek, bool network) {
  // The command line checks 0 to 65535, so the cast keeps the number exactly.
  const auto code = static_cast<uint16_t>(number);
  const FailureText text = DescribeFailure(code, greek, network);
  Outcome o = Result(0, {{"code", number},
                         {"link", network ? "network" : "serial"},
                         {"message", text.message},
                         {"action", text.action}});
  // Only codes other than KORVANE_OK and KORVANE_STATUS_FLAG get the error heading. The action
  // block is added only when the library has one.
  const bool error = code != KORVANE_OK && code != KORVANE_STATUS_FLAG;
  if (error) o.human = greek ? "Λάθος\n\n" : "Error\n\n";
  o.human += text.message + "\n";
  if (!text.action.empty()) o.human += std::string(greek ? "\nΛύση:\n" : "\nsuggested action:\n") + text.action + "\n";
  return o;
}

// --json anywhere on the line: even a usage error is then answered in JSON.
bool WantsJson(int argc, char **argv) {
  // Scans the raw argv because a failed parse may stop before --json is stored in the settings.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--json") return true;
  return false;
}

// The first word that is neither an option nor an option's value, when it names no subcommand.
std::string UnknownSubcommand(CLI::App &app, int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // These options take a value, so the next word is skipped. Words such as "--port=3", --json
    // and --greek start with "-" and are skipped whole below.
    if (word == "--port" || word == "--device" || word == "--net") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    try {
      // get_subcommand throws OptionNotFound for an unknown name. A known first word returns
      // empty, so CLI11's own message is used instead.
      app.get_subcommand(std::string(word));
      return {};
    } catch (const CLI::OptionNotFound &) {
      return std::string(word);
    }
  }
  return {};
}

// Device numbers are 16-bit.
CLI::Validator Int16() { return CLI::Range(-32768, 32767); }

}  // namespace

int Main(int argc, char **argv) {
  CLI::App app{"korvane: drive the electronic fiscal signature device"};
  app.require_subcommand(1);
  // With fallthrough, an option the subcommand does not know is matched by the main app, so --json
  // or --net after the subcommand still works.
  app.fallthrough();  // the link and output options may follow the subcommand too
  Settings s;
  auto *port_opt =
      app.add_option("--port", s.link.port, "Serial port number (1-20), default 1")->check(CLI::Range(1, 20));
  auto *device_opt =
      app.add_option("--device", s.link.device, "Serial device path, used as the port (e.g. a pseudo-terminal)");
  auto *net_opt = app.add_option("--net", s.link.net, "The device's IPv4 address: talk over the network (SDNP)");
  // --net cannot be combined with --port or --device, so only one link is chosen.
  net_opt->excludes(port_opt)->excludes(device_opt);
  app.add_flag("--greek", s.greek, "Failure texts in Greek");
  app.add_flag("--json", s.json, "One JSON document on stdout");

  // Reports the tool's compiled-in version next to KorvaneVersion() from the loaded library.
  const std::string version = std::string("korvane ") + KORVANE_VERSION_TEXT + " (library " + KorvaneVersion() + ")";
  app.set_version_flag("--version", version, "The tool's and the loaded library's versions");

  Runner runner(s);
  Job job;
  // name, job and serial_only are set by the chosen subcommand's callback and checked after
  // parsing.
  bool serial_only = false;
  std::string name;
  auto sub = [](CLI::App *parent, const char *command, const char *help) {
    return parent->add_subcommand(command, help);
  };
  // The chosen subcommand's work runs after parsing, under its full name ("report xz").
  const Register on_runner = [&](CLI::App *c, Job work, bool serial) {
    // CLI11 runs this callback after parsing. It only records the work; the job runs later, once
    // the link checks below pass.
    c->callback([&, c, work = std::move(work), serial] {
      const CLI::App *parent = c->get_parent();
      // A nested command's parent is not the main app, so "xz" under "report" is named "report
      // xz"; a top-level command keeps its own name.
      name = parent && parent->get_parent() ? parent->get_name() + " " + c->get_name() : c->get_name();
      job = work;
      serial_only = serial;
    });
  };
  auto on = [&](CLI::App *c, std::function<Outcome()> work, bool serial = false) {
    // Wraps work that ignores the Runner argument. serial marks commands that refuse --net.
    on_runner(c, [work = std::move(work)](Runner &) { return work(); }, serial);
  };

  on(sub(&app, "status", "Device status (\"?/\")"), [&] { return Status(runner); });
  on(sub(&app, "id", "Device identification (\"a/\")"), [&] { return Id(runner); });
  on(sub(&app, "info", "Maker, model and version (\"v/\")"), [&] { return Info(runner); });
  on(sub(&app, "clock", "The device's date and time (\"t/\")"), [&] { return Clock(runner); });

  // These variables are bound by reference, filled by parsing and read when the job runs. text is
  // shared by several subcommands because only one of them runs.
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

  auto *raw = sub(&app, "raw", "Send a whole command, e.g. \"?/\", and print the device's reply");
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
  // Checked after the whole line is parsed, because --ncr may come after the lines and lowers the
  // limit from six to five.
  header->parse_complete_callback([&] {
    if (header_args.lines.size() > (header_args.ncr ? 5u : 6u)) throw CLI::ValidationError("header", "too many lines");
  });
  on(header, [&] { return Header(runner, header_args); });

  std::vector<std::string> rates;
  auto *vat = sub(&app, "vat", "Set the five VAT rates (\"b/\", serial line only)");
  vat->add_option("rates", rates, "Five rates, as the device expects them (e.g. 6.00)")->expected(5)->required();
  on(vat, [&] { return Vat(runner, rates); }, true);

  int selector = 0;
  auto *recstd = sub(&app, "recstd", "Set one receipt standard field (\"S/\", serial line only)");
  recstd->add_option("selector", selector, "Field selector 1-7")->required()->check(CLI::Range(1, 7));
  recstd->add_option("text", text, "Field text")->required();
  on(recstd, [&] { return RecStd(runner, selector, text); }, true);

  // xz and z2z share first and second; only one of them can run.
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
  // Record numbers are limited to the int16_t range that the record call takes.
  record->add_option("number", number, "Record number, from 0")->required()->check(CLI::Range(0, 32767));
  on(record, [&] { return Record(runner, kind, number); });
  // s.json is read when the job runs, after parsing has set it.
  on(sub(fm, "lines", "The device's line report (\"A/\", \"Q/\")"), [&] { return Lines(runner, s.json); });
  on(sub(fm, "dump", "The summary and then every record"), [&] { return Dump(runner); });

  int code = 0;
  bool network_texts = false;
  auto *show = sub(&app, "show-status", "Show the text of a result code (no device needed)");
  show->add_option("code", code, "Result code")->required()->check(CLI::Range(0, 65535));
  show->add_flag("--network", network_texts, "The network link's texts (1 and 2 differ); also with --net");
  // Network texts come from --network or from a given --net address; no device is contacted.
  on(show, [&] { return ShowStatus(code, s.greek, network_texts || !s.link.net.empty()); });

  // The signing commands register through the same on_runner, so they get full names and
  // serial-only checks in the same way.
  AddSigningCommands(app, on_runner);

  // Every subcommand's help tells the options that choose the link and the output.
  for (CLI::App *command : app.get_subcommands([](CLI::App *) { return true; })) {
    const std::string footer =
        "Link and output (before or after the subcommand): --port N (1-20) | --device PATH | --net ADDRESS; "
        "--json, --greek";
    command->footer(footer);
    for (CLI::App *nested : command->get_subcommands([](CLI::App *) { return true; })) nested->footer(footer);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // An unknown first word gets its own message. Any other parse error is reported under whatever
    // name a callback had already set, possibly empty.
    const bool json = WantsJson(argc, argv);
    if (const std::string unknown = UnknownSubcommand(app, argc, argv); !unknown.empty())
      return UsageError("", "unknown subcommand \"" + unknown + "\" (korvane --help lists them)", json);
    return UsageError(name, e.what(), json);
  }
  // An empty address is a slip, not a wish for the serial line.
  if (net_opt->count() > 0 && s.link.net.empty()) return UsageError(name, "--net needs the device's IPv4 address", s.json);
  // No subcommand callback stored a job.
  if (!job) return UsageError("", "a subcommand is needed (korvane --help lists them)", s.json);
  // Checked here rather than in the parser because --net may come before or after the subcommand.
  if (serial_only && !s.link.net.empty())
    return UsageError(name, "talks over the serial line only: use --port or --device", s.json);
  // Boxes the library shows during the work become part of its report.
  const BoxCapture boxes;
  // BoxCapture lives until Main returns, so it covers both the job and Print.
  Outcome outcome = job(runner);
  return Print(name, std::move(outcome), s, runner.network());
}

}  // namespace korvane::cli

int main(int argc, char **argv) { return korvane::cli::Main(argc, argv); }
