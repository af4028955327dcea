// korvane-emu: a virtual signature device on a pseudo-terminal and on SDNP.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <utility>

#include "emulator/emulator.h"
#include "emulator/faults.h"
#include "emulator/model/device_model.h"
#include "emulator/verify_archive.h"

int main(int argc, char **argv) {
  using korvane::emu::EmulatorOptions;
  // The defaults in EmulatorOptions stand for every option that is not given.
  EmulatorOptions options;
  CLI::App app{
      "korvane-emu: a virtual electronic signature device.\n"
      "It serves the serial protocol on a pseudo-terminal and, with --udp, SDNP on UDP.\n"
      "The first line it prints is the pseudo-terminal's path (with --no-serial: the UDP\n"
      "address), once it is ready to serve. SIGINT or SIGTERM stop it (the state is saved,\n"
      "the link removed); SIGUSR1 clears every fault.",
      "korvane-emu"};
  // The footer puts the control-line list into --help.
  app.footer(korvane::emu::ControlHelp());
  app.set_version_flag("--version", std::string("korvane-emu ") + KORVANE_VERSION_TEXT);

  app.add_option("--serial-number", options.serial_number, "The device's serial number (default KRV0000001)");
  app.add_option("--fixed-clock", options.fixed_clock,
                 "Run on a clock that stands still at \"YYYY-MM-DD HH:MM:SS\" (for tests); "
                 "default: the host's clock")
      ->type_name("TIME");
  app.add_flag("--cmos-reset", options.cmos_reset,
               "Start as after a CMOS reset: the open day's working memory is lost and the "
               "recovery procedure begins");
  app.add_option("--state", options.state_path,
                 "State file: loaded at start (a missing file starts a new device, a damaged one "
                 "stops it with an error) and saved after every change")
      ->type_name("PATH");
  app.add_option("--link", options.link_path, "Make a symlink here to the pseudo-terminal")
      ->type_name("PATH");
  // 0 means unpaced; N gives N/10 bytes per second, so 9600 gives 960.
  app.add_option("--baud", options.baud,
                 "Pace the line at N/10 bytes per second both ways, as a real line (default: unpaced)")
      ->check(CLI::Range(0, 4000000))
      ->type_name("N");
  app.add_flag("--no-serial", options.no_serial, "No serial line: SDNP only (needs --udp)");
  app.add_option("--udp", options.udp_address, "Serve SDNP on this local IPv4 address (any 127.x works)")
      ->type_name("ADDR");
  app.add_option("--udp-port", options.udp_port, "SDNP's UDP port")->capture_default_str()
      ->type_name("PORT");
  app.add_option("--control", options.control_path,
                 "Unix socket on which fault lines are taken while running (see below)")
      ->type_name("PATH");

  auto &f = options.faults;
  // NonNegativeNumber bounds only from below, unlike the control line's cap of 1000000.
  app.add_option("--busy", options.busy, "Answer status 14 (busy) to the first N commands")
      ->check(CLI::NonNegativeNumber)
      ->type_name("N");
  // Filled from two values and checked by hand after parsing, because a count of 0 may come with
  // code 0, but a positive count needs a code from 1 to 255.
  std::pair<int, int> refusal{0, 0};
  app.add_option("--refuse", refusal, "Answer status CODE to the first N commands without running them")
      ->type_name("N CODE");
  app.add_flag("--paper-out", options.paper_out, "Printing commands answer status 25 (paper end)");
  app.add_flag("--refuse-enquiry", f.refuse_enquiry, "Answer every ENQ with CAN");
  app.add_flag("--ignore-enq", f.ignore_enq, "Never answer ENQ");
  app.add_flag("--no-ack", f.no_ack, "Neither acknowledge nor run command frames");
  app.add_option("--corrupt-every", f.corrupt_every, "Send every Nth reply frame with wrong checksum digits")
      ->check(CLI::NonNegativeNumber)
      ->type_name("N");
  app.add_option("--pause-in-frame", f.pause_in_frame_ms, "Pause MS milliseconds in the middle of every reply frame")
      ->check(CLI::Range(0, 60000))
      ->type_name("MS");
  app.add_option("--drop-every", f.drop_every, "Lose every Nth datagram the device sends")
      ->check(CLI::NonNegativeNumber)
      ->type_name("N");
  app.add_option("--nak-every", f.nak_every, "Answer every Nth new REQ with NAK")->check(CLI::NonNegativeNumber)
      ->type_name("N");
  app.add_option("--rst-every", f.rst_every, "Answer every Nth new REQ with RST")->check(CLI::NonNegativeNumber)
      ->type_name("N");
  app.add_option("--latency", f.latency_ms, "Wait MS milliseconds before every reply")->check(CLI::Range(0, 60000))
      ->type_name("MS");

  std::string archive;
  CLI::App *verify = app.add_subcommand(
      "verify-archive",
      "Check every document of an archive against its signature lines and every Z file against its day's "
      "signatures, with this virtual device's key; one line per mismatch. Exit 0 only when all verify");
  verify->add_option("DIR", archive, "The archive's root folder")->required()->type_name("DIR");

  // CLI11_PARSE returns from main on --help, --version or a parse error.
  CLI11_PARSE(app, argc, argv);
  if (verify->parsed()) {
    // Checked with the default DeviceConfig's hmac_key, whatever --serial-number or --state say;
    // exit 2 when unreadable, 1 on any mismatch, 0 otherwise.
    const auto verdict = korvane::emu::VerifyArchive(archive, korvane::emu::DeviceConfig{}.hmac_key, stdout);
    return verdict.unreadable ? 2 : verdict.mismatches > 0 ? 1 : 0;
  }
  // {0, 0}, the value when --refuse is absent, passes; {3, 0}, {1, 256} and negative values stop
  // with exit 2.
  if (refusal.first < 0 || refusal.second < 0 || refusal.second > 255 || (refusal.first > 0 && refusal.second == 0)) {
    std::fprintf(stderr, "korvane-emu: --refuse wants a count and a status code from 1 to 255\n");
    return 2;
  }
  options.refuse_count = refusal.first;
  options.refuse_code = refusal.second;
  // The ready line goes to stdout and problems go to stderr; RunEmulator's return becomes the exit
  // code.
  return korvane::emu::RunEmulator(options, stdout, stderr);
}
