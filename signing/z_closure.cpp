#include "signing/z_closure.h"

#include <cstdio>
#include <string>
#include <vector>

#include "link/connection.h"
#include "link/device_call.h"
#include "link/library_state.h"
#include "link/message_box.h"
#include "link/serial_port_table.h"
#include "platform/filesystem.h"
#include "protocol/status_fields.h"
#include "signing/archive.h"
#include "signing/exchange.h"
#include "signing/signature_reply.h"

namespace korvane::signing {
namespace {

// The record of a closure, as "R/%d/" answers it: number, a second number, date, time,
// closure word, device serial.
constexpr std::size_t kRecordWords = 6;

// A record is read whole (kWholeReplySize, words up to kMaxWholeWord: a longer serial could not
// be a file name on the usual file systems anyway), and a closure word is kept whole or refused.

// Closure numbers are signed 16-bit numbers on the device.
constexpr long kMaxClosureNumber = 32767;

// The bytes of a Z file go first to this name beside it, and only a complete, flushed file
// takes the Z file's name: a Z file is never rewritten, so it must never exist half-written.
constexpr std::string_view kPartSuffix = ".part";

constexpr const char *kCannotOpenZFile = "Cannot open 'Z' file for write";
constexpr const char *kClosedNotFiled =
    "The day is closed, but its Z file was not written; AutoCheckZReport can write it later";
constexpr const char *kClosedFiledAside =
    "The day is closed, but the device's record cannot name its Z file; the closure word is kept "
    "under this name";

std::string RecordCommand(long z) { return "R/" + std::to_string(z) + "/"; }

struct ClosureRecord {
  std::string serial;
  std::string date;  // YYMMDD
  std::string time;  // HHMM
  std::string word;
};

enum class RecordUse {
  kNamed,        // its texts name the Z file
  kNamesUnsafe,  // read whole, but its serial, date or time cannot be part of a file name
  kUnusable,     // words missing, or the record was longer than it may be
};

// *offending receives the text to show when the record does not name its Z file.
RecordUse ReadRecord(std::string_view reply, ClosureRecord *record, std::string *offending) {
  *offending = reply;
  std::vector<std::string> words;
  if (FillsWholeReply(reply)) return RecordUse::kUnusable;
  if (!ScanWholeWords(protocol::SlashesToSpaces(reply), kRecordWords, kMaxWholeWord, &words) ||
      words.size() < kRecordWords)
    return RecordUse::kUnusable;
  record->serial = words[5];
  record->date = ArchiveDate(words[2]);
  record->time = ArchiveTime(words[3]);
  record->word = words[4];
  for (const std::string *part : {&record->serial, &record->date, &record->time}) {
    if (!IsPlainNamePart(*part)) {
      if (!part->empty()) *offending = *part;
      return RecordUse::kNamesUnsafe;
    }
  }
  return RecordUse::kNamed;
}

enum class Filed { kWritten, kAlreadyThere, kOpenFailed, kNotDurable };

// Writes bytes under path unless a file is there, never replacing one.
Filed WriteOnce(const std::string &folder, const std::string &path, std::string_view bytes) {
  platform::RemoveFile(path + std::string(kPartSuffix));  // a leftover of a write that never finished
  // Anything else under that name (a link, a folder) is left alone: the bytes take a free name.
  const std::string part = FreeName(folder, path.substr(folder.size()), kPartSuffix);
  switch (WriteDurably(part, bytes, platform::WriteOpen::kCreateNew)) {
    case WriteOutcome::kWritten:
      break;
    case WriteOutcome::kOpenFailed:
      return Filed::kOpenFailed;
    case WriteOutcome::kNotDurable:
      std::remove(part.c_str());
      return Filed::kNotDurable;
  }
  if (!platform::RenameNoReplace(part, path)) {
    std::remove(part.c_str());
    // Another writer got there first: its file is the closure's, and it stays.
    return platform::FileExists(path) ? Filed::kAlreadyThere : Filed::kNotDurable;
  }
  return platform::SyncFolder(folder) ? Filed::kWritten : Filed::kNotDurable;
}

// "Z/" and the number of its first field. *unusable is set when that field is not a closure
// number the device could have made; reply keeps the reply's text.
ResultCode ReadLastClosedZ(long *last_z, std::string *reply, bool *unusable) {
  *unusable = false;
  const ResultCode code = ExchangeUntilNotBusy("Z/", *reply);
  if (code != result::kSuccess) return code;
  // The field itself, not the first word: an empty first field must not hand over the second
  // number as the closure's.
  const std::string_view field = std::string_view(*reply).substr(0, reply->find('/'));
  long number = 0;
  if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos ||
      !ReadDecimal(field, 0, &number) || number > kMaxClosureNumber) {
    *unusable = true;
    return result::kSuccess;
  }
  *last_z = number;
  return result::kSuccess;
}

// Once the device has closed the day nothing may look like a refusal: a till told so would close
// the day a second time. Every failure after the closure ends here or in a box of its own, as 1005.
ResultCode ClosedButNotFiled(const std::string &why) {
  link::ShowMessageBox(kClosedNotFiled, why.c_str());
  return result::kArchiveWriteFailed;
}

ResultCode FailedCommand(std::string_view command, ResultCode code) {
  return ClosedButNotFiled(std::string(command) + " failed: result " + std::to_string(code));
}

// Files the closure just made, z, from its record.
ResultCode FileNewClosure(const std::string &folder, long z, std::string_view reply) {
  ClosureRecord record;
  std::string offending;
  switch (ReadRecord(reply, &record, &offending)) {
    case RecordUse::kNamed:
      break;
    case RecordUse::kUnusable:
      return ClosedButNotFiled(RecordCommand(z) + ": the record cannot be read whole");
    case RecordUse::kNamesUnsafe: {
      // The closure word is all the archive needs; kept under a name of our own, never one the
      // archive takes for a Z file or a document.
      const std::string aside = FreeName(folder, std::string("Z").append(Padded(z, 4)), "_c.unfiled");
      switch (WriteOnce(folder, aside, record.word)) {
        case Filed::kWritten:
          link::ShowMessageBox(kClosedFiledAside, aside.c_str());
          return result::kArchiveWriteFailed;
        case Filed::kOpenFailed:
          link::ShowMessageBox(kCannotOpenZFile, aside.c_str());
          return result::kArchiveWriteFailed;
        case Filed::kAlreadyThere:
        case Filed::kNotDurable:
          return ClosedButNotFiled(aside);
      }
      return result::kArchiveWriteFailed;
    }
  }

  const std::string path = ZFilePath(folder, record.serial, record.date, record.time, z);
  if (platform::FileExists(path)) return result::kSuccess;
  switch (WriteOnce(folder, path, record.word)) {
    case Filed::kWritten:
    case Filed::kAlreadyThere:
      return result::kSuccess;
    case Filed::kOpenFailed:
      link::ShowMessageBox(kCannotOpenZFile, path.c_str());
      return result::kArchiveWriteFailed;
    case Filed::kNotDurable:
      return ClosedButNotFiled(path);
  }
  return result::kArchiveWriteFailed;
}

ResultCode GetZ(const std::string &folder) {
  // The last closure before this one: should the closure's answer be lost, the device's count
  // tells whether the day was closed, so that nobody closes a second day to make sure.
  long before = 0;
  if (const ResultCode code = AskLastClosedZ(&before); code != result::kSuccess) return code;
  std::string reply;
  const ResultCode closed = ExchangeUntilNotBusy("x/0/0/", reply);
  if (closed != result::kSuccess && link::CommandNotTaken(closed)) return closed;
  link::PurgeLink();
  platform::CreateFolder(folder);

  long z = 0;
  bool unusable = false;
  const ResultCode asked = ReadLastClosedZ(&z, &reply, &unusable);
  if (closed != result::kSuccess) {
    if (asked != result::kSuccess || unusable) {
      link::ShowMessageBox("The closure's answer was lost and the device cannot say whether it closed the day; "
                           "ask it for its last Z before closing again",
                           "x/0/0/");
      return closed;
    }
    if (z == before) return closed;  // not closed: closing again is safe
  } else {
    if (asked != result::kSuccess) return FailedCommand("Z/", asked);
    if (unusable) return ClosedButNotFiled("Z/: the reply holds no closure number in 0..32767");
  }
  // The record is asked once: the closure has just been made, the device is not busy with it.
  std::string record(kWholeReplySize, '\0');
  if (const ResultCode code = link::DeviceExchange(RecordCommand(z), record.data(), record.size());
      code != result::kSuccess)
    return FailedCommand(RecordCommand(z), code);
  record.resize(record.find('\0'));
  return FileNewClosure(folder, z, record);
}

// Writes the Z file of closure z from its record, unless it exists. *stop is set when the walk
// over closures must end here (a message box has told the user why).
ResultCode CheckClosure(const std::string &folder, long z, std::string_view reply, bool *stop) {
  *stop = true;
  ClosureRecord record;
  std::string offending;
  if (ReadRecord(reply, &record, &offending) != RecordUse::kNamed) return RefuseUnsafeReply(offending);
  const std::string path = ZFilePath(folder, record.serial, record.date, record.time, z);
  if (platform::FileExists(path)) {
    *stop = false;
    return result::kSuccess;
  }
  switch (WriteOnce(folder, path, record.word)) {
    case Filed::kWritten:
    case Filed::kAlreadyThere:
      *stop = false;
      return result::kSuccess;
    case Filed::kOpenFailed:
      link::ShowMessageBox(kCannotOpenZFile, path.c_str());
      return result::kArchiveUnavailable;
    case Filed::kNotDurable:
      return ReportArchiveWriteFailed(path);
  }
  return result::kArchiveWriteFailed;
}

ResultCode CheckZ(const std::string &folder, bool all) {
  platform::CreateFolder(folder);
  long z = 0;
  ResultCode code = AskLastClosedZ(&z);
  if (code != result::kSuccess) return code;
  // A device that has closed no day yet has no Z file to miss.
  for (; z > 0; --z) {
    std::string record;
    code = ExchangeUntilNotBusy(RecordCommand(z), record, kWholeReplySize);
    if (code != result::kSuccess) return code;
    bool stop = false;
    code = CheckClosure(folder, z, record, &stop);
    if (stop || !all) return code;
  }
  return result::kSuccess;
}

}  // namespace

ResultCode AskLastClosedZ(long *last_z) {
  std::string reply;
  bool unusable = false;
  const ResultCode code = ReadLastClosedZ(last_z, &reply, &unusable);
  if (code != result::kSuccess) return code;
  // The number names the Z folders and bounds the walk over closures: without one in the
  // device's range there is nothing safe to do with it.
  if (unusable) return RefuseUnsafeReply(reply);
  return result::kSuccess;
}

ResultCode AutoGetZ(int16_t port, const char *folder) {
  if (!folder) return result::kBadArgument;
  const link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  return GetZ(WithFolderSeparator(folder));
}

ResultCode AutoCheckZReport(int16_t port, const char *folder, int16_t all) {
  if (!folder) return result::kBadArgument;
  const link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  return CheckZ(WithFolderSeparator(folder), all != 0);
}

}  // namespace korvane::signing
