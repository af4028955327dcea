#include "signing/filing.h"

#include "link/message_box.h"
#include "platform/filesystem.h"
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

}  // namespace

ResultCode FileSignedDocument(const std::string &folder, const std::string &temp_path, const SignatureReply &reply,
                              bool recovery, const std::string &open_caption) {
  bool complete = true;
  std::string signature_path = folder + SignatureFileName(reply);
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

}  // namespace korvane::signing
