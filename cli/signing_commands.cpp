/*
 * Registers the signing and archive subcommands and runs each against the device library through
 * the runner's port. Most handlers snapshot the target folder before the call and compare it
 * afterwards, so the files the library wrote are reported by the names it gave them. Sign reads
 * the document, starts a signature block, sends it in chunks and ends the block; if a chunk fails,
 * the block is cancelled. Each handler gathers its fields and notes into an Outcome.
 */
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

#include "archive_check.h"
#include "archive_listing.h"
#include "command.h"
#include "out_text.h"
#include "output.h"
#include "text.h"

namespace korvane::cli {
namespace {

namespace fs = std::filesystem;

// ---- the archive on disk ------------------------------------------------------------------

// Size and time of change of every file of a folder (and with nested, of the files of its
// folders, as "<folder>/<name>"), to tell afterwards what a call wrote. The tool learns the
// archive's names from what the library wrote, never by forming them again.
using Snapshot = std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>;

// Errors are swallowed through error_code, so an unreadable file still gets an entry. The
// recursive call uses the default nested=false, so only one level of sub-folders is walked.
Snapshot TakeSnapshot(const std::string &folder, bool nested = false) {
  Snapshot shot;
  std::error_code error;
  const fs::path base(folder.empty() ? "." : folder);
  for (const std::string &name : Names(folder)) {
    const fs::path path = base / name;
    shot[name] = {fs::file_size(path, error), fs::last_write_time(path, error)};
  }
  if (!nested) return shot;
  for (const auto &entry : fs::directory_iterator(base, error)) {
    if (!entry.is_directory(error)) continue;
    const std::string sub = entry.path().filename().string();
    for (const auto &[name, state] : TakeSnapshot((base / sub).string())) shot[sub + "/" + name] = state;
  }
  return shot;
}

// Only names in after are walked, so a deleted file is never listed. A name counts as changed when
// it is new or its size or time differs: for example, a file that grew from 100 to 140 bytes is
// listed.
std::vector<std::string> ChangedNames(const Snapshot &before, const Snapshot &after, std::string_view suffix = {}) {
  std::vector<std::string> names;
  for (const auto &[name, state] : after) {
    if (!suffix.empty() && !EndsWith(name, suffix)) continue;
    const auto old = before.find(name);
    if (old == before.end() || old->second != state) names.push_back(name);
  }
  SortAsSigned(names);
  return names;
}

std::vector<Value> Changed(const Snapshot &before, const Snapshot &after, std::string_view suffix = {}) {
  const std::vector<std::string> names = ChangedNames(before, after, suffix);
  return std::vector<Value>(names.begin(), names.end());
}

// The one file of this kind a call wrote, as a path under folder; empty when none.
std::string Written(const std::string &folder, const Snapshot &before, bool nested, std::string_view suffix) {
  const std::vector<std::string> names = ChangedNames(before, TakeSnapshot(folder, nested), suffix);
  return names.empty() ? std::string() : folder + names.back();
}

// The daily count in a document file's name (the four digits before "_a.txt"); -1 when none.
long DailyCountOf(const std::string &name) {
  // The size check keeps substr in range: "_a.txt" plus four digits is ten characters. For
  // example, "doc0042_a.txt" has 13 characters, substr(3, 4) is "0042", and the result is 42.
  if (!EndsWith(name, "_a.txt") || name.size() < 10) return -1;
  const std::string digits = name.substr(name.size() - 10, 4);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(digits);
}

// ---- the link --------------------------------------------------------------------------

// The last closed Z number, asked with the port given to every call.
std::optional<long> LastClosedZ(int16_t port) {
  // LastZ fills four numbers, but only the first is kept. Any nonzero code gives nullopt.
  int32_t n[4] = {};
  if (LastZ(port, &n[0], &n[1], &n[2], &n[3]) != 0) return std::nullopt;
  return n[0];
}

// The five words come in the order total, daily, date, time, signature, each converted from the
// device's code page.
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
  // 0 means the block size is chosen from the link: 372 over the network, 500 otherwise.
  int block_size = 0;
  bool cp737 = false;
  bool utf8 = false;
};

// Over the network a block's command must fit an SDNP frame of 500 bytes even when it goes
// out in base64: "&/" + 4 characters per 3 bytes + "/".
constexpr int kSerialBlock = 500;
// 372 bytes encode to 496 base64 characters. Adding "&/" and "/" gives 499, which fits the
// 500-byte frame.
constexpr int kNetworkBlock = 372;

// No files, or a single "-", reads standard input. Otherwise the files are concatenated in order,
// as binary. A "-" among several files is opened as a file name. The first file that cannot be
// opened is named through unreadable, which must not be null.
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
Object UnfiledReport(const BoxCapture::Box &box) {
  // The box's caption is where the document went, in the open day's folder.
  const std::string z_folder = WithSlash(fs::path(box.caption).parent_path().string());
  Object report{{"moved_to", FromDevice(box.caption)}, {"message", FromDevice(box.text)}};
  OutText words[5];
  // Port 0 and number 0: this runs between the start and the blocks, on the port the start left
  // open, and asks for the last signature.
  const uint16_t code = LastSignature(0, 0, words[0].out(), words[1].out(), words[2].out(), words[3].out(),
                                      words[4].out());
  long last_filed = -1;
  std::string last_filed_name;
  // Finds the highest daily count among the documents already filed in the day's folder. It stays
  // -1 when there are none.
  for (const std::string &name : Names(z_folder)) {
    if (const long daily = DailyCountOf(name); daily > last_filed) {
      last_filed = daily;
      last_filed_name = name;
    }
  }
  // When the device cannot be asked, only its code is reported; the filed scan goes unused.
  if (code != 0) {
    report.push_back({"device_last_signature_result", code});
    return report;
  }
  report.push_back({"device_last_signature", SignatureObject(words)});
  report.push_back({"last_filed_document", last_filed_name.empty() ? std::string("none") : last_filed_name});
  // A daily word that is not a number reads as 0. For example, device 43 against filed 42 gives
  // true. With nothing filed, last_filed is -1, so any count of 0 or more gives true.
  const long device_daily = std::atol(words[1].bytes().c_str());
  report.push_back({"signed_after_last_filed", device_daily > last_filed});
  return report;
}

Outcome Sign(Runner &d, const SignArgs &a) {
  std::string unreadable;
  std::optional<std::string> document = ReadDocument(a.files, &unreadable);
  if (!document) return Failure(KORVANE_FILE_UNREADABLE, "cannot read " + unreadable);
  // Conversion comes before the zero-byte check. Characters CP1253 lacks have already become '?'.
  if (a.utf8) document = ToDevice(*document);
  // Blocks go to the library as C strings, so a zero byte would silently cut a block short.
  if (document->find('\0') != std::string::npos) return Failure(KORVANE_FILE_HOLDS_ZERO_BYTE);
  const std::size_t block = static_cast<std::size_t>(a.block_size > 0 ? a.block_size
                                                     : d.network() ? kNetworkBlock
                                                                   : kSerialBlock);

  const std::string root = WithSlash(a.archive);
  // The library makes only the day's folder; the root is the operator's to name, and here to make.
  std::error_code error;
  // Any error is ignored here.
  fs::create_directories(root, error);
  // Nested, because the library writes into a day's folder under the root.
  const Snapshot before = TakeSnapshot(root, true);
  const int16_t port = d.port();
  uint16_t code = AutoStartSignatureBlock(port, root.c_str(), 0);
  // The start leaves a given port open for the blocks and the close.
  struct PortCloser {
    int16_t port;
    ~PortCloser() {
      if (port != 0) VCloseSerial(port);
    }
  } closer{port};
  if (code != 0) return Failure(code);

  Outcome o;
  // A start that succeeds shows a box only when it moved an unfiled document aside.
  if (!BoxCapture::boxes().empty()) {
    o.fields.push_back({"unfiled", UnfiledReport(BoxCapture::boxes().front())});
    o.notes.push_back("a document left unfiled by an earlier run was moved aside: see \"unfiled\"");
  }

  std::size_t blocks = 0;
  // at advances by whole blocks, and substr clips the last one. For example, 1000 bytes with
  // 372-byte blocks send 372, 372 and 256, so blocks is 3. An empty document sends no block and
  // goes straight to the end.
  for (std::size_t at = 0; at < document->size(); at += block, ++blocks) {
    const std::string text = document->substr(at, block);
    // The calls after the start pass port 0 and use the port it opened.
    code = AutoSendBlock(0, text.c_str(), a.cp737 ? 1 : 0, 0);
    if (code != 0) {
      OutText words[5];
      // The words the cancel hands back are discarded; only the failing code is returned.
      CancelSignatureBlock(0, words[0].out(), words[1].out(), words[2].out(), words[3].out(), words[4].out());
      Outcome failed = Failure(code);
      failed.fields = std::move(o.fields);
      // Counts only the blocks the device accepted before the failing one.
      failed.fields.push_back({"blocks_sent", static_cast<int64_t>(blocks)});
      failed.notes.push_back("the device's block was cancelled; nothing was signed");
      return failed;
    }
  }

  OutText line;
  code = AutoEndSignatureBlock(0, line.out(), 0);
  const std::string signature_line = line.bytes();
  // The line is kept even when the end call fails, so the failure still shows it.
  if (!signature_line.empty()) o.fields.push_back({"line", FromDevice(signature_line)});
  o.fields.push_back({"blocks", static_cast<int64_t>(blocks)});
  o.fields.push_back({"bytes", static_cast<int64_t>(document->size())});
  if (code != 0) {
    Outcome failed = Failure(code);
    failed.fields = std::move(o.fields);
    // A failed end that still handed back a line needs no note. Without a line, the document's
    // whereabouts are told from the temp.txt the snapshot shows as written.
    if (signature_line.empty()) {
      const std::string temp = Written(root, before, true, "temp.txt");
      failed.notes.push_back("the device may have signed the document; it stays in " +
                             (temp.empty() ? std::string("the day's temp.txt") : temp) +
                             " and the next sign moves it aside");
    }
    return failed;
  }
  // Success with no line is still a failure, reported under code 0.
  if (signature_line.empty()) return Failure(0, "the library handed back no signature line");
  // The filed document is found as the newest written "_a.txt", not by building its name.
  if (const std::string path = Written(root, before, true, "_a.txt"); !path.empty())
    o.fields.push_back({"document", path});
  return o;
}

// ---- sign-file, last-signature, cancel ---------------------------------------------------

Outcome SignFile(Runner &d, const std::string &file, const std::string &folder_arg, bool cp737) {
  const std::string folder = WithSlash(folder_arg);
  // Not nested: sign-file writes straight into the given folder.
  const Snapshot before = TakeSnapshot(folder);
  OutText line;
  const uint16_t code = AutoSendSignatureFile(d.port(), file.c_str(), folder.c_str(), cp737 ? 1 : 0, line.out(), 0);
  Outcome o = Result(code);
  const std::string signature_line = line.bytes();
  if (!signature_line.empty()) o.fields.push_back({"line", FromDevice(signature_line)});
  // A line that arrived is reported even on a failing code.
  if (code == 0 && signature_line.empty()) return Failure(0, "the library handed back no signature line");
  if (code == 0) {
    if (const std::string path = Written(folder, before, false, "_a.txt"); !path.empty())
      o.fields.push_back({"document", path});
  }
  return o;
}

Outcome ReadLastSignature(Runner &d, int number) {
  OutText words[5];
  // The number fits int16_t because the command line limits it to 0..32767.
  const uint16_t code = LastSignature(d.port(), static_cast<int16_t>(number), words[0].out(), words[1].out(),
                                      words[2].out(), words[3].out(), words[4].out());
  if (code != 0) return Failure(code);
  return Result(0, SignatureObject(words));
}

Outcome Cancel(Runner &d) {
  OutText words[5];
  // Unlike Sign's cancel, this one passes the runner's port and reports the five words it hands
  // back.
  const uint16_t code = CancelSignatureBlock(d.port(), words[0].out(), words[1].out(), words[2].out(),
                                             words[3].out(), words[4].out());
  if (code != 0) return Failure(code);
  std::vector<Value> list;
  for (const OutText &w : words) list.emplace_back(FromDevice(w.bytes()));
  // Built step by step: GCC 12 misreads the nested braced form at -O2.
  Object fields;
  fields.push_back(Member{"words", Value(std::move(list))});
  return Result(0, std::move(fields));
}

// ---- Z closure and report files -------------------------------------------------------------

Outcome CloseDay(Runner &d, const std::string &folder_arg) {
  const std::string folder = WithSlash(folder_arg);
  const Snapshot before = TakeSnapshot(folder);
  const uint16_t code = AutoGetZ(d.port(), folder.c_str());
  if (code != 0) return Failure(code);
  Outcome o;
  // Asked only after a successful closure. If LastZ fails, the "z" field is simply left out.
  if (const auto z = LastClosedZ(d.port())) o.fields.push_back({"z", static_cast<int64_t>(*z)});
  if (const std::string z_file = Written(folder, before, false, "_c.txt"); !z_file.empty()) {
    o.fields.push_back({"z_file", z_file});
    // The whole content of the Z file is reported as the closure word.
    o.fields.push_back({"closure_word", FromDevice(ReadFile(z_file))});
  }
  return o;
}

Outcome CheckZ(Runner &d, const std::string &folder_arg, bool all) {
  const std::string folder = WithSlash(folder_arg);
  const Snapshot before = TakeSnapshot(folder);
  const uint16_t code = AutoCheckZReport(d.port(), folder.c_str(), all ? 1 : 0);
  Outcome o = Result(code);
  // The written files are reported whatever the code, so a partial run still shows what it
  // produced.
  o.fields.push_back({"written", Changed(before, TakeSnapshot(folder), "_c.txt")});
  return o;
}

Outcome ZReport(Runner &d, const std::string &folder_arg, bool orvo) {
  const std::string folder = WithSlash(folder_arg);
  const Snapshot before = TakeSnapshot(folder);
  const uint16_t code = orvo ? OrvoZReportJ(d.port(), folder.c_str()) : ADHMEZReport(d.port(), folder.c_str());
  Outcome o = Result(code);
  // No suffix filter: every file the report call created or changed is listed.
  o.fields.push_back({"files", Changed(before, TakeSnapshot(folder))});
  return o;
}

// ---- recovery ----------------------------------------------------------------------------------

Outcome Recover(Runner &d, const std::string &root_arg) {
  const std::string root = WithSlash(root_arg);
  const Snapshot before = TakeSnapshot(root, true);
  const uint16_t code = AutoSignerRecover(d.port(), root.c_str());
  Outcome o = Result(code);
  // The open day's folder is the one whose signature files gained lines.
  std::string folder;
  std::vector<Value> files;
  // Only names with a slash, that is files inside a day's folder under the root, are counted. The
  // files keep just their bare names, and folder ends up as the sub-folder of the last one in
  // sorted order.
  for (const std::string &changed : ChangedNames(before, TakeSnapshot(root, true), "_b.txt")) {
    const std::size_t slash = changed.find('/');
    if (slash == std::string::npos) continue;
    folder = root + changed.substr(0, slash + 1);
    files.emplace_back(changed.substr(slash + 1));
  }
  if (!folder.empty()) o.fields.push_back({"folder", folder});
  o.fields.push_back({"signature_files", std::move(files)});
  if (!BoxCapture::boxes().empty()) o.notes.push_back("some documents reported problems: see the messages");
  return o;
}

}  // namespace

