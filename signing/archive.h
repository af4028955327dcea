// The signature archive on disk: folders, file names, the recovery header and durable writes.
// Every folder the archive forms ends in platform::kFolderSeparator.
#pragma once

#include <string>
#include <string_view>

#include "link/result_codes.h"
#include "platform/filesystem.h"
#include "signing/signature_reply.h"

namespace korvane::signing {

inline constexpr std::string_view kTempDocumentName = "temp.txt";  // the document being signed
inline constexpr std::string_view kTempFileCopyName = "temp.trt";  // whole-file signing's copy
inline constexpr std::string_view kDocumentSuffix = "_a.txt";       // only these are ever signed again
inline constexpr std::string_view kSignatureSuffix = "_b.txt";

// The folder with a separator at its end; "" (the current folder) stays "".
std::string WithFolderSeparator(std::string_view folder);

// root (given a separator) + "Z%04d" + separator.
std::string ZFolderPath(std::string_view root, long z);

// False for texts that must not become part of a file name: empty texts, texts holding
// '/', '\\', ':', '*', '?', '<', '>', '|', '"' or "..", and texts holding bytes below 0x20 or 0x7F.
bool IsPlainNamePart(std::string_view text);

// True when the reply names files inside its folder: all seven words, a 6-character date,
// and serial, date and time that are plain name parts.
bool NamesArePlain(const SignatureReply &reply);

// serial + YYMMDD + %04d Z + %04d daily count, the stem of a document's two files.
std::string DocumentStem(const SignatureReply &reply);
std::string DocumentFileName(const SignatureReply &reply);   // stem + "_a.txt"
std::string SignatureFileName(const SignatureReply &reply);  // stem + "_b.txt"

// folder + serial + YYMMDD + HHMM + %04d Z + "_c.txt".
std::string ZFilePath(std::string_view folder, std::string_view serial, std::string_view archive_date,
                      std::string_view time4, long z);
// folder + name + "_a.txt" / "_b.txt".
std::string ReportTextFilePath(std::string_view folder, std::string_view name);
std::string ReportSignatureFilePath(std::string_view folder, std::string_view name);

// "***ΕΠΑΝΑΔΗΜΙΟΥΡΓΙΑ ΑΡΧΕΙΟΥ ΜΕΤΑ ΑΠΟ ΕΠΑΝΑΤΡΟΦΟΔΟΤΗΣΗ***" in code page 737: 55 bytes,
// no line end.
std::string_view RecoveryHeader();

enum class WriteOutcome {
  kWritten,     // written, flushed to disk, closed
  kOpenFailed,  // the file could not be opened: nothing written
  kNotDurable,  // opened, but writing, flushing or closing failed
};

// Opens path (never through a symbolic link, never truncating), writes the bytes, pushes them
// to the disk and closes the file.
WriteOutcome WriteDurably(const std::string &path, std::string_view bytes, platform::WriteOpen how);

// Writes a signature line: ordinary mode creates the file (it must not exist) and writes the line
// alone; recovery mode appends "\r\n" + line to an existing file, or creates it with RecoveryHeader first.
WriteOutcome WriteSignatureFile(const std::string &path, std::string_view line, bool recovery);

// A name in folder for bytes that could not be filed under their own name, free at the time of
// the call: folder + stem + suffix, or folder + stem + "." + n + suffix. suffix must not end in
// "_a.txt", so that the recovery never signs such a file again.
std::string FreeName(std::string_view folder, std::string_view stem, std::string_view suffix);

// Moves a non-empty leftover temporary file (a document the device may have signed but that
// was never filed) to folder + "unfiled-<UTC YYYYMMDDTHHMMSSZ>[-n].txt" and tells the user in a
// message box whose caption is the new path. Returns the new path; "" when the file is missing or
// empty (nothing to keep). *failed is set when a non-empty file could not be moved.
std::string MoveAsideUnfiled(const std::string &folder, const std::string &temp_path, bool *failed);

// The mark that a temporary document's close went out to the device: from then on it may have
// been signed. folder + temporary name + ".closing".
inline constexpr std::string_view kClosingSuffix = ".closing";
std::string ClosingMarkerPath(const std::string &temp_path);
// Sets the mark, durably (file and folder entry on the disk). False when it could not.
bool MarkClosing(const std::string &folder, const std::string &temp_path);
// Drops the mark once the document has left its temporary file.
void ClearClosing(const std::string &temp_path);

// Creates temp_path afresh, empty, for writing. A leftover document there is moved aside
// (MoveAsideUnfiled, *moved_aside its new path) when its close was marked, else discarded.
// nullptr when the file cannot be made: a message box ("Cannot open file for write", caption the
// path) has told the user.
std::FILE *StartTemporaryDocument(const std::string &folder, const std::string &temp_path, std::string *moved_aside);

// Message box for a reply whose texts cannot name archive files; returns kUnsafeDeviceText.
ResultCode RefuseUnsafeReply(std::string_view offending);

// The same for a close reply that NamesArePlain refused: a reply without a usable signature
// (over SDNP a refusal arrives as a reply without fields) is told apart from unsafe texts.
ResultCode RefuseCloseReply(const SignatureReply &reply, std::string_view raw);

// The moment as "YYYYMMDDTHHMMSSZ" (UTC), for names of kept files.
std::string UtcStamp();

// A text fit for a message box: control bytes shown as '?', at most 200 bytes.
std::string Printable(std::string_view text);

// Message box saying the document was cancelled because the archive could not take it (caption:
// the path); returns kArchiveUnavailable: nothing was signed.
ResultCode ReportNothingSigned(const std::string &path);

// Message box "Cannot write the archive to disk" (caption: the path); returns kArchiveWriteFailed.
ResultCode ReportArchiveWriteFailed(const std::string &path);

}  // namespace korvane::signing
