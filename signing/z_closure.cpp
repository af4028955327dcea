#include "signing/z_closure.h"

#include <cstdio>
#include <string>
#include <vector>

#include "commands/text_fields.h"
#include "link/connection.h"
#include "link/library_state.h"
#include "link/message_box.h"
#include "link/serial_port_table.h"
#include "platform/filesystem.h"
#include "signing/archive.h"
#include "signing/exchange.h"
#include "signing/signature_reply.h"

namespace korvane::signing {
namespace {

// The record of a closure, as "R/%d/" answers it: number, a second number, date, time,
// closure word, device serial.
constexpr std::size_t kRecordWords = 6;

// The bytes of a Z file go first to this name beside it, and only a complete, flushed file
// takes the Z file's name: a Z file is never rewritten, so it must never exist half-written.
constexpr std::string_view kPartSuffix = ".part";

std::string RecordCommand(long z) { return "R/" + std::to_string(z) + "/"; }

// Writes the Z file of closure z from its record, unless it exists. *halted is set when the
// walk over closures must stop here (a message box has told the user why).
ResultCode FileClosure(const std::string &folder, long z, std::string_view record, bool *halted) {
  *halted = true;
  const std::vector<std::string> words = ScanWords(link::SlashesToSpaces(record), kRecordWords);
  if (words.size() < kRecordWords) return RefuseUnsafeReply(record);
  const std::string &serial = words[5];
  const std::string date = ArchiveDate(words[2]);
  const std::string time = ArchiveTime(words[3]);
  for (const std::string &part : {serial, date, time}) {
    if (!IsPlainNamePart(part)) return RefuseUnsafeReply(part.empty() ? record : std::string_view(part));
  }

  const std::string path = ZFilePath(folder, serial, date, time, z);
  *halted = false;
  if (platform::FileExists(path)) return result::kSuccess;

  *halted = true;
  const std::string part = path + std::string(kPartSuffix);
  platform::RemoveFile(part);  // a leftover of a write that never finished
  switch (WriteDurably(part, words[4], platform::WriteOpen::kCreateNew)) {
    case WriteOutcome::kWritten:
      break;
    case WriteOutcome::kOpenFailed:
      link::ShowMessageBox("Cannot open 'Z' file for write", path.c_str());
      return result::kSuccess;
    case WriteOutcome::kNotDurable:
      std::remove(part.c_str());
      return ReportArchiveWriteFailed(path);
  }
  if (!platform::RenameNoReplace(part, path)) {
    std::remove(part.c_str());
    // Another writer got there first: its file is the closure's, and it stays.
    if (platform::FileExists(path)) {
      *halted = false;
      return result::kSuccess;
    }
    return ReportArchiveWriteFailed(path);
  }
  if (!platform::SyncFolder(folder)) return ReportArchiveWriteFailed(path);
  *halted = false;
  return result::kSuccess;
}

ResultCode GetZ(const std::string &folder) {
  std::string reply;
  ResultCode code = ExchangeUntilNotBusy("x/0/0/", reply);
  if (code != result::kSuccess) return code;
  const ConnectionState &connection = State().connection;
  if (!connection.network_mode) link::PurgeComPort(connection.current_port);
  platform::CreateFolder(folder);

  long z = 0;
  code = AskLastClosedZ(&z);
  if (code != result::kSuccess) return code;
  // The record is asked once: the closure has just been made, the device is not busy with it.
  char record[kReplySize] = {};
  code = link::DeviceExchange(RecordCommand(z), record, sizeof record);
  if (code != result::kSuccess) return code;
  bool halted = false;
  return FileClosure(folder, z, record, &halted);
}

ResultCode CheckZ(const std::string &folder, bool all) {
  platform::CreateFolder(folder);
  long z = 0;
  ResultCode code = AskLastClosedZ(&z);
  if (code != result::kSuccess) return code;
  // A device that has closed no day yet has no Z file to miss.
  for (; z > 0; --z) {
    std::string record;
    code = ExchangeUntilNotBusy(RecordCommand(z), record);
    if (code != result::kSuccess) return code;
    bool halted = false;
    code = FileClosure(folder, z, record, &halted);
    if (halted || !all) return code;
  }
  return result::kSuccess;
}

}  // namespace

ResultCode AskLastClosedZ(long *last_z) {
  std::string reply;
  const ResultCode code = ExchangeUntilNotBusy("Z/", reply);
  if (code != result::kSuccess) return code;
  int32_t number = 0;
  int32_t *const numbers[] = {&number};
  commands::ScanNumbers(reply, numbers, 1);
  *last_z = number;
  return result::kSuccess;
}

ResultCode AutoGetZ(int16_t port, const char *folder) {
  if (!folder) return result::kBadArgument;
  if (const ResultCode open = link::BeginDeviceCall(port); open != result::kSuccess) return open;
  const ResultCode code = GetZ(WithFolderSeparator(folder));
  link::EndDeviceCall(port);
  return code;
}

ResultCode AutoCheckZReport(int16_t port, const char *folder, int16_t all) {
  if (!folder) return result::kBadArgument;
  if (const ResultCode open = link::BeginDeviceCall(port); open != result::kSuccess) return open;
  const ResultCode code = CheckZ(WithFolderSeparator(folder), all != 0);
  link::EndDeviceCall(port);
  return code;
}

}  // namespace korvane::signing
