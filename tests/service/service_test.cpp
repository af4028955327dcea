// korvane-service end to end: real HTTP over loopback, the virtual device on a pseudo-terminal
// or on UDP, real archive and journal files, a real SIGKILL.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "emulator/model/device_model.h"
#include "emulator/model/signer.h"
#include "fixtures/emulator_process.h"
#include "service_process.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary read; a missing file gives an empty string.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An SDNP address no other process uses: the process id spelt in the address (CTest runs
// every test in a process of its own, side by side); a test uses one address at a time.
std::string OwnAddress() {
  static unsigned next = 0;
  const auto pid = static_cast<unsigned>(::getpid());
  const unsigned second = ((next++ % 3 + 1) << 6) | ((pid >> 16) & 0x3f);
  return "127." + std::to_string(second) + "." + std::to_string((pid >> 8) & 0xff) + "." + std::to_string(pid & 0xff);
}

// Each byte as the character of that code point, the form "windows-1253" texts travel in.
std::string CodePoints(const std::string &bytes) {
  std::string utf8;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes 0x80 to 0xFF become two-byte UTF-8 for U+0080 to U+00FF: 0xE1 gives 0xC3 0xA1.
    if (b < 0x80) {
      utf8 += ch;
    } else {
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return utf8;
}

std::string Base64(const std::string &bytes) {
  static const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters of six bits each, highest first.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += a[(v >> shift) & 63];
  }
  // A one-byte tail ends in "==" and a two-byte tail in "=": "A" gives "QQ==", "AB" gives "QUI=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += rest == 2 ? a[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "c3-17"; appended rather than added, which keeps GCC 12's -Wrestrict false alarm away.
std::string KeyOf(const char *prefix, int client, int i) {
  return std::string(prefix).append(std::to_string(client)).append("-").append(std::to_string(i));
}

enum class Link { kSerial, kNetwork };

// The virtual device and the arguments that point the service at it.
struct Device {
  // address is declared before emu, so it is already set when emu's arguments are built;
  // reordering the fields would hand the emulator an empty address.
  explicit Device(Link link, std::vector<std::string> extra = {})
      : address(OwnAddress()), emu(KORVANE_EMU, With(extra, {"--udp", address})), link(link) {}
  static std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::vector<std::string> ServiceArgs(const std::string &archive) const {
    // Serial points the service at the emulator's pseudo-terminal; network points it at the same
    // UDP address the emulator was given.
    if (link == Link::kSerial) return {"--device", emu.line_path(), "--archive", archive};
    return {"--net", address, "--archive", archive};
  }
  std::string address;
  EmulatorProcess emu;
  Link link;
};

struct Reply {
  int status = 0;  // 0: no HTTP answer at all
  json body;
  bool replayed = false;
  std::string content_type;
  std::string retry_after;
};

Reply Send(httplib::Client &c, const std::string &method, const std::string &path, const std::string &body = {},
           httplib::Headers headers = {}) {
  httplib::Result r = method == "GET" ? c.Get(path.c_str(), headers)
                                      : c.Post(path.c_str(), headers, body, "application/json");
  Reply reply;
  // No HTTP answer, whether refused or timed out, leaves status 0 and a null body.
  if (!r) return reply;
  reply.status = r->status;
  // With exceptions off, a body that is not JSON parses to a discarded value instead of throwing.
  reply.body = json::parse(r->body, nullptr, false);
  reply.replayed = r->get_header_value("Idempotent-Replayed") == "true";
  reply.content_type = r->get_header_value("Content-Type");
  reply.retry_after = r->get_header_value("Retry-After");
  return reply;
}

Reply SignText(httplib::Client &c, const std::string &key, const std::string &text,
               const std::string &encoding = "utf-8") {
  // The encoding field travels as given: utf-8 unless the caller names another.
  return Send(c, "POST", "/v1/documents", json{{"text", text}, {"encoding", encoding}}.dump(),
              {{"Idempotency-Key", key}});
}

// Every filed document of the archive, checked against its signature line with the virtual
// device's key: document bytes by name.
std::map<std::string, std::string> VerifiedDocuments(const fs::path &root) {
  std::map<std::string, std::string> documents;
  const std::string key = emu::DeviceConfig{}.hmac_key;
  for (const auto &day : fs::directory_iterator(root)) {
    if (!day.is_directory()) continue;
    for (const auto &file : fs::directory_iterator(day.path())) {
      const std::string name = file.path().filename().string();
      // Only "_a.txt" files not starting with "unfiled-" count; the length check keeps the suffix
      // compare in range.
      if (name.size() < 6 || name.compare(name.size() - 6, 6, "_a.txt") != 0 || name.rfind("unfiled-", 0) == 0)
        continue;
      const std::string bytes = ReadFile(file.path());
      const std::string line = ReadFile(day.path() / (name.substr(0, name.size() - 6) + "_b.txt"));
      // The signature line's first space-separated field must equal the HMAC-SHA1 hex of the filed
      // bytes.
      EXPECT_EQ(line.substr(0, line.find(' ')), emu::HmacSha1Hex(key, bytes)) << name << " line " << line << " bytes " << bytes;
      // Keys are "day/name", relative to the archive root, the same form that replies give in
      // "document".
      documents[day.path().filename().string() + "/" + name] = bytes;
    }
  }
  return documents;
}

int64_t DeviceTotal(httplib::Client &c) {
  const Reply s = Send(c, "GET", "/v1/status");
  EXPECT_EQ(s.status, 200) << s.body.dump();
  // A device that has signed nothing reports last_signature as null or absent, which reads as
  // total 0.
  return s.body.value("last_signature", json()).is_null() ? 0 : s.body["last_signature"]["total"].get<int64_t>();
}

// gtest builds a fresh fixture for each test and each link parameter, so each run gets its own
// TempFolder for the archive.
class ServiceOnLink : public ::testing::TestWithParam<Link> {
 protected:
  TempFolder archive;
};

TEST_P(ServiceOnLink, SignsFilesAndClosesTheDay) {
  Device device(GetParam());
  ServiceProcess service(device.ServiceArgs(archive.path()));
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  auto c = service.Client();

  // "ΑΠΟΔΕΙΞΗ 1" in UTF-8; the device signs its Windows-1253 bytes.
  const std::string utf8 = "\xCE\x91\xCE\xA0\xCE\x9F\xCE\x94\xCE\x95\xCE\x99\xCE\x9E\xCE\x97 1\r\nTOTAL 1,00\r\n";
  const std::string cp1253 = "\xC1\xD0\xCF\xC4\xC5\xC9\xCE\xC7 1\r\nTOTAL 1,00\r\n";
  const Reply signed_reply = SignText(*c, "receipt-1", utf8);
  ASSERT_EQ(signed_reply.status, 201) << signed_reply.body.dump() << service.ErrorOutput();
  const std::string document = signed_reply.body["document"];
  // The filed document holds the Windows-1253 bytes, not the UTF-8 that was sent.
  EXPECT_EQ(ReadFile(fs::path(archive.path()) / document), cp1253);
  EXPECT_EQ(signed_reply.body["z"], 1);
  EXPECT_EQ(signed_reply.body["daily"], 1);

  // A long document of 8-bit bytes goes out in several blocks and is filed whole, given either
  // as code points (windows-1253) or as base64.
  std::string raw;
  // Ten lines of 23 bytes and thirty lines of 24 make 950 bytes, each line carrying the high bytes
  // 0xE1 to 0xE3.
  for (int i = 0; i < 40; ++i) raw += "LINE " + std::to_string(i) + " \xE1\xE2\xE3 0123456789\r\n";
  // Sent as code points, each byte travels as one character, and the service maps it back under
  // windows-1253.
  const Reply as_points = SignText(*c, "receipt-2", CodePoints(raw), "windows-1253");
  ASSERT_EQ(as_points.status, 201) << as_points.body.dump();
  EXPECT_EQ(ReadFile(fs::path(archive.path()) / as_points.body["document"].get<std::string>()), raw);
  const Reply b64 = SignText(*c, "receipt-3", Base64(raw), "base64");
  ASSERT_EQ(b64.status, 201) << b64.body.dump();
  EXPECT_EQ(ReadFile(fs::path(archive.path()) / b64.body["document"].get<std::string>()), raw);

  const Reply listed = Send(*c, "GET", "/v1/documents");
  ASSERT_EQ(listed.status, 200);
  ASSERT_EQ(listed.body["documents"].size(), 3u);
  // The list runs in signing order: index 0 is receipt-1 and index 2 is the base64 one.
  EXPECT_EQ(listed.body["documents"][0]["line"], signed_reply.body["line"]);
  const std::string name = listed.body["documents"][2]["name"];
  const Reply one = Send(*c, "GET", "/v1/documents/" + name);
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.body["line"], b64.body["line"]);
  // A single document returns its bytes base64-encoded.
  EXPECT_EQ(one.body["bytes"], Base64(raw));

  // Closing the day is keyed too, here z-1, with an empty body.
  const Reply closed = Send(*c, "POST", "/v1/closures", "", {{"Idempotency-Key", "z-1"}});
  ASSERT_EQ(closed.status, 201) << closed.body.dump() << service.ErrorOutput();
  EXPECT_EQ(closed.body["z"], 1);
  // The day's z file holds exactly the closure word that was returned.
  EXPECT_EQ(ReadFile(fs::path(archive.path()) / closed.body["z_file"].get<std::string>()),
            closed.body["closure_word"].get<std::string>());
  const Reply status = Send(*c, "GET", "/v1/status");
  EXPECT_EQ(status.body["last_z"]["z"], 1);
  // After the closure, the three documents are found under z=1, while the unfiltered list shows
  // only the new day.
  EXPECT_EQ(Send(*c, "GET", "/v1/documents?z=1").body["documents"].size(), 3u);
  EXPECT_EQ(Send(*c, "GET", "/v1/documents").body["documents"].size(), 0u) << "the new day is empty";
  EXPECT_EQ(VerifiedDocuments(archive.path()).size(), 3u);
}

