// The five exports that map one to one onto the device's block commands, and the block
// command rule (plain "@/" or base64 "&/") that the automatic flow shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvane.h"
#include "link/result_codes.h"

namespace korvane::signing {

// True for the bytes that cannot travel in a plain block: below 0x20 or from 0x80 up.
bool NeedsBase64(std::string_view text);

// "@/" + text + "/" while the latch is clear; once a text needs base64 the latch is set
// for good and every block goes out as "&/" + base64 + "/".
std::string BlockCommand(std::string_view text, bool &latch);

ResultCode BeginSignatureBlock(int16_t port, int16_t recovery);
ResultCode SendBlock(int16_t port, const char *text);
ResultCode EndSignatureBlock(int16_t port, BSTR *total, BSTR *daily, BSTR *date, BSTR *time, BSTR *signature,
                             BSTR *serial, BSTR *z_number);
ResultCode LastSignature(int16_t port, int16_t number, BSTR *total, BSTR *daily, BSTR *date, BSTR *time,
                         BSTR *signature);
ResultCode CancelSignatureBlock(int16_t port, BSTR *first, BSTR *second, BSTR *third, BSTR *fourth, BSTR *fifth);

}  // namespace korvane::signing
