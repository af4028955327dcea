// Filing a document the device has just signed: its temporary file takes the document file's
// name and the signature line goes into the signature file beside it, both pushed to the disk.
#pragma once

#include <string>

#include "link/result_codes.h"
#include "signing/signature_reply.h"

namespace korvane::signing {

// folder ends in the separator. In ordinary mode temp_path is renamed to the document file;
// a rename that would replace a file, or fails, keeps the bytes under "<stem>_a.unfiled" (and
// the line under "<stem>_b.unfiled") so the next document cannot overwrite them. In recovery
// mode only the signature file gains a line. A signature file that cannot be opened is
// reported with the system's message ("Cannot open file for append or write ", caption
// open_caption or, when empty, the path).
// kSuccess when both files are in place and on the disk; otherwise a message box has
// told the user and the result is kArchiveWriteFailed.
// resigned_document, in recovery mode, is the document file that was signed again: when it is
// a "_a.txt" file of folder, its own "_b.txt" takes the line.
ResultCode FileSignedDocument(const std::string &folder, const std::string &temp_path, const SignatureReply &reply,
                              bool recovery, const std::string &open_caption,
                              const std::string &resigned_document = {});

// The device signed, but its reply cannot name the archive's files (a serial, date or time that
// is not a plain name part, or missing words). The document's bytes (temp_path, when there is
// one) and the line are kept in folder under names that are always safe and never signed again,
// "unnamed-<UTC time>_a.unfiled" and "..._b.unfiled"; a box tells the user where. Always
// kArchiveWriteFailed: signed, not filed.
ResultCode KeepUnnamed(const std::string &folder, const std::string &temp_path, const SignatureReply &reply,
                       std::string_view raw_reply);

// The line handed back for a signature whose reply cannot name files: the signature line when
// all its words are there, else the device's reply words as they came.
std::string HandedBackLine(const SignatureReply &reply, std::string_view raw_reply);

}  // namespace korvane::signing