TEST_P(ServiceOnLink, AKeyReachesTheDeviceOnce) {
  Device device(GetParam());
  ServiceProcess service(device.ServiceArgs(archive.path()));
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  auto c = service.Client();

  const Reply first = SignText(*c, "same-key", "RECEIPT 7\r\n");
  ASSERT_EQ(first.status, 201) << first.body.dump();
  EXPECT_FALSE(first.replayed);
  const Reply again = SignText(*c, "same-key", "RECEIPT 7\r\n");
  // A replay answers 200, flagged by Idempotent-Replayed, with the first reply's body unchanged.
  EXPECT_EQ(again.status, 200);
  EXPECT_TRUE(again.replayed);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(DeviceTotal(*c), 1) << "the device signed once";

  // A key stays bound to its first request: a different text, or the same key on closures, is
  // refused with 422.
  EXPECT_EQ(SignText(*c, "same-key", "RECEIPT 8\r\n").status, 422);
  EXPECT_EQ(Send(*c, "POST", "/v1/closures", "{}", {{"Idempotency-Key", "same-key"}}).status, 422);
  const Reply closed = Send(*c, "POST", "/v1/closures", "{}", {{"Idempotency-Key", "z"}});
  ASSERT_EQ(closed.status, 201);
  const Reply closed_again = Send(*c, "POST", "/v1/closures", "{}", {{"Idempotency-Key", "z"}});
  EXPECT_EQ(closed_again.status, 200);
  EXPECT_TRUE(closed_again.replayed);
  EXPECT_EQ(Send(*c, "GET", "/v1/status").body["last_z"]["z"], 1) << "the day was closed once";

  // The journal outlives the process: a restarted service still knows the key.
  service.Stop(SIGTERM);
  // The first instance is stopped before a second one opens the same archive and device.
  ServiceProcess restarted(device.ServiceArgs(archive.path()));
  ASSERT_TRUE(restarted.running()) << restarted.ErrorOutput();
  auto c2 = restarted.Client();
  const Reply after_restart = SignText(*c2, "same-key", "RECEIPT 7\r\n");
  EXPECT_EQ(after_restart.status, 200);
  EXPECT_TRUE(after_restart.replayed);
  EXPECT_EQ(DeviceTotal(*c2), 1);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, ServiceOnLink, ::testing::Values(Link::kSerial, Link::kNetwork),
                         [](const auto &info) { return info.param == Link::kSerial ? "Serial" : "Sdnp"; });

