// Texts and bytes at the HTTP edge: the device signs Windows-1253 bytes, JSON carries Unicode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/base64.h"

namespace korvane::service {

struct Converted {
  std::string bytes;  // what the device is to sign
  std::string error;  // why the text cannot be signed; empty when it can
};

// "utf-8": converted to Windows-1253, refusing what that code page cannot hold.
// "windows-1253": each character U+0001..U+00FF is one byte, taken as given.
// "base64": the decoded bytes.
Converted DocumentBytes(std::string_view text, std::string_view encoding);

// Windows-1253 bytes shown as UTF-8; a byte the code page leaves undefined becomes U+FFFD.
std::string ToUtf8(std::string_view windows1253);

// The codec the library and the virtual device share.
using protocol::Base64Decode;
using protocol::Base64Encode;

// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

// What a signing request is known by in the journal: the digest of the bytes it signs.
std::string DocumentFingerprint(std::string_view bytes);

// Equal texts, in a time that does not depend on where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace korvane::service