void AddSigningCommands(CLI::App &app, const Register &on) {
  // Each command's arguments live as long as the parse and the job.
  struct Args {
    SignArgs sign;
    std::string file, folder, root;
    bool cp737 = false, all = false, orvo = false, check = false;
    int number = 0;
  };
  // Shared so that each job lambda keeps the arguments alive after this function returns. Several
  // subcommands bind the same folder, root and cp737 fields.
  auto args = std::make_shared<Args>();

  auto *sign = app.add_subcommand("sign", "Sign a document (files in order, or standard input) and file it");
  sign->add_option("files", args->sign.files, "Files making up the document; none or \"-\": standard input");
  sign->add_option("--archive", args->sign.archive, "The archive's root folder")->required();
  // 1..500 keeps a given size within the serial block.
  sign->add_option("--block-size", args->sign.block_size,
                   "Bytes per block (default 500 on the serial line, 372 over the network)")
      ->check(CLI::Range(1, 500));
  sign->add_flag("--cp737", args->sign.cp737, "The document is DOS Greek (code page 737): convert its letters");
  sign->add_flag("--utf8", args->sign.utf8, "The document is UTF-8 text: sign it in Windows-1253");
  on(sign, [args](Runner &d) { return Sign(d, args->sign); }, false);

  auto *sign_file = app.add_subcommand("sign-file", "Sign a whole file and file it in a folder");
  sign_file->add_option("file", args->file, "The file to sign")->required();
  sign_file->add_option("--folder", args->folder, "Where the document and signature files go")->required();
  sign_file->add_flag("--cp737", args->cp737, "The file is DOS Greek (code page 737): convert its letters");
  on(sign_file, [args](Runner &d) { return SignFile(d, args->file, args->folder, args->cp737); }, false);

  auto *last = app.add_subcommand("last-signature", "A signature the device issued (\"$/\")");
  last->add_option("number", args->number, "The day's signature number; 0 (default): the last one")
      ->check(CLI::Range(0, 32767));
  on(last, [args](Runner &d) { return ReadLastSignature(d, args->number); }, false);

  on(app.add_subcommand("cancel", "Cancel the device's open signature block (\"^/\")"),
     [](Runner &d) { return Cancel(d); }, false);

  auto *z = app.add_subcommand("z", "Close the fiscal day (Z) and write its Z file");
  z->add_option("--folder", args->folder, "Where the Z file goes")->required();
  on(z, [args](Runner &d) { return CloseDay(d, args->folder); }, false);

  auto *check_z = app.add_subcommand("check-z", "Write the missing Z files: the last closure, or with --all every one");
  check_z->add_option("--folder", args->folder, "Where the Z files are")->required();
  check_z->add_flag("--all", args->all, "Every closure down to the first");
  on(check_z, [args](Runner &d) { return CheckZ(d, args->folder, args->all); }, false);

  auto *z_report = app.add_subcommand("z-report", "Copy the device's Z report into <name>_a.txt and <name>_b.txt");
  z_report->add_option("--folder", args->folder, "Where the two files go")->required();
  z_report->add_flag("--orvo", args->orvo, "The Orvo form: print first (\"x/2/1/1/1/\"), close with \"}/\"");
  on(z_report, [args](Runner &d) { return ZReport(d, args->folder, args->orvo); }, true);

  auto *recover = app.add_subcommand("recover", "Sign the open day's documents again after the device's CMOS reset");
  recover->add_option("--archive", args->root, "The archive's root folder")->required();
  on(recover, [args](Runner &d) { return Recover(d, args->root); }, false);

  auto *archive = app.add_subcommand("archive", "List an archive folder's documents with their signature lines");
  archive->add_option("folder", args->root, "The archive's root or one Z folder (default: here)");
  archive->add_flag("--check", args->check,
                    "Report what needs no key: documents without lines, lines without documents, gaps and "
                    "repeats in each closure's daily numbers, unfiled documents, missing Z files (exit 1 on any)");
  // Archive listing and checking never touch the device; the runner goes unused.
  on(archive, [args](Runner &) { return args->check ? CheckArchive(args->root) : Archive(args->root); }, false);
}

}  // namespace korvane::cli