TEST(Service, AKeyStillRunningIsRefusedWith409) {
  TempFolder archive;
  // Each device reply is held 250 ms, so the first signing is still running when the second
  // request arrives after 400 ms.
  Device device(Link::kNetwork, {"--latency", "250"});
  ServiceProcess service(device.ServiceArgs(archive.path()));
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  std::thread first([&] {
    auto c = service.Client();
    EXPECT_EQ(SignText(*c, "slow", "SLOW ONE").status, 201);
  });
  // The first request's device work takes several replies of 250 ms each; the second arrives
  // while it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto c = service.Client();
  const Reply second = SignText(*c, "slow", "SLOW ONE");
  first.join();
  // While the first request still runs, the same key is refused with 409 as problem JSON, and the
  // device signs only once.
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.content_type, "application/problem+json");
  EXPECT_EQ(DeviceTotal(*c), 1);
}

TEST(Service, EightClientsSignFourHundredDocumentsNoneLost) {
  TempFolder archive;
  Device device(Link::kNetwork);
  ServiceProcess service(device.ServiceArgs(archive.path()));
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  std::mutex mutex;
  std::set<std::string> documents;
  std::vector<std::thread> clients;
  // Eight threads with fifty distinct keys each, "c0-0" to "c7-49": 400 documents in all.
  for (int client = 0; client < 8; ++client) {
    clients.emplace_back([&, client] {
      auto c = service.Client();
      for (int i = 0; i < 50; ++i) {
        const std::string text = "CLIENT " + std::to_string(client) + " RECEIPT " + std::to_string(i) + "\r\n";
        const Reply r = SignText(*c, KeyOf("c", client, i), text);
        // An ASSERT inside the lambda ends only that client's loop on failure; the counts after
        // the joins catch what is missing.
        ASSERT_EQ(r.status, 201) << r.body.dump();
        std::lock_guard lock(mutex);
        documents.insert(r.body["document"].get<std::string>());
      }
    });
  }
  for (auto &t : clients) t.join();
  EXPECT_EQ(documents.size(), 400u);
  const auto filed = VerifiedDocuments(archive.path());
  // Exactly 400 files verify: none lost and none extra.
  EXPECT_EQ(filed.size(), 400u);
  // Every name a reply gave must be a verified file on disk.
  for (const std::string &d : documents) EXPECT_TRUE(filed.count(d)) << d;
  auto c = service.Client();
  EXPECT_EQ(DeviceTotal(*c), 400);
}

