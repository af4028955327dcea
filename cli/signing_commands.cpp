#include "signing_commands.h"

#include <korvane.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "out_text.h"
#include "output.h"
#include "text.h"

namespace korvane::cli {
namespace {

namespace fs = std::filesystem;

// ---- what the library showed ------------------------------------------------------

// A message box the library showed during the command (Windows-1253 as it came).
struct Box {
  std::string text, caption;
};

std::vector<Box> g_boxes;

int CaptureBox(const char *text, const char *caption, unsigned) {
  g_boxes.push_back({text ? text : "", caption ? caption : ""});
  return 1;  // OK
}

// Boxes shown from now on are kept for the command's report instead of going to stderr.
class BoxCapture {
 public:
  BoxCapture() {
    g_boxes.clear();
    KorvaneSetMessageBoxHandler(&CaptureBox);
  }
  ~BoxCapture() { KorvaneSetMessageBoxHandler(nullptr); }
  BoxCapture(const BoxCapture &) = delete;
  BoxCapture &operator=(const BoxCapture &) = delete;
  std::size_t count() const { return g_boxes.size(); }
};

bool BoxSays(const Box &box, std::string_view words) { return box.text.find(words) != std::string::npos; }

// ---- results ------------------------------------------------------------------------

// What one subcommand found. A command fails when the library's result is not 0, or when the
// library answered 0 after telling the user in a box that it could not do the work.
struct Outcome {
  uint16_t code = 0;
  Object fields;
  bool failed = false;
  std::string error;   // UTF-8; replaces the code's own text when set
  std::string action;  // UTF-8; what the user can do about it
  std::vector<std::string> notes;  // UTF-8 lines for a person, printed to stderr
  std::string human;               // when set, printed for a person instead of the fields
};

Outcome Success(Object fields) {
  Outcome o;
  o.fields = std::move(fields);
  return o;
}

Outcome Failure(uint16_t code, std::string error = {}, std::string action = {}) {
  Outcome o;
  o.code = code;
  o.failed = true;
  o.error = std::move(error);
  o.action = std::move(action);
  return o;
}

// Texts of the result codes the archive adds to the library's table.
std::optional<FailureText> ArchiveFailureText(uint16_t code) {
  switch (code) {
    case 1003:
      return FailureText{"refused, nothing written: a device text meant for a file name is not a plain name",
                         "Check the device's serial number and clock"};
    case 1004:
      return FailureText{"refused before signing: the document holds a zero byte",
                         "The archive could not reproduce such a document; remove the zero bytes"};
    case 1005:
      return FailureText{"the device signed, but the document is not filed as it should be (the archive files could "
                         "not be written, or are kept under a safe \".unfiled\" name)",
                         "Do not sign it again: keep the signature line shown here with the document; check the disk"};
    case 1006:
      return FailureText{"nothing was signed: the archive could not hold the document (the device's block was "
                         "cancelled)",
                         "Check the archive folder and the disk, then sign the document again"};
    case 1007:
      return FailureText{"nothing was signed: the file to sign cannot be opened or read", "Check the file's name"};
    case 1008:
      return FailureText{"the device's line report did not end within the library's bound", "Check the device"};
    case 1009:
      return FailureText{"nothing was sent: no document is open (its start failed, or a block's answer was lost)",
                         "Start the document again"};
    case 65535:
      return FailureText{"the open day's folder is missing or holds no documents", "Check the archive folder"};
    default:
      return std::nullopt;
  }
}

Value BoxesValue() {
  std::vector<Value> list;
  for (const Box &b : g_boxes) list.push_back(Object{{"caption", FromDevice(b.caption)}, {"text", FromDevice(b.text)}});
  return list;
}

int Print(const std::string &command, Outcome o, const SigningSettings &s, bool network) {
  if (!g_boxes.empty()) o.fields.push_back({"messages", BoxesValue()});
  if (!o.failed) {
    if (s.json) {
      Object doc{{"command", command}, {"result", 0}};
      doc.insert(doc.end(), o.fields.begin(), o.fields.end());
      WriteJson(std::cout, Value(std::move(doc)));
    } else if (!o.human.empty()) {
      std::cout << o.human;
    } else {
      if (o.fields.empty()) std::cout << "ok\n";
      WriteHuman(std::cout, o.fields);
      for (const std::string &note : o.notes) std::cerr << "korvane " << command << ": " << note << '\n';
    }
    return 0;
  }
  FailureText failure{o.error, o.action};
  if (failure.message.empty()) {
    if (const auto own = ArchiveFailureText(o.code)) {
      failure = *own;
    } else {
      failure = DescribeFailure(o.code, s.greek, network);
    }
  }
  if (s.json) {
    Object doc{{"command", command}, {"result", o.code}, {"error", failure.message}, {"action", failure.action}};
    doc.insert(doc.end(), o.fields.begin(), o.fields.end());
    WriteJson(std::cout, Value(std::move(doc)));
  } else {
    if (!o.fields.empty()) WriteHuman(std::cout, o.fields);
    std::cerr << "korvane " << command << ": failed";
    if (o.code != 0) std::cerr << " with code " << o.code;
    std::cerr << ": " << failure.message << '\n';
    if (!failure.action.empty()) std::cerr << failure.action << '\n';
    for (const std::string &note : o.notes) std::cerr << "korvane " << command << ": " << note << '\n';
  }
  return 1;
}

// A library answer of 0 whose boxes say the work was not done.
Outcome FailureFromBoxes() {
  const Box &box = g_boxes.back();
  return Failure(0, FromDevice(box.text) + " (" + FromDevice(box.caption) + ")");
}

// ---- the archive on disk ------------------------------------------------------------------

std::string Zero4(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%04ld", value);
  return text;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string ZFolderName(long z) { return "Z" + Zero4(z); }

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder.empty() ? "." : folder, error)) {
    if (entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
  }
  return names;
}

// The archive's own order: names of one folder differ in date and daily count, fixed-width
// fields that only grow longer past 9999.
void SortAsSigned(std::vector<std::string> &names) {
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
}

// Size and time of change of every file of a folder, to tell afterwards what a call wrote.
using Snapshot = std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>;

Snapshot TakeSnapshot(const std::string &folder) {
  Snapshot shot;
  std::error_code error;
  for (const std::string &name : Names(folder)) {
    const fs::path path = fs::path(folder.empty() ? "." : folder) / name;
    shot[name] = {fs::file_size(path, error), fs::last_write_time(path, error)};
  }
  return shot;
}

std::vector<Value> Changed(const Snapshot &before, const Snapshot &after, std::string_view suffix = {}) {
  std::vector<std::string> names;
  for (const auto &[name, state] : after) {
    if (!suffix.empty() && !EndsWith(name, suffix)) continue;
    const auto old = before.find(name);
    if (old == before.end() || old->second != state) names.push_back(name);
  }
  SortAsSigned(names);
  return std::vector<Value>(names.begin(), names.end());
}

// The words of a signature line: signature, daily count, total count, YYMMDDHHMM, serial.
std::vector<std::string> Words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The document file a signature line belongs to, in the Z folder of closure z.
std::string DocumentPath(const std::string &folder, std::string_view line, long z) {
  const std::vector<std::string> w = Words(line);
  if (w.size() < 5 || w[3].size() < 6) return {};
  const std::string path = folder + w[4] + w[3].substr(0, 6) + Zero4(z) + w[1] + "_a.txt";
  std::error_code error;
  return fs::exists(path, error) ? path : std::string();
}

// The daily count in a document file's name (the four digits before "_a.txt"); -1 when none.
long DailyCountOf(const std::string &name) {
  if (!EndsWith(name, "_a.txt") || name.size() < 10) return -1;
  const std::string digits = name.substr(name.size() - 10, 4);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(digits);
}

// ---- the link --------------------------------------------------------------------------

struct Device {
  explicit Device(const SigningSettings &s) : session(s.link) {}
  LinkSession session;
  int16_t port() const { return session.port(); }
  bool network() const { return session.network(); }
};

// The last closed Z number, asked with the port given to every call.
std::optional<long> LastClosedZ(int16_t port) {
  int32_t n[4] = {};
  if (LastZ(port, &n[0], &n[1], &n[2], &n[3]) != 0) return std::nullopt;
  return n[0];
}

Object SignatureObject(OutText (&words)[5]) {
  return {{"total", FromDevice(words[0].bytes())},
          {"daily", FromDevice(words[1].bytes())},
          {"date", FromDevice(words[2].bytes())},
          {"time", FromDevice(words[3].bytes())},
          {"signature", FromDevice(words[4].bytes())}};
}

// ---- sign ---------------------------------------------------------------------------------

struct SignArgs {
  std::vector<std::string> files;
  std::string archive;
  int block_size = 0;
  bool cp737 = false;
  bool utf8 = false;
};

// Over the network a block's command must fit an SDNP frame of 500 bytes even when it goes
// out in base64: "&/" + 4 characters per 3 bytes + "/".
constexpr int kSerialBlock = 500;
constexpr int kNetworkBlock = 372;

std::optional<std::string> ReadDocument(const std::vector<std::string> &files, std::string *unreadable) {
  std::string document;
  if (files.empty() || (files.size() == 1 && files[0] == "-")) {
    document.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return document;
  }
  for (const std::string &file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      *unreadable = file;
      return std::nullopt;
    }
    document.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return document;
}

// A temp.txt that still held a document was moved aside by the start: tell the operator what
// the device signed last, so that whether that document was signed can be told.
Object UnfiledReport(const Box &box, const std::string &z_folder) {
  Object report{{"moved_to", FromDevice(box.caption)}, {"message", FromDevice(box.text)}};
  OutText words[5];
  const uint16_t code = LastSignature(0, 0, words[0].out(), words[1].out(), words[2].out(), words[3].out(),
                                      words[4].out());
  long last_filed = -1;
  std::string last_filed_name;
  for (const std::string &name : Names(z_folder)) {
    if (const long daily = DailyCountOf(name); daily > last_filed) {
      last_filed = daily;
      last_filed_name = name;
    }
  }
  if (code != 0) {
    report.push_back({"device_last_signature_result", code});
    return report;
  }
  report.push_back({"device_last_signature", SignatureObject(words)});
  report.push_back({"last_filed_document", last_filed_name.empty() ? std::string("none") : last_filed_name});
  const long device_daily = std::atol(words[1].bytes().c_str());
  report.push_back({"signed_after_last_filed", device_daily > last_filed});
  return report;
}

Outcome Sign(Device &d, const SignArgs &a) {
  std::string unreadable;
  std::optional<std::string> document = ReadDocument(a.files, &unreadable);
  if (!document) return Failure(1001, "cannot read " + unreadable);
  if (a.utf8) document = ToDevice(*document);
  if (document->find('\0') != std::string::npos) return Failure(1004);
  const std::size_t block = static_cast<std::size_t>(a.block_size > 0 ? a.block_size
                                                     : d.network() ? kNetworkBlock
                                                                   : kSerialBlock);

  const std::string root = WithSlash(a.archive);
  // The library makes only the day's folder; the root is the operator's to name, and here to make.
  std::error_code error;
  fs::create_directories(root, error);
  BoxCapture boxes;
  const int16_t port = d.port();
  uint16_t code = AutoStartSignatureBlock(port, root.c_str(), 0);
  // The start leaves a given port open for the blocks and the close.
  struct PortCloser {
    int16_t port;
    ~PortCloser() {
      if (port != 0) VCloseSerial(port);
    }
  } closer{port};
  if (code == 1006) return Failure(code, "the document cannot be kept in the archive folder: nothing was signed");
  if (code != 0) return Failure(code);

  Outcome o;
  for (const Box &box : g_boxes) {
    if (BoxSays(box, "moved aside")) continue;
    // Any other box means the document could not be kept: nothing was opened on the device.
    return FailureFromBoxes();
  }
  const std::optional<long> last_z = LastClosedZ(0);
  const std::string z_folder = root + ZFolderName(last_z.value_or(0) + 1) + "/";
  if (boxes.count() > 0) {
    o.fields.push_back({"unfiled", UnfiledReport(g_boxes.front(), z_folder)});
    o.notes.push_back("a document left unfiled by an earlier run was moved aside: see \"unfiled\"");
  }

  std::size_t blocks = 0;
  for (std::size_t at = 0; at < document->size(); at += block, ++blocks) {
    const std::string text = document->substr(at, block);
    code = AutoSendBlock(0, text.c_str(), a.cp737 ? 1 : 0, 0);
    if (code != 0) {
      OutText words[5];
      CancelSignatureBlock(0, words[0].out(), words[1].out(), words[2].out(), words[3].out(), words[4].out());
      Outcome failed = Failure(code);
      failed.fields = std::move(o.fields);
      failed.fields.push_back({"blocks_sent", static_cast<int64_t>(blocks)});
      failed.notes.push_back("the device's block was cancelled; nothing was signed");
      return failed;
    }
  }

  OutText line;
  const std::size_t boxes_before_end = boxes.count();
  code = AutoEndSignatureBlock(0, line.out(), 0);
  const std::string signature_line = line.bytes();
  if (!signature_line.empty()) o.fields.push_back({"line", FromDevice(signature_line)});
  o.fields.push_back({"blocks", static_cast<int64_t>(blocks)});
  o.fields.push_back({"bytes", static_cast<int64_t>(document->size())});
  if (code != 0) {
    Outcome failed = Failure(code);
    failed.fields = std::move(o.fields);
    if (signature_line.empty())
      failed.notes.push_back("the device may have signed the document; it stays in " + z_folder +
                             "temp.txt and the next sign moves it aside");
    return failed;
  }
  if (signature_line.empty()) {
    if (boxes.count() > boxes_before_end) return FailureFromBoxes();
    return Failure(0, "the library handed back no signature line");
  }
  const std::string path = DocumentPath(z_folder, signature_line, last_z.value_or(0) + 1);
  if (!path.empty()) o.fields.push_back({"document", path});
  return o;
}

// ---- sign-file, last-signature, cancel ---------------------------------------------------

Outcome SignFile(Device &d, const std::string &file, const std::string &folder_arg, bool cp737) {
  const std::string folder = WithSlash(folder_arg);
  BoxCapture boxes;
  OutText line;
  const uint16_t code = AutoSendSignatureFile(d.port(), file.c_str(), folder.c_str(), cp737 ? 1 : 0, line.out(), 0);
  Outcome o = code != 0 ? Failure(code) : Outcome{};
  const std::string signature_line = line.bytes();
  if (!signature_line.empty()) o.fields.push_back({"line", FromDevice(signature_line)});
  if (code == 0 && signature_line.empty()) return boxes.count() ? FailureFromBoxes() : Failure(0, "no signature line");
  if (code == 0) {
    if (const auto z = LastClosedZ(d.port())) {
      const std::string path = DocumentPath(folder, signature_line, *z + 1);
      if (!path.empty()) o.fields.push_back({"document", path});
    }
  }
  return o;
}

Outcome ReadLastSignature(Device &d, int number) {
  OutText words[5];
  const uint16_t code = LastSignature(d.port(), static_cast<int16_t>(number), words[0].out(), words[1].out(),
                                      words[2].out(), words[3].out(), words[4].out());
  if (code != 0) return Failure(code);
  return Success(SignatureObject(words));
}

Outcome Cancel(Device &d) {
  OutText words[5];
  const uint16_t code = CancelSignatureBlock(d.port(), words[0].out(), words[1].out(), words[2].out(),
                                             words[3].out(), words[4].out());
  if (code != 0) return Failure(code);
  std::vector<Value> list;
  for (const OutText &w : words) list.emplace_back(FromDevice(w.bytes()));
  // Built step by step: GCC 12 misreads the nested braced form at -O2.
  Object fields;
  fields.push_back(Member{"words", Value(std::move(list))});
  return Success(std::move(fields));
}

// ---- Z closure and report files -------------------------------------------------------------

// Z files in folder of closure z ("..." + %04d + "_c.txt").
std::vector<std::string> ZFilesOf(const std::string &folder, long z) {
  std::vector<std::string> found;
  for (const std::string &name : Names(folder))
    if (EndsWith(name, Zero4(z) + "_c.txt")) found.push_back(name);
  return found;
}

Outcome CloseDay(Device &d, const std::string &folder_arg) {
  const std::string folder = WithSlash(folder_arg);
  BoxCapture boxes;
  const uint16_t code = AutoGetZ(d.port(), folder.c_str());
  if (code != 0) return Failure(code);
  if (boxes.count()) return FailureFromBoxes();
  Outcome o;
  const auto z = LastClosedZ(d.port());
  if (!z) return o;
  o.fields.push_back({"z", static_cast<int64_t>(*z)});
  for (const std::string &name : ZFilesOf(folder, *z)) {
    o.fields.push_back({"z_file", folder + name});
    o.fields.push_back({"closure_word", FromDevice(ReadFile(folder + name))});
  }
  return o;
}

Outcome CheckZ(Device &d, const std::string &folder_arg, bool all) {
  const std::string folder = WithSlash(folder_arg);
  BoxCapture boxes;
  const Snapshot before = TakeSnapshot(folder);
  const uint16_t code = AutoCheckZReport(d.port(), folder.c_str(), all ? 1 : 0);
  Outcome o = code != 0 ? Failure(code) : boxes.count() ? FailureFromBoxes() : Outcome{};
  o.fields.push_back({"written", Changed(before, TakeSnapshot(folder), "_c.txt")});
  return o;
}

Outcome ZReport(Device &d, const std::string &folder_arg, bool orvo) {
  const std::string folder = WithSlash(folder_arg);
  BoxCapture boxes;
  const Snapshot before = TakeSnapshot(folder);
  const uint16_t code = orvo ? OrvoZReportJ(d.port(), folder.c_str()) : ADHMEZReport(d.port(), folder.c_str());
  Outcome o = code != 0 ? Failure(code) : Outcome{};
  // The report's end is announced in a box; every other box tells of a failure.
  for (const Box &box : g_boxes)
    if (code == 0 && !o.failed && box.text != "END Z REPORT") o = Failure(0, FromDevice(box.text));
  o.fields.push_back({"files", Changed(before, TakeSnapshot(folder))});
  return o;
}

// ---- recovery ----------------------------------------------------------------------------------

Outcome Recover(Device &d, const std::string &root_arg) {
  const std::string root = WithSlash(root_arg);
  const auto z = LastClosedZ(d.port());
  const std::string folder = root + ZFolderName(z.value_or(0) + 1) + "/";
  BoxCapture boxes;
  const Snapshot before = TakeSnapshot(folder);
  const uint16_t code = AutoSignerRecover(d.port(), root.c_str());
  Outcome o = code != 0 ? Failure(code) : Outcome{};
  o.fields.push_back({"folder", folder});
  o.fields.push_back({"signature_files", Changed(before, TakeSnapshot(folder), "_b.txt")});
  if (boxes.count()) o.notes.push_back("some documents reported problems: see the messages");
  return o;
}

// ---- archive listing -------------------------------------------------------------------------------

// Signature lines of a signature file; a file the recovery created starts with its header
// (code page 737 Greek between asterisks), which is not a line of its own.
Object SignatureFileObject(const std::string &bytes) {
  std::vector<Value> lines;
  bool recreated = false;
  std::size_t at = 0;
  for (bool first = true; at <= bytes.size(); first = false) {
    const std::size_t end = std::min(bytes.find("\r\n", at), bytes.size());
    const std::string line = bytes.substr(at, end - at);
    if (first && line.rfind("***", 0) == 0) {
      recreated = true;
    } else if (!line.empty()) {
      lines.emplace_back(line);
    }
    at = end + 2;
  }
  Object o;
  o.push_back(Member{"signature_lines", Value(std::move(lines))});
  if (recreated) o.push_back({"recreated_by_recovery", true});
  return o;
}

Object FolderObject(const std::string &folder) {
  std::vector<std::string> names = Names(folder);
  SortAsSigned(names);
  std::vector<Value> documents, z_files, others;
  for (const std::string &name : names) {
    const std::string path = folder + name;
    std::error_code error;
    const auto size = static_cast<int64_t>(fs::file_size(path, error));
    if (EndsWith(name, "_a.txt")) {
      Object doc{{"document", name}, {"bytes", size}};
      const std::string signature = folder + name.substr(0, name.size() - 6) + "_b.txt";
      if (fs::exists(signature, error)) {
        Object lines = SignatureFileObject(ReadFile(signature));
        doc.insert(doc.end(), lines.begin(), lines.end());
      } else {
        doc.push_back({"signature_lines", std::vector<Value>{}});
      }
      documents.push_back(std::move(doc));
    } else if (EndsWith(name, "_c.txt")) {
      z_files.push_back(Object{{"z_file", name}, {"closure_word", FromDevice(ReadFile(path))}});
    } else if (!EndsWith(name, "_b.txt") || !fs::exists(folder + name.substr(0, name.size() - 6) + "_a.txt", error)) {
      others.push_back(Object{{"file", name}, {"bytes", size}});
    }
  }
  Object o{{"documents", std::move(documents)}};
  if (!z_files.empty()) o.push_back({"z_files", std::move(z_files)});
  if (!others.empty()) o.push_back({"other_files", std::move(others)});
  return o;
}

const std::string *Text(const Object &object, std::string_view key) {
  for (const Member &m : object)
    if (m.key == key) return std::get_if<std::string>(&m.value.data);
  return nullptr;
}

const std::vector<Value> *List(const Object &object, std::string_view key) {
  for (const Member &m : object)
    if (m.key == key) return std::get_if<std::vector<Value>>(&m.value.data);
  return nullptr;
}

int64_t Number(const Object &object, std::string_view key) {
  for (const Member &m : object)
    if (m.key == key)
      if (const auto *n = std::get_if<int64_t>(&m.value.data)) return *n;
  return 0;
}

// A folder's files for a person: documents with their signature lines below them, then the
// Z files with their closure words, then anything else.
void RenderFiles(std::ostream &out, const Object &folder, const std::string &pad) {
  if (const auto *documents = List(folder, "documents")) {
    for (const Value &item : *documents) {
      const Object &doc = std::get<Object>(item.data);
      out << pad << *Text(doc, "document") << "  " << Number(doc, "bytes") << " bytes";
      for (const Member &m : doc)
        if (m.key == "recreated_by_recovery") out << "  (signature file re-created by the recovery)";
      out << '\n';
      if (const auto *lines = List(doc, "signature_lines")) {
        if (lines->empty()) out << pad << "  (no signature line)\n";
        for (const Value &line : *lines) out << pad << "  " << std::get<std::string>(line.data) << '\n';
      }
    }
  }
  if (const auto *z_files = List(folder, "z_files")) {
    for (const Value &item : *z_files) {
      const Object &z = std::get<Object>(item.data);
      out << pad << *Text(z, "z_file") << "  closure " << *Text(z, "closure_word") << '\n';
    }
  }
  if (const auto *others = List(folder, "other_files")) {
    for (const Value &item : *others) {
      const Object &file = std::get<Object>(item.data);
      out << pad << *Text(file, "file") << "  " << Number(file, "bytes") << " bytes\n";
    }
  }
}

Outcome Archive(const std::string &root_arg) {
  const std::string root = WithSlash(root_arg.empty() ? "." : root_arg);
  std::error_code error;
  if (!fs::is_directory(root, error)) return Failure(1001, "no such folder: " + root_arg);
  std::vector<std::string> z_folders;
  for (const auto &entry : fs::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(error) && name.size() >= 5 && name[0] == 'Z' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos)
      z_folders.push_back(name);
  }
  SortAsSigned(z_folders);
  Outcome o;
  std::ostringstream human;
  if (z_folders.empty()) {
    // A Z folder itself, or a folder of whole-file signing: shown below its parent.
    o.fields = FolderObject(root);
    o.fields.insert(o.fields.begin(), {"folder", root});
    const fs::path folder = fs::path(root).parent_path();
    human << WithSlash(folder.parent_path().string()) << "\n  " << folder.filename().string() << "/\n";
    RenderFiles(human, o.fields, "    ");
    o.human = human.str();
    return o;
  }
  human << root << '\n';
  std::vector<Value> folders;
  for (const std::string &name : z_folders) {
    Object folder = FolderObject(root + name + "/");
    human << "  " << name << "/\n";
    RenderFiles(human, folder, "    ");
    folder.insert(folder.begin(), {"folder", name});
    folders.push_back(std::move(folder));
  }
  o.fields.push_back({"root", root});
  o.fields.push_back({"folders", std::move(folders)});
  // Z files kept at the root (the closure's folder may be the root itself).
  Object at_root = FolderObject(root);
  for (Member &m : at_root) {
    if (m.key != "z_files") continue;
    RenderFiles(human, Object{{m.key, m.value}}, "  ");
    o.fields.push_back(std::move(m));
  }
  o.human = human.str();
  return o;
}

}  // namespace

