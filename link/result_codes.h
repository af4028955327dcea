// Result codes every export hands back, in one table.
#pragma once

#include <cstdint>

namespace korvane {

using ResultCode = uint16_t;

namespace result {
inline constexpr ResultCode kSuccess = 0;
inline constexpr ResultCode kBusy = 14;  // device busy with another task
inline constexpr ResultCode kStatusFlag = 38;  // GetDeviceStatus flag value, not an error
// Network link.
inline constexpr ResultCode kSdnpSocketFailure = 1;
inline constexpr ResultCode kSdnpNoAnswer = 2;
// Serial link.
inline constexpr ResultCode kEnquiryRefused = 100;
inline constexpr ResultCode kNoAcceptableReply = 104;
inline constexpr ResultCode kNoReplyStart = 257;
inline constexpr ResultCode kCommandNotAcknowledged = 258;
inline constexpr ResultCode kEnquiryNotAcknowledged = 259;
inline constexpr ResultCode kPortOpenFailed = 999;
// Refusals the library adds where a caller's input cannot be sent safely.
inline constexpr ResultCode kBadArgument = 1001;    // missing or too short text, value out of range
inline constexpr ResultCode kCommandTooLong = 1002;  // command does not fit the link's frame
// Refusals of the signature archive, so that nothing signed is lost or written astray.
inline constexpr ResultCode kUnsafeDeviceText = 1003;   // a device text meant for a file name is not a plain name
inline constexpr ResultCode kFileHoldsZeroByte = 1004;  // whole-file signing could not reproduce the signed bytes
// The device has signed (or closed the day): nothing to repeat, but the archive does not hold it as it
// should. The files could not be written or flushed, or are kept under a safe name ("*.unfiled").
inline constexpr ResultCode kArchiveWriteFailed = 1005;
// Nothing was signed or closed: the archive could not take the document (root or temporary file not
// made, its bytes not safely on disk, a link or a foreign file in the way); an open block was cancelled.
inline constexpr ResultCode kArchiveUnavailable = 1006;
// Nothing was signed: the file to sign is missing, cannot be opened or cannot be read.
inline constexpr ResultCode kFileUnreadable = 1007;
// A line report of the device did not reach its last line within the library's bound (lines or time).
inline constexpr ResultCode kReportUnfinished = 1008;
// Nothing was sent: no document is open in the signing flow (its start failed or was never made,
// a block's delivery is in doubt, or its close was already sent); start the document again.
inline constexpr ResultCode kNoOpenDocument = 1009;
// Nothing was sent: no link is open (a serial call with port 0 before VOpenSerial/OOpenSerial, or a
// network call before the open export). Open the link, or pass a port, first.
inline constexpr ResultCode kNoLinkOpen = 1010;
}  // namespace result

}  // namespace korvane