// The service is killed at random moments while clients retry their keys until answered: every
// key ends with exactly one filed document, and the device signs nothing twice.
TEST_P(ServiceOnLink, KilledAtRandomMomentsEveryKeyGetsOneDocument) {
  Device device(GetParam(), {"--latency", "3"});
  // One fixed port for every instance, so clients keep retrying the same address across restarts.
  const int port = FreePort();
  std::atomic<bool> clients_done{false};
  std::mutex service_mutex;
  // service_mutex keeps the killer's replacement of the instance from overlapping the final status
  // read.
  auto service = std::make_unique<ServiceProcess>(device.ServiceArgs(archive.path()), port);
  ASSERT_TRUE(service->running()) << service->ErrorOutput();

  // Four clients of fifteen keys: sixty keys, each expected to end with one document.
  constexpr int kClients = 4, kKeys = 15;
  std::map<std::string, Reply> answers;
  std::mutex answers_mutex;
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = KeyOf("k", client, i);
        const std::string text = "CLIENT " + std::to_string(client) + " DOC " + std::to_string(i) + "\r\n";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
          // A new client for each attempt; the 2 s connect limit shortens the waits while the
          // service is down.
          httplib::Client c("127.0.0.1", port);
          c.set_connection_timeout(2);
          c.set_read_timeout(30);
          const Reply r = SignText(c, key, text);
          // A definite answer ends the key; a running key (409), a service down or an outcome
          // not yet known is asked again.
          const bool definite = r.status == 201 || r.status == 200 ||
                                (r.body.is_object() && r.body.value("type", "") == "urn:korvane:problem:unmatched");
          if (definite) {
            std::lock_guard lock(answers_mutex);
            answers[key] = r;
            break;
          }
          // Each key has 120 s to get a definite answer.
          ASSERT_LT(std::chrono::steady_clock::now(), give_up) << key << " never got an answer";
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    });
  }
  // Every 30 to 400 ms: SIGKILL, then a new instance on the same port, whose constructor waits for
  // the listening line before the lock is released.
  std::thread killer([&] {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> wait_ms(30, 400);
    while (!clients_done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(random)));
      std::lock_guard lock(service_mutex);
      // Checked again under the lock, so no kill follows the clients' end.
      if (clients_done) break;
      service->Stop(SIGKILL);
      service = std::make_unique<ServiceProcess>(device.ServiceArgs(archive.path()), port);
    }
  });
  for (auto &t : clients) t.join();
  clients_done = true;
  killer.join();

  // Every key got a definite answer before its 120 s ran out.
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kClients * kKeys));
  std::set<std::string> documents;
  for (const auto &[key, r] : answers) {
    // An unmatched problem stops a key's retries but fails here: every key must end with a
    // document.
    ASSERT_TRUE(r.status == 201 || r.status == 200) << key << ": " << r.body.dump();
    documents.insert(r.body["document"].get<std::string>());
  }
  EXPECT_EQ(documents.size(), answers.size()) << "one document per key";
  const auto filed = VerifiedDocuments(archive.path());
  std::map<std::string, int> copies;
  // Each key's text is unique, so any byte content filed twice was signed twice.
  for (const auto &[name, bytes] : filed) ++copies[bytes];
  for (const auto &[bytes, n] : copies) EXPECT_EQ(n, 1) << "signed twice: " << bytes;
  EXPECT_EQ(filed.size(), answers.size());
  std::lock_guard lock(service_mutex);
  auto c = service->Client();
  // Read under the lock, after the killer has stopped, from the instance left running.
  EXPECT_EQ(DeviceTotal(*c), static_cast<int64_t>(answers.size())) << "the device signed nothing twice";
}