void AddSigningCommands(CLI::App &app, const SigningSettings &settings, std::function<int()> *work) {
  // Each command's arguments live as long as the parse and the job.
  struct Args {
    SignArgs sign;
    std::string file, folder, root;
    bool cp737 = false, all = false, orvo = false;
    int number = 0;
  };
  auto args = std::make_shared<Args>();
  const SigningSettings s = settings;

  // Runs a device job under the command's name and prints what it found.
  auto device_job = [s, work](CLI::App *command, std::function<Outcome(Device &)> job, bool serial_only = false) {
    command->callback([s, work, command, job = std::move(job), serial_only] {
      *work = [s, name = command->get_name(), job, serial_only]() -> int {
        if (serial_only && !s.link.net.empty()) {
          std::cerr << "korvane " << name << ": talks over the serial line only: use --port or --device\n";
          return 2;
        }
        Device device(s);
        Outcome o = job(device);
        return Print(name, std::move(o), s, device.network());
      };
    });
  };

  auto *sign = app.add_subcommand("sign", "Sign a document (files in order, or standard input) and file it");
  sign->add_option("files", args->sign.files, "Files making up the document; none or \"-\": standard input");
  sign->add_option("--archive", args->sign.archive, "The archive's root folder")->required();
  sign->add_option("--block-size", args->sign.block_size,
                   "Bytes per block (default 500 on the serial line, 372 over the network)")
      ->check(CLI::Range(1, 500));
  sign->add_flag("--cp737", args->sign.cp737, "The document is DOS Greek (code page 737): convert its letters");
  sign->add_flag("--utf8", args->sign.utf8, "The document is UTF-8 text: sign it in Windows-1253");
  device_job(sign, [args](Device &d) { return Sign(d, args->sign); });

  auto *sign_file = app.add_subcommand("sign-file", "Sign a whole file and file it in a folder");
  sign_file->add_option("file", args->file, "The file to sign")->required();
  sign_file->add_option("--folder", args->folder, "Where the document and signature files go")->required();
  sign_file->add_flag("--cp737", args->cp737, "The file is DOS Greek (code page 737): convert its letters");
  device_job(sign_file, [args](Device &d) { return SignFile(d, args->file, args->folder, args->cp737); });

  auto *last = app.add_subcommand("last-signature", "A signature the device issued (\"$/\")");
  last->add_option("number", args->number, "The day's signature number; 0 (default): the last one")
      ->check(CLI::Range(0, 32767));
  device_job(last, [args](Device &d) { return ReadLastSignature(d, args->number); });

  device_job(app.add_subcommand("cancel", "Cancel the device's open signature block (\"^/\")"),
             [](Device &d) { return Cancel(d); });

  auto *z = app.add_subcommand("z", "Close the fiscal day (Z) and write its Z file");
  z->add_option("--folder", args->folder, "Where the Z file goes")->required();
  device_job(z, [args](Device &d) { return CloseDay(d, args->folder); });

  auto *check_z = app.add_subcommand("check-z", "Write the missing Z files: the last closure, or with --all every one");
  check_z->add_option("--folder", args->folder, "Where the Z files are")->required();
  check_z->add_flag("--all", args->all, "Every closure down to the first");
  device_job(check_z, [args](Device &d) { return CheckZ(d, args->folder, args->all); });

  auto *z_report = app.add_subcommand("z-report", "Copy the device's Z report into <name>_a.txt and <name>_b.txt");
  z_report->add_option("--folder", args->folder, "Where the two files go")->required();
  z_report->add_flag("--orvo", args->orvo, "The Orvo form: print first (\"x/2/1/1/1/\"), close with \"}/\"");
  device_job(z_report, [args](Device &d) { return ZReport(d, args->folder, args->orvo); }, true);

  auto *recover = app.add_subcommand("recover", "Sign the open day's documents again after the device's CMOS reset");
  recover->add_option("--archive", args->root, "The archive's root folder")->required();
  device_job(recover, [args](Device &d) { return Recover(d, args->root); });

  auto *archive = app.add_subcommand("archive", "List an archive folder's documents with their signature lines");
  archive->add_option("folder", args->root, "The archive's root or one Z folder (default: here)");
  archive->callback([s, work, args] {
    *work = [s, args] { return Print("archive", Archive(args->root), s, false); };
  });
}

}  // namespace korvane::cli
