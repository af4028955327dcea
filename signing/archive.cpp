/*
 * Builds archive folder and file names from the device's signature reply and writes archive files
 * so that they reach the disk. A document is written first to a temporary file; MarkClosing leaves
 * an empty marker beside it before its close is sent, and StartTemporaryDocument moves a leftover
 * temporary file aside only when that marker exists, since only then may the device have signed
 * it. Names come from device text, which NamesArePlain and IsPlainNamePart check before it becomes
 * part of a path. Failures are reported through message boxes and result codes.
 */
#include "signing/archive.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "link/message_box.h"
#include "platform/filesystem.h"

namespace korvane::signing {
namespace {

// Greek capitals and ASCII to code page 737 at compile time (the header needs nothing else).
consteval std::array<char, 55> RecoveryHeaderBytes() {
  // Each character is mapped by rule: ASCII stays, Α..Ρ map from 0x80 up and Σ..Ω from 0x91 up;
  // any other character reaches the throw, which in a consteval function stops compilation.
  constexpr char32_t kText[] = U"***ΕΠΑΝΑΔΗΜΙΟΥΡΓΙΑ ΑΡΧΕΙΟΥ ΜΕΤΑ ΑΠΟ ΕΠΑΝΑΤΡΟΦΟΔΟΤΗΣΗ***";
  static_assert(sizeof kText / sizeof kText[0] == 56, "55 characters and the terminator");
  std::array<char, 55> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char32_t c = kText[i];
    if (c < 0x80) {
      bytes[i] = static_cast<char>(c);
    } else if (c >= U'Α' && c <= U'Ρ') {
      bytes[i] = static_cast<char>(0x80 + (c - U'Α'));
    } else if (c >= U'Σ' && c <= U'Ω') {
      bytes[i] = static_cast<char>(0x91 + (c - U'Σ'));
    } else {
      throw "not a Greek capital";
    }
  }
  return bytes;
}

constexpr std::array<char, 55> kRecoveryHeader = RecoveryHeaderBytes();

}  // namespace