// Requests refused for their form or their token: their codes, and not one byte to the device.
TEST(Service, RefusedRequestsSendNothingToTheDevice) {
  TempFolder archive;
  // A second folder keeps the token and the trace out of the archive.
  TempFolder scratch;
  const std::string token = "s3cret-token-of-this-shop";
  const std::string token_file = scratch.path() + "/token";
  // The token file ends in a newline, and the bearer token below, which has none, is still
  // expected to pass.
  std::ofstream(token_file) << token << "\n";
  const std::string trace = scratch.path() + "/wire.log";
  Device device(Link::kNetwork);
  auto args = device.ServiceArgs(archive.path());
  args.insert(args.end(), {"--token-file", token_file});
  // KORVANE_TRACE names a wire log; its size shows whether anything reached the device.
  ServiceProcess service(args, 0, {"KORVANE_TRACE=" + trace});
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  auto c = service.Client();
  const std::string bearer = "Bearer " + token;
  struct Case {
    const char *what;
    std::string method, path, body;
    httplib::Headers headers;
    int status;
  };
  // A valid token and key, so each case that uses them is refused only for its own flaw.
  const httplib::Headers auth{{"Authorization", bearer}, {"Idempotency-Key", "x1"}};
  const std::vector<Case> cases = {
      {"not JSON", "POST", "/v1/documents", "{text", auth, 400},
      {"not an object", "POST", "/v1/documents", "[1]", auth, 400},
      {"unknown field", "POST", "/v1/documents", R"({"text":"A","copies":2})", auth, 400},
      {"text not a string", "POST", "/v1/documents", R"({"text":7})", auth, 400},
      {"encoding not a string", "POST", "/v1/documents", R"({"text":"A","encoding":1})", auth, 400},
      {"unknown encoding", "POST", "/v1/documents", R"({"text":"A","encoding":"latin-1"})", auth, 400},
      {"no Windows-1253 form", "POST", "/v1/documents", R"({"text":"\u20ac\u4e2d"})", auth, 400},
      {"above U+00FF as windows-1253", "POST", "/v1/documents", R"({"text":"\u0391","encoding":"windows-1253"})",
       auth, 400},
      {"bad base64", "POST", "/v1/documents", R"({"text":"QUJD*","encoding":"base64"})", auth, 400},
      {"empty document", "POST", "/v1/documents", R"({"text":""})", auth, 400},
      {"zero byte", "POST", "/v1/documents", R"({"text":"A\u0000B"})", auth, 400},
      {"no key", "POST", "/v1/documents", R"({"text":"A"})", {{"Authorization", bearer}}, 400},
      {"key with a control byte", "POST", "/v1/documents", R"({"text":"A"})",
       {{"Authorization", bearer}, {"Idempotency-Key", "a\tb"}}, 400},
      {"closure with a field", "POST", "/v1/closures", R"({"z":3})", auth, 400},
      {"over 1 MiB", "POST", "/v1/documents", std::string(1100000, ' '), auth, 413},
      {"no token", "POST", "/v1/documents", R"({"text":"A"})", {{"Idempotency-Key", "x2"}}, 401},
      {"wrong token", "POST", "/v1/documents", R"({"text":"A"})",
       {{"Authorization", "Bearer " + token + "x"}, {"Idempotency-Key", "x3"}}, 401},
      {"status without a token", "GET", "/v1/status", "", {}, 401},
      {"closure without a token", "POST", "/v1/closures", "", {{"Idempotency-Key", "x4"}}, 401},
      {"day out of range", "GET", "/v1/documents?z=0", "", {{"Authorization", bearer}}, 400},
      {"day not a number", "GET", "/v1/documents?z=..%2F1", "", {{"Authorization", bearer}}, 400},
      {"name that is a path", "GET", "/v1/documents/..%2F..%2Fkorvane-service.journal", "",
       {{"Authorization", bearer}}, 404},
      {"name that is not a document", "GET", "/v1/documents/korvane-service.journal", "",
       {{"Authorization", bearer}}, 400},
  };
  // Each refusal must be problem JSON with a title and a detail, whatever its code.
  for (const Case &k : cases) {
    const Reply r = Send(*c, k.method, k.path, k.body, k.headers);
    EXPECT_EQ(r.status, k.status) << k.what << ": " << r.body.dump();
    EXPECT_EQ(r.content_type, "application/problem+json") << k.what;
    EXPECT_TRUE(r.body.contains("title") && r.body.contains("detail")) << k.what;
  }
  std::error_code none;
  // A trace file that was never created counts as empty.
  EXPECT_EQ(fs::exists(trace, none) ? fs::file_size(trace) : 0u, 0u) << "nothing went to the device";

  // The same service signs once asked properly, and only then the line carries anything.
  const Reply ok = Send(*c, "POST", "/v1/documents", R"({"text":"A"})",
                        {{"Authorization", bearer}, {"Idempotency-Key", "good"}});
  EXPECT_EQ(ok.status, 201) << ok.body.dump();
  // The trace grows once a request is valid, so its earlier emptiness means something.
  EXPECT_GT(fs::file_size(trace), 0u);
  EXPECT_EQ(Send(*c, "GET", "/v1/health").status, 200) << "health needs no token";
}

