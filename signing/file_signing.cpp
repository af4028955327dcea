#include "signing/file_signing.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "link/connection.h"
#include "link/library_state.h"
#include "link/message_box.h"
#include "link/out_string.h"
#include "platform/filesystem.h"
#include "signing/archive.h"
#include "signing/base64.h"
#include "signing/exchange.h"
#include "signing/filing.h"
#include "signing/greek.h"
#include "signing/signature_reply.h"

namespace korvane::signing {
namespace {

using File = std::unique_ptr<std::FILE, FileCloser>;

// A zero byte would end a block early when it is sent or filed, so the document file could
// not reproduce what the device signed. The file is read back to its start afterwards.
bool HoldsZeroByte(std::FILE *file) {
  char chunk[4096];
  bool found = false;
  for (std::size_t n; !found && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    for (std::size_t i = 0; i < n && !found; ++i) found = chunk[i] == '\0';
  std::rewind(file);
  return found;
}

bool HoldsControlByte(std::string_view block) {
  for (const char c : block)
    if (static_cast<unsigned char>(c) < 0x20) return true;
  return false;
}

// Each block decides its own form: base64 only on the serial line and only for control bytes.
std::string FileBlockCommand(std::string_view block, bool network) {
  if (HoldsControlByte(block) && !network) return "&/" + Base64Encode(block) + "/";
  return "@/" + std::string(block) + "/";
}

// The file's blocks, each sent once; in ordinary mode appended to the copy as sent.
// *copy_ok turns false when the copy could not take a block.
ResultCode SendBlocks(std::FILE *input, std::FILE *copy, bool convert, bool *copy_ok, bool *read_ok) {
  const bool network = State().connection.network_mode != 0;
  std::vector<char> buffer(network ? kNetworkFileBlock : kSerialFileBlock);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), input);
    if (n == 0) break;
    const std::string block = GreekConversion(std::string_view(buffer.data(), n), convert);
    if (const ResultCode code = link::DeviceExchange(FileBlockCommand(block, network), nullptr, 0);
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

ResultCode SignFile(const char *file_name, const std::string &folder, bool convert, BSTR *line, int16_t recovery) {
  const bool ordinary = recovery == 0;
  platform::CreateFolder(folder);
  if (*file_name == '\0') {
    link::ShowMessageBox("Filename missing!", "Error");
    return result::kSuccess;
  }
  File input(std::fopen(file_name, "rb"));
  if (!input) {
    link::ShowMessageBox("Cannot open file", file_name);
    return result::kSuccess;
  }
  if (HoldsZeroByte(input.get())) {
    link::ShowMessageBox("Cannot sign a file holding a zero byte", file_name);
    return result::kFileHoldsZeroByte;
  }

  const std::string copy_path = folder + std::string(kTempFileCopyName);
  File copy;
  if (ordinary) {
    // A copy left behind holds a document that was sent but never filed: keep it.
    bool failed = false;
    MoveAsideUnfiled(folder, copy_path, &failed);
    if (!failed) copy.reset(std::fopen(copy_path.c_str(), "wb"));
    if (!copy) {
      link::ShowMessageBox("Cannot open file for write", file_name);
      return result::kSuccess;
    }
  }

  if (const ResultCode code = OpenSignatureBlock(recovery, true); code != result::kSuccess) return code;
  bool copy_ok = true;
  bool read_ok = true;
  if (const ResultCode code = SendBlocks(input.get(), copy.get(), convert, &copy_ok, &read_ok);
      code != result::kSuccess)
    return code;
  if (!CloseDurably(copy)) copy_ok = false;
  input.reset();
  if (!read_ok) {
    // Signing a part of the file would file a document that is not the caller's.
    (void)link::DeviceExchange("^/", nullptr, 0);
    link::ShowMessageBox("Cannot read file", file_name);
    return result::kSuccess;
  }

  char reply[kReplySize];
  if (const ResultCode code = link::DeviceExchange("}/", reply, sizeof reply); code != result::kSuccess) return code;
  const SignatureReply signed_reply = ScanSignatureReply(link::SlashesToSpaces(reply), 0);
  if (!NamesArePlain(signed_reply)) return RefuseCloseReply(signed_reply, reply);

  if (ordinary) link::SetOutString(line, SignatureLine(signed_reply));
  ResultCode filed =
      FileSignedDocument(folder, ordinary ? copy_path : std::string(), signed_reply, !ordinary, file_name, file_name);
  if (filed == result::kSuccess && ordinary && !copy_ok)
    filed = ReportArchiveWriteFailed(folder + DocumentFileName(signed_reply));
  return filed;
}

}  // namespace

ResultCode AutoSendSignatureFile(int16_t port, const char *file_name, const char *folder, int16_t convert_greek,
                                 BSTR *line, int16_t recovery) {
  if (!file_name || !folder || (recovery == 0 && !line)) return result::kBadArgument;
  if (const ResultCode open = link::BeginDeviceCall(port); open != result::kSuccess) return open;
  const ResultCode code = SignFile(file_name, WithFolderSeparator(folder), convert_greek != 0, line, recovery);
  link::EndDeviceCall(port);
  return code;
}

}  // namespace korvane::signing
