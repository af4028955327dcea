#include "signing/auto_flow.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "link/connection.h"
#include "link/device_call.h"
#include "link/message_box.h"
#include "link/out_string.h"
#include "platform/filesystem.h"
#include "protocol/status_fields.h"
#include "signing/archive.h"
#include "signing/block_commands.h"
#include "signing/exchange.h"
#include "signing/filing.h"
#include "signing/greek.h"
#include "signing/signature_reply.h"
#include "signing/signing_state.h"
#include "signing/z_closure.h"

namespace korvane::signing {
namespace {

// Pushes what was appended to the disk and closes the document. False when it may be incomplete.
bool CloseDocument() {
  std::FILE *stream = Flow().document.release();
  if (!stream) return true;
  const bool synced = platform::SyncFile(stream);
  return std::fclose(stream) == 0 && synced;
}

// Ends the document without a signature: the device's block is cancelled, and temp.txt, which
// was never marked as closing, goes quietly at the next start.
void AbandonDocument(bool cancel_on_device) {
  if (cancel_on_device) (void)link::DeviceExchange("^/", nullptr, 0);
  CloseDocument();
  Flow().phase = DocumentPhase::kNone;
}

// The device's block and temp.txt may no longer agree: nothing more goes into this document.
void DocumentInDoubt() { AbandonDocument(false); }

// The document's bytes are on the disk and its close is marked, or the block is cancelled:
// the device is never asked to sign what the archive might not hold.
ResultCode PrepareClose() {
  SigningState &s = Flow();
  const bool on_disk = s.document && platform::SyncFile(s.document.get());
  if (!on_disk || !MarkClosing(s.z_folder, s.document_path)) {
    AbandonDocument(true);
    return ReportNothingSigned(s.document_path);
  }
  return result::kSuccess;
}

}  // namespace

const std::string &MovedAsideDocument() { return Flow().moved_aside_path; }

void EndDocumentOutsideFlow(bool close_sent) {
  SigningState &s = Flow();
  if (s.phase != DocumentPhase::kOpen) {
    s.phase = DocumentPhase::kNone;
    return;
  }
  // A close sent by another export may sign what temp.txt holds: the next start keeps it.
  if (close_sent) (void)MarkClosing(s.z_folder, s.document_path);
  DocumentInDoubt();
}

ResultCode AutoStartSignatureBlock(int16_t port, const char *root, int16_t recovery) {
  if (!root) return result::kBadArgument;
  // The port is opened when asked and left open for the document's later calls.
  if (const ResultCode open = link::BeginDeviceCall(port, link::kFastLine, false); open != result::kSuccess)
    return open;
  SigningState &s = Flow();
  CloseDocument();  // a document an earlier start left open
  s.phase = DocumentPhase::kNone;
  s.moved_aside_path.clear();

  long last_z = 0;
  if (const ResultCode code = AskLastClosedZ(&last_z); code != result::kSuccess) return code;
  const std::string root_folder = WithFolderSeparator(root);
  platform::CreateFolder(root_folder);
  s.z_folder = ZFolderPath(root_folder, last_z + 1);
  platform::CreateFolder(s.z_folder);
  s.document_path = s.z_folder + std::string(kTempDocumentName);

  if (recovery == 0) {
    std::FILE *stream = StartTemporaryDocument(s.z_folder, s.document_path, &s.moved_aside_path);
    // Nothing is signed that could not be filed.
    if (!stream) return result::kArchiveUnavailable;
    s.document.reset(stream);
  }

  const ResultCode code = OpenSignatureBlock(recovery, false);
  if (code != result::kSuccess) {
    CloseDocument();
    return code;
  }
  s.phase = recovery == 0 ? DocumentPhase::kOpen : DocumentPhase::kRecovery;
  return result::kSuccess;
}

ResultCode AutoSendBlock(int16_t port, const char *text, int16_t convert_greek, int16_t skip_archive) {
  if (!text) return result::kBadArgument;
  std::size_t length = 0;
  while (length <= kMaxAutoBlock && text[length] != '\0') ++length;
  const std::string_view given(text, length);
  if (given.size() > kMaxAutoBlock) return result::kCommandTooLong;
  const link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();

  SigningState &s = Flow();
  if (s.phase == DocumentPhase::kNone) return result::kNoOpenDocument;
  const std::string block = GreekConversion(given, convert_greek != 0);
  std::string reply;
  ResultCode code = ExchangeUntilNotBusy(BlockCommand(block, s.auto_send_block_base64), reply);
  if (code != result::kSuccess) {
    // A refused block leaves the document as it was, to be sent again or cancelled; a block that
    // may have reached the device unrecorded ends the document.
    if (!link::CommandNotTaken(code)) DocumentInDoubt();
  } else if (s.phase == DocumentPhase::kOpen && skip_archive == 0) {
    std::FILE *stream = s.document.get();
    if (std::fwrite(block.data(), 1, block.size(), stream) != block.size() || std::fflush(stream) != 0) {
      AbandonDocument(true);
      code = ReportNothingSigned(s.document_path);
    }
  }
  return code;
}

ResultCode AutoEndSignatureBlock(int16_t port, BSTR *line, int16_t recovery) {
  const bool ordinary = recovery == 0;
  if (ordinary && !line) return result::kBadArgument;
  const link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  // No earlier receipt's line may pass for this one's.
  if (ordinary) link::SetOutString(line, std::string());

  SigningState &s = Flow();
  const DocumentPhase expected = ordinary ? DocumentPhase::kOpen : DocumentPhase::kRecovery;
  ResultCode code = s.phase == expected ? result::kSuccess : result::kNoOpenDocument;
  if (code == result::kSuccess && ordinary) code = PrepareClose();
  if (code != result::kSuccess) return code;

  std::string reply;
  code = ExchangeUntilNotBusy("}/", reply, kWholeReplySize);
  if (code != result::kSuccess) {
    if (link::CommandNotTaken(code)) {
      // Refused: the block stays open with exactly what temp.txt holds; more blocks or
      // another close may follow.
      if (ordinary) platform::RemoveFile(ClosingMarkerPath(s.document_path));
    } else {
      // The device may have signed: the document stays in temp.txt, marked, for the next start.
      DocumentInDoubt();
    }
    return code;
  }
  CloseDocument();
  s.phase = DocumentPhase::kNone;

  const SignatureReply signed_reply = ScanSignatureReply(protocol::SlashesToSpaces(reply), 4);
  const std::string temp_path = ordinary ? s.document_path : std::string();
  ResultCode filed = result::kSuccess;
  if (!NamesArePlain(signed_reply) || FillsWholeReply(reply)) {
    if (ordinary) link::SetOutString(line, HandedBackLine(signed_reply, reply));
    filed = KeepUnnamed(s.z_folder, temp_path, signed_reply, reply);
  } else {
    if (ordinary) link::SetOutString(line, SignatureLine(signed_reply));
    filed = FileSignedDocument(s.z_folder, temp_path, signed_reply, !ordinary, std::string());
  }
  if (ordinary) ClearClosing(s.document_path);
  return filed;
}

}  // namespace korvane::signing