// Requests queue for the one worker; one that cannot start within --queue-deadline is answered
// 503 with Retry-After and never reaches the device, and its key signs when asked again.
TEST(Service, AQueuedRequestPastItsDeadlineIs503AndSignsNothing) {
  TempFolder archive;
  Device device(Link::kNetwork, {"--latency", "300"});
  auto args = device.ServiceArgs(archive.path());
  // Queued requests get one second to start, the limit the later check counts on.
  args.insert(args.end(), {"--queue-deadline", "1"});
  ServiceProcess service(args);
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  constexpr int kClients = 5;
  std::vector<Reply> replies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      auto c = service.Client();
      // Each thread writes only its own slot, and all threads are joined before the replies are
      // read.
      replies[i] = SignText(*c, KeyOf("q", i, 0), "QUEUED " + std::to_string(i));
    });
  }
  for (auto &t : clients) t.join();
  int signed_count = 0, late = 0;
  for (const Reply &r : replies) {
    if (r.status == 201) ++signed_count;
    // Late means 503 with the queue-full problem type and a Retry-After header.
    if (r.status == 503 && r.body.value("type", "") == "urn:korvane:problem:queue-full" && !r.retry_after.empty())
      ++late;
  }
  EXPECT_EQ(signed_count + late, kClients);
  EXPECT_GE(late, 1) << "each document takes over a second: five cannot all start within one";
  auto c = service.Client();
  // The device total equals the signed count: late requests sent nothing.
  EXPECT_EQ(DeviceTotal(*c), signed_count);
  for (int i = 0; i < kClients; ++i) {
    if (replies[i].status != 503) continue;
    const Reply again = SignText(*c, KeyOf("q", i, 0), "QUEUED " + std::to_string(i));
    EXPECT_EQ(again.status, 201) << again.body.dump();
    // The retried key is new to the journal, so it signs rather than replays.
    EXPECT_FALSE(again.replayed);
  }
  EXPECT_EQ(DeviceTotal(*c), kClients);
}

