#include "signing/report_files.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "commands/line_report.h"
#include "link/connection.h"
#include "link/device_call.h"
#include "link/library_state.h"
#include "link/message_box.h"
#include "link/serial_port_table.h"
#include "platform/filesystem.h"
#include "signing/archive.h"

namespace korvane::signing {
namespace {

// Room for the "A/" reply; the report name is cut to 59 characters.
constexpr std::size_t kNameReplySize = 1000;
constexpr std::size_t kMaxNameField = 59;
// A typed line is cut after 60 characters: its text holds at most 58.
constexpr std::size_t kLineReplySize = 61;

// The text between the reply's first and second "/" (or its end), at most 59 characters.
std::string SecondField(std::string_view reply) {
  const std::size_t slash = reply.find('/');
  if (slash == std::string_view::npos) return {};
  std::string_view field = reply.substr(slash + 1);
  field = field.substr(0, field.find('/'));
  return std::string(field.substr(0, kMaxNameField));
}

// A report file is written beside its name and takes the name only when it is closed: the
// archive never writes through a link under that name (it refuses the name instead), and never
// empties a file it did not make (a hard link to another file keeps that file's bytes). An
// earlier report of the same name is replaced whole.
class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile() { Discard(); }
  ReportFile(const ReportFile &) = delete;
  ReportFile &operator=(const ReportFile &) = delete;

  // False when the name is held by anything but a plain file (a folder, a link).
  bool Open(const std::string &path) {
    path_ = path;
    if (platform::Entry(path) == platform::EntryKind::kOther) return false;
    part_ = path + ".part";
    platform::RemoveFile(part_);  // a leftover of a report that never finished
    file_ = platform::OpenForWriting(part_, platform::WriteOpen::kCreateNew);
    return file_ != nullptr;
  }
  void Write(std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  }
  // Flushed to the disk, closed and under its name; false when the bytes may not all be there.
  bool Finish() {
    if (!file_) return false;
    bool durable = !failed_ && platform::SyncFile(file_);
    durable = std::fclose(file_) == 0 && durable;
    file_ = nullptr;
    if (durable && platform::RenameReplacing(part_, path_)) return true;
    platform::RemoveFile(part_);
    return false;
  }
  // The lines so far, under the report's name, as they are.
  void Keep() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    if (!platform::RenameReplacing(part_, path_)) platform::RemoveFile(part_);
  }
  const std::string &path() const { return path_; }

 private:
  void Discard() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    platform::RemoveFile(part_);
  }

  std::FILE *file_ = nullptr;
  std::string path_;
  std::string part_;
  bool failed_ = false;
};

// Collects the report's typed lines: types 1 and 2 are skipped, type 3 is the last line and
// goes to the signature file, every other line to the text file with "\r\n". Nothing when the
// report is filed; otherwise the result the export ends with, never 0.
std::optional<ResultCode> CollectReport(const std::string &folder, const std::string &name, bool purge_first) {
  // The empty name is the device's own choice (files folder + "_a.txt"); any other name must
  // stay inside the folder.
  if (!name.empty() && !IsPlainNamePart(name)) return RefuseUnsafeReply(name);

  platform::CreateFolder(folder);
  ReportFile text, signature;
  if (!text.Open(ReportTextFilePath(folder, name))) {
    link::ShowMessageBox("Error creating '_a.txt' file", "Error");
    return result::kArchiveUnavailable;
  }
  if (!signature.Open(ReportSignatureFilePath(folder, name))) {
    link::ShowMessageBox("Error creating '_b.txt' file", "Error");
    return result::kArchiveUnavailable;
  }
  if (purge_first) link::PurgeSerialLine();

  // A device that never sends the last line is given up on at the bound, as in RFLM.
  commands::ReportLineBound bound;
  bool ended = false;
  ResultCode code = result::kSuccess;
  while (!ended) {
    if (!bound.NextRound()) {
      code = result::kReportUnfinished;
      break;
    }
    char reply[kLineReplySize] = {};
    code = link::SerialDeviceExchange("Q/", reply, sizeof reply);
    if (code != result::kSuccess) break;
    const std::size_t length = std::strlen(reply);
    const std::string_view line = length > 2 ? std::string_view(reply + 2, length - 2) : std::string_view();
    switch (reply[0]) {
      case '1':
      case '2':
        break;
      case '3':
        signature.Write(line);
        ended = true;
        break;
      default:
        text.Write(line);
        text.Write("\r\n");
        break;
    }
  }
  if (!ended) {
    // The lines so far stay on disk.
    text.Keep();
    signature.Keep();
    link::ShowMessageBox("Error writing line in '_a.txt' file", "Error");
    return code;
  }
  // Nothing is closed or signed on the device until both files are in place.
  const std::string *failed = !text.Finish()             ? &text.path()
                              : !signature.Finish()      ? &signature.path()
                              : !platform::SyncFolder(folder) ? &folder
                                                              : nullptr;
  if (!failed) return std::nullopt;
  ReportArchiveWriteFailed(*failed);
  return result::kArchiveUnavailable;
}

ResultCode ADHMEZReportOnLine(const std::string &folder) {
  char reply[kNameReplySize] = {};
  if (link::SerialDeviceExchange("A/", reply, sizeof reply) != result::kSuccess) return result::kPortOpenFailed;
  if (const auto stop = CollectReport(folder, SecondField(reply), false)) return *stop;
  // The printout that ends the report; its failure does not undo the files, but the caller
  // must hear that the device did not take it.
  if (const ResultCode code = link::SerialDeviceExchange("x/2/0/", nullptr, 0); code != result::kSuccess) return code;
  link::ShowMessageBox("END Z REPORT", "ZREPORT");
  return result::kSuccess;
}

ResultCode OrvoZReportJOnLine(const std::string &folder) {
  if (const ResultCode code = link::SerialDeviceExchange("x/2/1/1/1/", nullptr, 0); code != result::kSuccess)
    return code;
  link::PurgeSerialLine();
  char reply[kNameReplySize] = {};
  if (link::SerialDeviceExchange("A/", reply, sizeof reply) != result::kSuccess) return result::kPortOpenFailed;
  // Everything after the report kind and its "/".
  const std::size_t length = std::strlen(reply);
  const std::string name = length > 3 ? std::string(reply + 3, length - 3) : std::string();
  if (const auto stop = CollectReport(folder, name, true)) return *stop;
  // The files stay; a block the device did not close is the caller's to know about.
  return link::SerialDeviceExchange("}/", nullptr, 0);
}

}  // namespace

ResultCode ADHMEZReport(int16_t port, const char *folder) {
  if (!folder) return result::kBadArgument;
  const link::DeviceCall call(link::DeviceCall::SerialLine{}, port, false);
  if (call.opened() != result::kSuccess) return call.opened();
  return ADHMEZReportOnLine(WithFolderSeparator(folder));
}

ResultCode OrvoZReportJ(int16_t port, const char *folder) {
  if (!folder) return result::kBadArgument;
  const link::DeviceCall call(link::DeviceCall::SerialLine{}, port, true);
  if (call.opened() != result::kSuccess) return call.opened();
  return OrvoZReportJOnLine(WithFolderSeparator(folder));
}

}  // namespace korvane::signing
