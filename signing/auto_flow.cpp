#include "signing/auto_flow.h"

#include <cstdio>
#include <vector>
#include <string_view>

#include "link/connection.h"
#include "link/library_state.h"
#include "link/message_box.h"
#include "link/out_string.h"
#include "platform/filesystem.h"
#include "signing/archive.h"
#include "signing/block_commands.h"
#include "signing/exchange.h"
#include "signing/filing.h"
#include "signing/greek.h"
#include "signing/signature_reply.h"

namespace korvane::signing {
namespace {

SigningState &Flow() { return State().signing; }

// Creates temp.txt empty and opens it for appending.
std::FILE *OpenEmptyDocument(const std::string &path) {
  std::FILE *created = std::fopen(path.c_str(), "wb+");
  if (!created) return nullptr;
  std::fclose(created);
  return std::fopen(path.c_str(), "ab+");
}

// Pushes what was appended to the disk and closes the document. False when it may be incomplete.
bool CloseDocument() {
  std::FILE *stream = Flow().document_stream.release();
  if (!stream) return true;
  const bool synced = platform::SyncFile(stream);
  return std::fclose(stream) == 0 && synced;
}

}  // namespace

const std::string &MovedAsideDocument() { return Flow().moved_aside_path; }

ResultCode AutoStartSignatureBlock(int16_t port, const char *root, int16_t recovery) {
  if (!root) return result::kBadArgument;
  // The port is opened when asked and left open for the document's later calls.
  if (!State().connection.network_mode) {
    if (const ResultCode open = link::BeginSerialCall(port, false); open != result::kSuccess) return open;
  }
  std::string reply;
  if (const ResultCode code = ExchangeUntilNotBusy("Z/", reply); code != result::kSuccess) return code;
  long last_z = 0;
  const std::vector<std::string> words = ScanWords(link::SlashesToSpaces(reply), 1);
  // The Z folder is named after this number: without one there is no folder to file in.
  if (words.empty() || !ReadDecimal(words[0], 0, &last_z) || last_z >= 99999999) return RefuseUnsafeReply(reply);

  SigningState &s = Flow();
  CloseDocument();  // a document an earlier start left open
  s.current_z_folder = ZFolderPath(root, last_z + 1);
  platform::CreateFolder(s.current_z_folder);
  s.temp_document_path = s.current_z_folder + std::string(kTempDocumentName);
  s.document_incomplete = false;
  s.moved_aside_path.clear();

  if (recovery == 0) {
    // A temp.txt that still holds bytes is a document whose close reply never came back:
    // the device may have signed it, so it is kept, never emptied.
    bool failed = false;
    s.moved_aside_path = MoveAsideUnfiled(s.current_z_folder, s.temp_document_path, &failed);
    std::FILE *stream = failed ? nullptr : OpenEmptyDocument(s.temp_document_path);
    if (!stream) {
      if (!failed) link::ShowMessageBox("Cannot open file for write", s.temp_document_path.c_str());
      // Nothing is signed that could not be filed.
      s.temp_document_path.clear();
      return result::kArchiveWriteFailed;
    }
    s.document_stream.reset(stream);
  }

  const ResultCode code = OpenSignatureBlock(recovery, false);
  if (code != result::kSuccess) CloseDocument();
  return code;
}

ResultCode AutoSendBlock(int16_t port, const char *text, int16_t convert_greek, int16_t skip_archive) {
  if (!text) return result::kBadArgument;
  std::size_t length = 0;
  while (length <= kMaxAutoBlock && text[length] != '\0') ++length;
  const std::string_view given(text, length);
  if (given.size() > kMaxAutoBlock) return result::kCommandTooLong;
  if (const ResultCode open = link::BeginDeviceCall(port); open != result::kSuccess) return open;

  SigningState &s = Flow();
  const std::string block = GreekConversion(given, convert_greek != 0);
  std::string reply;
  const ResultCode code = ExchangeUntilNotBusy(BlockCommand(block, s.auto_send_block_base64), reply);
  if (code == result::kSuccess && skip_archive == 0 && s.document_stream) {
    if (std::fwrite(block.data(), 1, block.size(), s.document_stream.get()) != block.size())
      s.document_incomplete = true;
  }
  link::EndDeviceCall(port);
  return code;
}

ResultCode AutoEndSignatureBlock(int16_t port, BSTR *line, int16_t recovery) {
  const bool ordinary = recovery == 0;
  if (ordinary && !line) return result::kBadArgument;
  SigningState &s = Flow();
  // temp.txt holds the whole document, on the disk, before the device signs it.
  if (!CloseDocument()) s.document_incomplete = true;

  if (const ResultCode open = link::BeginDeviceCall(port); open != result::kSuccess) return open;
  std::string reply;
  const ResultCode code = ExchangeUntilNotBusy("}/", reply);
  if (code != result::kSuccess) {
    link::EndDeviceCall(port);
    return code;
  }
  const SignatureReply signed_reply = ScanSignatureReply(link::SlashesToSpaces(reply), 4);
  if (!NamesArePlain(signed_reply)) {
    link::EndDeviceCall(port);
    return RefuseCloseReply(signed_reply, reply);
  }

  if (ordinary) link::SetOutString(line, SignatureLine(signed_reply));
  ResultCode filed = FileSignedDocument(s.current_z_folder, ordinary ? s.temp_document_path : std::string(),
                                        signed_reply, !ordinary, std::string());
  if (ordinary) {
    if (filed == result::kSuccess && s.document_incomplete)
      filed = ReportArchiveWriteFailed(s.current_z_folder + DocumentFileName(signed_reply));
    s.temp_document_path.clear();
    s.document_incomplete = false;
  }
  link::EndDeviceCall(port);
  return filed;
}

}  // namespace korvane::signing
