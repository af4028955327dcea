#include "signing/file_signing.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "link/backend.h"
#include "link/connection.h"
#include "link/device_call.h"
#include "link/message_box.h"
#include "link/out_string.h"
#include "platform/filesystem.h"
#include "protocol/base64.h"
#include "protocol/status_fields.h"
#include "signing/archive.h"
#include "signing/exchange.h"
#include "signing/filing.h"
#include "signing/greek.h"
#include "signing/signature_reply.h"
#include "signing/signing_state.h"

namespace korvane::signing {
namespace {

using File = std::unique_ptr<std::FILE, FileCloser>;

// What reading the whole file ahead shows, before anything goes to the device. A zero byte
// would end a block early when it is sent or filed, so the document file could not reproduce
// what the device signed; a file that cannot be read (a folder, a failing disk) must not be half
// signed. The file is read back to its start afterwards.
struct FileCheck {
  bool readable = true;
  bool zero_byte = false;
};

FileCheck CheckWholeFile(std::FILE *file) {
  FileCheck check;
  char chunk[4096];
  for (std::size_t n; !check.zero_byte && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    for (std::size_t i = 0; i < n && !check.zero_byte; ++i) check.zero_byte = chunk[i] == '\0';
  check.readable = std::ferror(file) == 0;
  std::rewind(file);
  return check;
}

bool HoldsControlByte(std::string_view block) {
  for (const char c : block)
    if (static_cast<unsigned char>(c) < 0x20) return true;
  return false;
}

// Each block decides its own form: base64 only for control bytes, and only where the link wants it.
std::string FileBlockCommand(std::string_view block, const link::Backend &link) {
  if (HoldsControlByte(block) && link.file_blocks_in_base64) return "&/" + protocol::Base64Encode(block) + "/";
  return "@/" + std::string(block) + "/";
}

// The file's blocks, each sent once; in ordinary mode appended to the copy as sent.
// *copy_ok turns false when the copy could not take a block.
ResultCode SendBlocks(std::FILE *input, std::FILE *copy, bool convert, bool *copy_ok, bool *read_ok) {
  const link::Backend &link = link::CurrentLink();
  std::vector<char> buffer(link.document_block);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), input);
    if (n == 0) break;
    const std::string block = GreekConversion(std::string_view(buffer.data(), n), convert);
    if (const ResultCode code = link::DeviceExchange(FileBlockCommand(block, link), nullptr, 0);
        code != result::kSuccess)
      return code;
    if (copy && std::fwrite(block.data(), 1, block.size(), copy) != block.size()) *copy_ok = false;
  }
  *read_ok = std::ferror(input) == 0;
  return result::kSuccess;
}

bool CloseDurably(File &file) {
  std::FILE *stream = file.release();
  if (!stream) return true;
  const bool synced = platform::SyncFile(stream);
  return std::fclose(stream) == 0 && synced;
}

// Ends a signing that never reached its close: the copy goes, the block is cancelled.
ResultCode Abandon(ResultCode code, File &copy, const std::string &copy_path, bool cancel_on_device) {
  if (cancel_on_device) (void)link::DeviceExchange("^/", nullptr, 0);
  copy.reset();
  if (!copy_path.empty()) platform::RemoveFile(copy_path);
  return code;
}

ResultCode SignFile(const char *file_name, const std::string &folder, bool convert, BSTR *line, int16_t recovery) {
  const bool ordinary = recovery == 0;
  platform::CreateFolder(folder);
  if (*file_name == '\0') {
    link::ShowMessageBox("Filename missing!", "Error");
    return result::kBadArgument;
  }
  File input(std::fopen(file_name, "rb"));
  if (!input) {
    link::ShowMessageBox("Cannot open file", file_name);
    return result::kFileUnreadable;
  }
  const FileCheck check = CheckWholeFile(input.get());
  if (!check.readable) {
    link::ShowMessageBox("Cannot read file", file_name);
    return result::kFileUnreadable;
  }
  if (check.zero_byte) {
    link::ShowMessageBox("Cannot sign a file holding a zero byte", file_name);
    return result::kFileHoldsZeroByte;
  }

  // Only ordinary signing keeps a copy; a re-signing's document is already filed.
  const std::string copy_path = ordinary ? folder + std::string(kTempFileCopyName) : std::string();
  File copy;
  if (ordinary) {
    // A copy left behind whose close went out may hold a signed document: it is kept.
    std::string moved_aside;
    copy.reset(StartTemporaryDocument(folder, copy_path, &moved_aside));
    if (!copy) return result::kArchiveUnavailable;
  }

  if (const ResultCode code = OpenSignatureBlock(recovery, true); code != result::kSuccess)
    return Abandon(code, copy, copy_path, false);
  bool copy_ok = true;
  bool read_ok = true;
  if (const ResultCode code = SendBlocks(input.get(), copy.get(), convert, &copy_ok, &read_ok);
      code != result::kSuccess)
    return Abandon(code, copy, copy_path, false);
  input.reset();
  if (!read_ok) {
    // Signing a part of the file would file a document that is not the caller's.
    link::ShowMessageBox("Cannot read file", file_name);
    return Abandon(result::kFileUnreadable, copy, copy_path, true);
  }
  if (ordinary && (!CloseDurably(copy) || !copy_ok || !MarkClosing(folder, copy_path))) {
    // The device is never asked to sign what the archive might not hold.
    return Abandon(ReportNothingSigned(copy_path), copy, copy_path, true);
  }

  char reply[kWholeReplySize];
  if (const ResultCode code = link::DeviceExchange("}/", reply, sizeof reply); code != result::kSuccess) {
    // Refused: nothing signed, the copy goes. Otherwise the device may have signed it, and the
    // marked copy is kept for the next call to set aside.
    if (ordinary && link::CommandNotTaken(code)) {
      platform::RemoveFile(copy_path);
      ClearClosing(copy_path);
    }
    return code;
  }
  const SignatureReply signed_reply = ScanSignatureReply(protocol::SlashesToSpaces(reply), 0);
  ResultCode filed = result::kSuccess;
  if (!NamesArePlain(signed_reply) || FillsWholeReply(reply)) {
    if (ordinary) link::SetOutString(line, HandedBackLine(signed_reply, reply));
    filed = KeepUnnamed(folder, copy_path, signed_reply, reply);
  } else {
    if (ordinary) link::SetOutString(line, SignatureLine(signed_reply));
    filed = FileSignedDocument(folder, copy_path, signed_reply, !ordinary, file_name,
                               file_name);
  }
  if (ordinary) ClearClosing(copy_path);
  return filed;
}

}  // namespace

ResultCode AutoSendSignatureFile(int16_t port, const char *file_name, const char *folder, int16_t convert_greek,
                                 BSTR *line, int16_t recovery) {
  if (!file_name || !folder || (recovery == 0 && !line)) return result::kBadArgument;
  const link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  return SignFile(file_name, WithFolderSeparator(folder), convert_greek != 0, line, recovery);
}

}  // namespace korvane::signing
