// korvane-service: one device, its archive, and an HTTP API any program of the shop can sign through.
#include <korvane.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "api.h"
#include "device.h"
#include "journal.h"
#include "metrics.h"

namespace {

namespace fs = std::filesystem;
using namespace korvane::service;

bool Loopback(const std::string &host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// "HOST:PORT", "HOST" (port 8470) or "[v6]:PORT".
bool SplitListen(const std::string &text, std::string *host, int *port) {
  *port = 8470;
  std::string rest = text;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) return false;
    *host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    rest = rest.substr(1);
  } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
    *host = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
  } else {
    *host = rest;
    return !host->empty();
  }
  // At most five digits keeps std::stoi in range, and the check after it refuses 65536..99999;
  // "host:" and ":80" are refused here.
  if (host->empty() || rest.empty() || rest.size() > 5 || rest.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *port = std::stoi(rest);
  return *port <= 65535;
}

// Mediates with the messages the library would show a person: the service has nobody to show
// them to, so they go to the log.
int LogMessageBox(const char *text, const char *caption, unsigned) {
  // Logs the message and always answers 1; null texts print as empty.
  std::fprintf(stderr, "korvane-service: %s: %s\n", caption ? caption : "", text ? text : "");
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"korvane-service: the shop's fiscal service. One process owns one signature device and its "
               "archive; programs sign over HTTP (JSON), and a retried request never signs twice."};
  DeviceChoice device;
  std::string archive, journal_path, listen = "127.0.0.1:8470", token_file;
  int queue_deadline = 30, keep_days = 30;
  auto *port_option = app.add_option("--port", device.port, "Serial port number of the device (1..20)")
                          ->check(CLI::Range(1, 20));
  auto *device_option = app.add_option("--device", device.device, "Serial device path (a tty or pseudo-terminal)");
  auto *net_option = app.add_option("--net", device.net, "The device's IPv4 address (SDNP over UDP)");
  // --net cannot be combined with --port or --device, so the device is reached over the network or
  // over a serial line, not both.
  net_option->excludes(port_option)->excludes(device_option);
  app.add_option("--archive", archive, "Archive folder: one Z folder per day, made when missing")->required();
  app.add_option("--journal", journal_path, "Request journal (SQLite); default: ARCHIVE/korvane-service.journal");
  app.add_option("--listen", listen, "Address to listen on, HOST[:PORT]; not loopback needs --token-file")
      ->capture_default_str();
  app.add_option("--token-file", token_file, "File holding the bearer token every request must carry");
  app.add_option("--queue-deadline", queue_deadline, "Seconds a device request may wait for its turn")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--keep-days", keep_days, "Days the journal keeps finished keys")
      ->check(CLI::Range(30, 3650))
      ->capture_default_str();
  app.set_version_flag("--version", std::string("korvane-service ") + KorvaneVersion());
  CLI11_PARSE(app, argc, argv);

  std::string host;
  int port = 0;
  if (!SplitListen(listen, &host, &port)) {
    std::cerr << "korvane-service: --listen wants HOST[:PORT], not \"" << listen << "\"\n";
    return 2;
  }
  std::string token;
  if (!token_file.empty()) {
    std::ifstream in(token_file, std::ios::binary);
    if (!in) {
      std::cerr << "korvane-service: cannot read the token file " << token_file << "\n";
      return 2;
    }
    // Reads the whole file; trailing whitespace such as a final newline is dropped before the
    // checks, while whitespace inside still refuses the token.
    token.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
    if (token.size() < 16 || token.find_first_of(" \t\r\n") != std::string::npos) {
      std::cerr << "korvane-service: the token must be one word of at least 16 characters\n";
      return 2;
    }
  }
  // A token is optional on loopback but required anywhere else, so any other listener demands a
  // bearer token.
  if (!Loopback(host) && token.empty()) {
    std::cerr << "korvane-service: listening on " << host << " (not loopback) needs --token-file\n";
    return 2;
  }

  std::error_code error;
  // The archive folder is made if missing, then made absolute and normalised before the default
  // journal path and the worker are derived from it.
  fs::create_directories(archive, error);
  archive = fs::absolute(archive, error).lexically_normal().string();
  if (journal_path.empty()) journal_path = (fs::path(archive) / "korvane-service.journal").string();
  std::string why;
  std::unique_ptr<Journal> journal = Journal::Open(journal_path, &why);
  if (!journal) {
    std::cerr << "korvane-service: journal " << journal_path << ": " << why << "\n";
    return 1;
  }
  // Days to seconds, e.g. 30 days is 2,592,000 seconds; this also prunes old finished keys at
  // once.
  journal->KeepFor(static_cast<int64_t>(keep_days) * 86400);

  // Signals are taken by one thread that stops the server; the others never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocked before any other thread starts, so every thread created later inherits the mask and
  // only sigwait in the stopper takes SIGTERM or SIGINT.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a closed connection then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  // Set before the worker exists, so every library message goes to stderr.
  KorvaneSetMessageBoxHandler(LogMessageBox);
  Metrics metrics;
  // Declared after metrics and journal, the worker is destroyed before them while it still holds
  // references to both; api, declared later, goes first.
  DeviceWorker worker(device, archive, *journal, metrics);
  ApiSettings settings;
  settings.token = token;
  settings.queue_deadline = std::chrono::seconds(queue_deadline);
  Api api(settings, worker, *journal, metrics);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Bodies above 1 MiB (1,048,576 bytes) are refused; 32 pool threads serve connections, while
  // device jobs still run one after another on the worker.
  server.set_payload_max_length(1 << 20);
  server.set_read_timeout(10);
  server.set_write_timeout(10);
  server.set_keep_alive_timeout(30);
  server.set_keep_alive_max_count(1000);
  api.Mount(server);
  // Port 0 ("host:0") asks for any free port and bound is the one chosen; otherwise bound is the
  // given port, or -1 when binding failed.
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "korvane-service: cannot listen on " << listen << "\n";
    return 1;
  }
  // stop_signals is copied into the thread; server.stop() makes listen_after_bind return in the
  // main thread.
  std::thread stopper([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
  });
  // An IPv6 host is printed in brackets so the URL stays valid.
  std::cout << "korvane-service listening on http://" << (host.find(':') != std::string::npos ? "[" + host + "]" : host)
            << ":" << bound << "/" << std::endl;
  server.listen_after_bind();
  // Stopped by a signal, or the server failed: the signal thread must end either way.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
