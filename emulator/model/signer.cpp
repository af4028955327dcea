/*
 * Computes HMAC-SHA1 through OpenSSL and spells the 20-byte digest as 40 uppercase hex digits,
 * high nibble first.
 */
#include "emulator/model/signer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace korvane::emu {

std::string HmacSha1Hex(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty key or data still needs a valid pointer.
  static const unsigned char kNothing = 0;
  // kNothing only supplies a non-null address; the length passed stays 0.
  const void *key_bytes = key.empty() ? &kNothing : static_cast<const void *>(key.data());
  const unsigned char *data_bytes =
      data.empty() ? &kNothing : reinterpret_cast<const unsigned char *>(data.data());
  // A failed HMAC returns an empty string rather than a partial digest.
  if (HMAC(EVP_sha1(), key_bytes, static_cast<int>(key.size()), data_bytes, data.size(), digest, &length) ==
      nullptr) {
    return {};
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // A byte 0x3C, for example, gives '3' then 'C'.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace korvane::emu