// Texts shown to a person in a box: control bytes would garble it.
std::string Printable(std::string_view text) {
  // Cut to 200 bytes first, then each control byte becomes '?'; bytes from 0x80 up are kept as
  // they are.
  std::string shown(text.substr(0, 200));
  for (char &c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // If gmtime fails the fields stay zero; the stamp is 16 characters, eight digits of date, 'T',
  // six of time and 'Z', well inside the buffer.
  if (const std::tm *utc = std::gmtime(&now)) parts = *utc;
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

std::string WithFolderSeparator(std::string_view folder) {
  std::string normalised(folder);
  if (!normalised.empty() && normalised.back() != platform::kFolderSeparator)
    normalised += platform::kFolderSeparator;
  return normalised;
}

std::string ZFolderPath(std::string_view root, long z) {
  // The result ends with a separator, which ZFilePath and the report paths rely on since they
  // append file names directly.
  return WithFolderSeparator(root) + "Z" + Padded(z, 4) + platform::kFolderSeparator;
}

bool IsPlainNamePart(std::string_view text) {
  if (text.empty()) return false;
  // Refusing ".." anywhere blocks climbing out of the Z folder even without a separator.
  if (text.find("..") != std::string_view::npos) return false;
  // Besides the separators, the characters Windows refuses in names: '*' and '?' would even
  // make the search for an existing Z file find another file, and nothing would be written.
  constexpr std::string_view kNotInNames = "/\\:*?<>|\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || kNotInNames.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool NamesArePlain(const SignatureReply &reply) {
  // A reply not marked complete is refused outright; serial, date and time are the device texts
  // that end up in file names.
  return reply.complete && IsPlainNamePart(reply.serial) && IsPlainNamePart(ArchiveDate(reply.date)) &&
         IsPlainNamePart(ArchiveTime(reply.time));
}

std::string DocumentStem(const SignatureReply &reply) {
  return reply.serial + ArchiveDate(reply.date) + Padded(reply.z_number, 4) + Padded(reply.daily_count, 4);
}

std::string DocumentFileName(const SignatureReply &reply) {
  return DocumentStem(reply) + std::string(kDocumentSuffix);
}

std::string SignatureFileName(const SignatureReply &reply) {
  return DocumentStem(reply) + std::string(kSignatureSuffix);
}

std::string ZFilePath(std::string_view folder, std::string_view serial, std::string_view archive_date,
                      std::string_view time4, long z) {
  std::string path(folder);
  path.append(serial).append(archive_date).append(time4).append(Padded(z, 4)).append("_c.txt");
  return path;
}

std::string ReportTextFilePath(std::string_view folder, std::string_view name) {
  return std::string(folder).append(name).append(kDocumentSuffix);
}

std::string ReportSignatureFilePath(std::string_view folder, std::string_view name) {
  return std::string(folder).append(name).append(kSignatureSuffix);
}

std::string_view RecoveryHeader() { return {kRecoveryHeader.data(), kRecoveryHeader.size()}; }

// Write, sync and close each run even after an earlier failure, so the file is always closed; any
// of them failing gives kNotDurable, while kOpenFailed means no file was opened.
WriteOutcome WriteDurably(const std::string &path, std::string_view bytes, platform::WriteOpen how) {
  std::FILE *file = platform::OpenForWriting(path, how);
  if (!file) return WriteOutcome::kOpenFailed;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  written = platform::SyncFile(file) && written;
  written = std::fclose(file) == 0 && written;
  return written ? WriteOutcome::kWritten : WriteOutcome::kNotDurable;
}

// In recovery each line goes after a CRLF, appended to an existing file or after the recovery
// header in a new one; an entry that is neither a regular file nor missing is refused as
// kOpenFailed.
WriteOutcome WriteSignatureFile(const std::string &path, std::string_view line, bool recovery) {
  if (!recovery) return WriteDurably(path, line, platform::WriteOpen::kCreateNew);
  const std::string entry = "\r\n" + std::string(line);
  switch (platform::Entry(path)) {
    case platform::EntryKind::kRegularFile:
      return WriteDurably(path, entry, platform::WriteOpen::kAppendExisting);
    case platform::EntryKind::kMissing:
      return WriteDurably(path, std::string(RecoveryHeader()) + entry, platform::WriteOpen::kCreateNew);
    case platform::EntryKind::kOther:
      break;
  }
  return WriteOutcome::kOpenFailed;
}

std::string FreeName(std::string_view folder, std::string_view stem, std::string_view suffix) {
  std::string base = std::string(folder).append(stem);
  std::string path = base + std::string(suffix);
  // Tries stem plus suffix, then stem.1, stem.2 and so on before the suffix, e.g.
  // unfiled-STAMP.txt, then unfiled-STAMP.1.txt.
  for (int n = 1; platform::FileExists(path); ++n) path = base + "." + std::to_string(n) + std::string(suffix);
  return path;
}

std::string MoveAsideUnfiled(const std::string &folder, const std::string &temp_path, bool *failed) {
  *failed = false;
  long long size = 0;
  // A missing, odd or empty temporary file holds nothing that could have been signed, so nothing
  // is moved and failed stays false.
  if (platform::Entry(temp_path, &size) != platform::EntryKind::kRegularFile || size == 0) return {};
  const std::string stem = std::string("unfiled-").append(UtcStamp());
  // A name found free can be taken before the rename; RenameNoReplace then fails and a new name is
  // sought, up to 100 times, stopping early once the temporary file is gone.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string target = FreeName(folder, stem, ".txt");
    if (platform::RenameNoReplace(temp_path, target)) {
      // Syncs the folder so the rename survives a crash before the operator is told where the file
      // went.
      platform::SyncFolder(folder);
      link::ShowMessageBox("An unfiled document was moved aside; check whether the device signed it",
                           Printable(target).c_str());
      return target;
    }
    if (!platform::FileExists(temp_path)) break;
  }
  *failed = true;
  link::ShowMessageBox("Cannot move aside an unfiled document", Printable(temp_path).c_str());
  return {};
}

std::string ClosingMarkerPath(const std::string &temp_path) { return temp_path + std::string(kClosingSuffix); }

bool MarkClosing(const std::string &folder, const std::string &temp_path) {
  const std::string marker = ClosingMarkerPath(temp_path);
  // A stale marker is removed first so the create-new open can succeed; the folder sync makes the
  // empty marker's existence durable.
  platform::RemoveFile(marker);
  return WriteDurably(marker, "", platform::WriteOpen::kCreateNew) == WriteOutcome::kWritten &&
         platform::SyncFolder(folder);
}

void ClearClosing(const std::string &temp_path) {
  // Only a document that still lies in its temporary file keeps its mark.
  if (platform::Entry(temp_path) == platform::EntryKind::kMissing) platform::RemoveFile(ClosingMarkerPath(temp_path));
}

std::FILE *StartTemporaryDocument(const std::string &folder, const std::string &temp_path, std::string *moved_aside) {
  moved_aside->clear();
  const std::string marker = ClosingMarkerPath(temp_path);
  bool failed = false;
  switch (platform::Entry(temp_path)) {
    case platform::EntryKind::kMissing:
      break;
    case platform::EntryKind::kRegularFile:
      // Only a document whose close went out may have been signed: that one is kept for the
      // operator. One that never reached its close was cancelled or abandoned, and goes quietly.
      if (platform::Entry(marker) != platform::EntryKind::kMissing) {
        *moved_aside = MoveAsideUnfiled(folder, temp_path, &failed);
        // Returning here leaves both the temporary file and its marker in place for the next
        // attempt.
        if (failed) return nullptr;
      }
      platform::RemoveFile(temp_path);
      break;
    case platform::EntryKind::kOther:
      break;  // not ours to remove: the create below fails and says so
  }
  // Whatever happened above, a new document starts unmarked; the caller owns the returned stream.
  platform::RemoveFile(marker);
  std::FILE *stream = platform::OpenForWriting(temp_path, platform::WriteOpen::kCreateNew);
  if (!stream) link::ShowMessageBox("Cannot open file for write", Printable(temp_path).c_str());
  return stream;
}

ResultCode RefuseUnsafeReply(std::string_view offending) {
  link::ShowMessageBox("Device reply cannot name an archive file", Printable(offending).c_str());
  return result::kUnsafeDeviceText;
}

ResultCode RefuseCloseReply(const SignatureReply &reply, std::string_view raw) {
  // A complete reply with a six-character date got as far as the name check and failed it;
  // anything else held no usable signature. Both give kUnsafeDeviceText.
  if (reply.complete && ArchiveDate(reply.date).size() == 6) return RefuseUnsafeReply(raw);
  link::ShowMessageBox("The device's reply holds no usable signature", Printable(raw).c_str());
  return result::kUnsafeDeviceText;
}

ResultCode ReportNothingSigned(const std::string &path) {
  link::ShowMessageBox("Cannot write the archive to disk; the document was cancelled, nothing signed",
                       Printable(path).c_str());
  return result::kArchiveUnavailable;
}

ResultCode ReportArchiveWriteFailed(const std::string &path) {
  link::ShowMessageBox("Cannot write the archive to disk", Printable(path).c_str());
  return result::kArchiveWriteFailed;
}

}  // namespace korvane::signing