// Keys are kept --keep-days (30 by default) and then forgotten; a key still in doubt never is.
TEST(Service, TheJournalKeepsKeysThirtyDays) {
  TempFolder archive;
  Device device(Link::kNetwork);
  {
    ServiceProcess service(device.ServiceArgs(archive.path()));
    ASSERT_TRUE(service.running()) << service.ErrorOutput();
    auto c = service.Client();
    ASSERT_EQ(SignText(*c, "old", "OLD").status, 201);
    ASSERT_EQ(SignText(*c, "recent", "RECENT").status, 201);
  }
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open((archive.path() + "/korvane-service.journal").c_str(), &db), SQLITE_OK);
  // The journal is an SQLite file in the archive, edited here while no service runs.
  const auto age = [db](const char *key, int days) {
    // Backdates created by days times 86400 seconds: 31 days is 2678400 seconds before now.
    const std::string sql = "UPDATE requests SET created = strftime('%s','now') - " + std::to_string(days * 86400) +
                            " WHERE key = '" + key + "'";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  };
  age("old", 31);
  age("recent", 29);
  sqlite3_close(db);

  ServiceProcess service(device.ServiceArgs(archive.path()));
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  auto c = service.Client();
  // A different text under a remembered key is refused with 422, which shows the key survived the
  // restart.
  EXPECT_EQ(SignText(*c, "recent", "ANOTHER").status, 422) << "29 days: still known";
  EXPECT_EQ(SignText(*c, "old", "ANOTHER").status, 201) << "31 days: forgotten, a new request";
}

TEST(Service, ListensBeyondLoopbackOnlyWithAToken) {
  TempFolder archive;
  const int status =
      RunToEnd({KORVANE_SERVICE, "--net", "127.0.0.1", "--archive", archive.path(), "--listen", "0.0.0.0:0"}, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(Service, DescribesItselfAndCountsItsWork) {
  TempFolder archive;
  Device device(Link::kNetwork);
  ServiceProcess service(device.ServiceArgs(archive.path()));
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  auto c = service.Client();
  ASSERT_EQ(SignText(*c, "m1", "ONE").status, 201);
  // The repeat is the one replay that the metrics then count.
  ASSERT_EQ(SignText(*c, "m1", "ONE").status, 200);
  const Reply api = Send(*c, "GET", "/v1/openapi.json");
  ASSERT_EQ(api.status, 200);
  EXPECT_EQ(api.body["openapi"], "3.1.0");
  for (const char *path : {"/v1/documents", "/v1/closures", "/v1/status", "/v1/fiscal-memory", "/metrics"})
    EXPECT_TRUE(api.body["paths"].contains(path)) << path;
  // The fiscal-memory view answers with a non-empty fields value.
  const Reply memory = Send(*c, "GET", "/v1/fiscal-memory");
  EXPECT_EQ(memory.status, 200);
  EXPECT_FALSE(memory.body["fields"].empty());
  httplib::Result metrics = c->Get("/metrics");
  ASSERT_TRUE(metrics);
  // The trailing newline keeps a count of 1 from matching 10 or 11.
  EXPECT_NE(metrics->body.find("korvane_documents_signed_total 1\n"), std::string::npos) << metrics->body;
  EXPECT_NE(metrics->body.find("korvane_idempotent_replays_total 1\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("korvane_device_round_trip_seconds_count "), std::string::npos);
}

TEST(Service, ADeviceThatDoesNotAnswerIsAProblemNotASignature) {
  TempFolder archive;
  // Nobody serves SDNP at this address.
  ServiceProcess service({"--net", OwnAddress(), "--archive", archive.path()});
  ASSERT_TRUE(service.running()) << service.ErrorOutput();
  auto c = service.Client();
  const Reply status = Send(*c, "GET", "/v1/status");
  EXPECT_EQ(status.status, 503);
  EXPECT_EQ(status.body["code"], 2);
  const Reply sign = SignText(*c, "lost", "NOBODY");
  EXPECT_EQ(sign.status, 503) << sign.body.dump();
  // The failed signing carries no signature line.
  EXPECT_FALSE(sign.body.contains("line"));
}

}  // namespace
}  // namespace korvane::testing
