#include "signing/filing.h"

#include "link/connection.h"
#include "link/message_box.h"
#include "platform/filesystem.h"
#include "protocol/status_fields.h"
#include "signing/archive.h"

namespace korvane::signing {
namespace {

constexpr std::string_view kUnfiledSuffix = ".unfiled";

// Where the bytes of a document that cannot take its name go: never a "_a.txt" name.
std::string KeepUnfiled(const std::string &folder, const std::string &temp_path, const SignatureReply &reply) {
  const std::string kept = FreeName(folder, DocumentStem(reply) + "_a", kUnfiledSuffix);
  if (platform::RenameNoReplace(temp_path, kept)) return kept;
  return temp_path;
}

// A re-signing belongs beside the document that was sent again. The new reply names the
// file after the device's counters and clock now; after a reset on another day, or with a
// document that failed before it, those differ from the document's own name, and the line
// would land in another document's signature file.
std::string RecoverySignaturePath(const std::string &folder, const std::string &resigned_document,
                                  const SignatureReply &reply) {
  const std::string_view document(resigned_document);
  if (document.size() > folder.size() + kDocumentSuffix.size() && document.substr(0, folder.size()) == folder &&
      document.substr(document.size() - kDocumentSuffix.size()) == kDocumentSuffix) {
    const std::string_view name = document.substr(folder.size());
    if (name.find(platform::kFolderSeparator) == std::string_view::npos)
      return std::string(document.substr(0, document.size() - kDocumentSuffix.size())) + std::string(kSignatureSuffix);
  }
  return folder + SignatureFileName(reply);
}

}  // namespace

ResultCode FileSignedDocument(const std::string &folder, const std::string &temp_path, const SignatureReply &reply,
                              bool recovery, const std::string &open_caption, const std::string &resigned_document) {
  bool complete = true;
  std::string signature_path =
      recovery ? RecoverySignaturePath(folder, resigned_document, reply) : folder + SignatureFileName(reply);
  if (!recovery) {
    const std::string document_path = folder + DocumentFileName(reply);
    if (!platform::RenameNoReplace(temp_path, document_path)) {
      complete = false;
      const std::string kept = platform::FileExists(temp_path) ? KeepUnfiled(folder, temp_path, reply) : "";
      link::ShowMessageBox(kept.empty() ? "The signed document's temporary file is missing"
                                        : "The signed document could not take its archive name; it is kept as shown",
                           kept.empty() ? document_path.c_str() : kept.c_str());
      signature_path = FreeName(folder, DocumentStem(reply) + "_b", kUnfiledSuffix);
    } else if (platform::FileExists(signature_path)) {
      // The document found its name free, but a signature file of that name exists:
      // it belongs to no document here, and is kept rather than emptied.
      complete = false;
      signature_path = FreeName(folder, DocumentStem(reply) + "_b", kUnfiledSuffix);
      link::ShowMessageBox("A signature file of that name exists; the new line is kept as shown",
                           signature_path.c_str());
    }
  }
  const WriteOutcome written = WriteSignatureFile(signature_path, SignatureLine(reply), recovery);
  const bool listed = platform::SyncFolder(folder);
  switch (written) {
    case WriteOutcome::kOpenFailed:
      link::ShowMessageBox("Cannot open file for append or write ",
                           open_caption.empty() ? signature_path.c_str() : open_caption.c_str());
      return result::kArchiveWriteFailed;
    case WriteOutcome::kNotDurable:
      return ReportArchiveWriteFailed(signature_path);
    case WriteOutcome::kWritten:
      break;
  }
  if (!listed) return ReportArchiveWriteFailed(folder);
  return complete ? result::kSuccess : result::kArchiveWriteFailed;
}

std::string HandedBackLine(const SignatureReply &reply, std::string_view raw_reply) {
  if (reply.complete && ArchiveDate(reply.date).size() == 6) return SignatureLine(reply);
  std::string words = protocol::SlashesToSpaces(raw_reply);
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

ResultCode KeepUnnamed(const std::string &folder, const std::string &temp_path, const SignatureReply &reply,
                       std::string_view raw_reply) {
  const std::string stem = std::string("unnamed-").append(UtcStamp());
  std::string document;
  if (!temp_path.empty()) {
    document = FreeName(folder, stem + "_a", kUnfiledSuffix);
    if (!platform::RenameNoReplace(temp_path, document)) document = temp_path;
  }
  const std::string signature = FreeName(folder, stem + "_b", kUnfiledSuffix);
  const bool written =
      WriteDurably(signature, HandedBackLine(reply, raw_reply), platform::WriteOpen::kCreateNew) == WriteOutcome::kWritten;
  platform::SyncFolder(folder);
  const std::string where = document.empty() ? signature : document + " " + signature;
  link::ShowMessageBox(written ? "The device signed, but its reply cannot name an archive file; the document and "
                                 "its line are kept as shown"
                               : "The device signed, but its reply cannot name an archive file, and its line "
                                 "could not be written",
                       Printable(where).c_str());
  return result::kArchiveWriteFailed;
}

}  // namespace korvane::signing
