/*
 * Turns request text into the exact bytes the device signs, turns device bytes back into UTF-8 for
 * JSON, and computes SHA-256 digests. DocumentBytes picks one conversion path by the encoding
 * name, then refuses output that is empty or holds a zero byte, so a caller gets either bytes or
 * an error and never both. ToUtf8 runs iconv one byte at a time, so an undefined byte replaces
 * only itself. Sha256Hex underlies both the journal's document fingerprint and the
 * digest-then-compare token check.
 */
#include "codec.h"

#include <iconv.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace korvane::service {
namespace {

// Runs iconv over the whole input; error tells the first place it failed.
bool Iconv(const char *to, const char *from, std::string_view in, std::string *out, std::size_t *failed_at) {
  // Returns false at once when iconv has no conversion between the two names, with failed_at left
  // unset.
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<void, int (*)(iconv_t)> closer(cd, ::iconv_close);
  // One iconv call with no refill loop, so the buffer is sized for the widest case: four output
  // bytes per input byte plus four, e.g. 8 bytes for a 1-byte input.
  out->assign(in.size() * 4 + 4, '\0');
  char *src = const_cast<char *>(in.data());
  std::size_t src_left = in.size();
  char *dst = out->data();
  std::size_t dst_left = out->size();
  if (::iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
    *failed_at = in.size() - src_left;
    return false;
  }
  // Trims the unused tail so the result holds only what iconv wrote.
  out->resize(out->size() - dst_left);
  return true;
}

}  // namespace

Converted DocumentBytes(std::string_view text, std::string_view encoding) {
  Converted c;
  if (encoding == "utf-8") {
    std::size_t at = 0;
    if (!Iconv("WINDOWS-1253", "UTF-8", text, &c.bytes, &at)) {
      c.bytes.clear();
      c.error = "the character at byte " + std::to_string(at) + " of the text has no Windows-1253 form";
    }
  } else if (encoding == "windows-1253") {
    // Each character stands for the byte of its code point.
    std::size_t i = 0;
    // Only one- and two-byte UTF-8 forms are decoded. A three-byte lead, or a lead with no byte
    // after it, falls to the error branch. For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, one
    // byte.
    while (i < text.size()) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b < 0x80) {
        c.bytes.push_back(static_cast<char>(b));
        ++i;
      } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
        const unsigned point = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        if (point > 0xFF) {
          c.error = "windows-1253 text holds a character above U+00FF at byte " + std::to_string(i);
          break;
        }
        c.bytes.push_back(static_cast<char>(point));
        i += 2;
      } else {
        c.error = "windows-1253 text holds a character above U+00FF at byte " + std::to_string(i);
        break;
      }
    }
  } else if (encoding == "base64") {
    if (auto decoded = Base64Decode(text)) {
      c.bytes = std::move(*decoded);
    } else {
      c.error = "the text is not base64";
    }
  } else {
    c.error = "encoding must be \"utf-8\", \"windows-1253\" or \"base64\"";
  }
  // On any conversion error the bytes are dropped, so a caller never signs half-converted text.
  if (!c.error.empty()) {
    c.bytes.clear();
    return c;
  }
  // The empty check runs after conversion, so base64 that decodes to nothing is refused too.
  if (c.bytes.empty()) c.error = "the document is empty";
  // The library takes each block as a zero-ended text: a zero byte would cut what is signed.
  else if (c.bytes.find('\0') != std::string::npos) c.error = "the document holds a zero byte";
  if (!c.error.empty()) c.bytes.clear();
  return c;
}

std::string ToUtf8(std::string_view windows1253) {
  std::string out;
  // Converting each byte apart keeps one undefined byte from failing the whole text.
  for (const char ch : windows1253) {
    std::string converted;
    std::size_t at = 0;
    if (Iconv("UTF-8", "WINDOWS-1253", std::string_view(&ch, 1), &converted, &at)) {
      out += converted;
    } else {
      // The UTF-8 form of U+FFFD, standing in for a byte that has no Windows-1253 meaning.
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Two hex digits per byte, high nibble first: 0xA7 becomes "a7", so SHA-256 gives 64 characters.
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string DocumentFingerprint(std::string_view bytes) {
  // The prefix is hashed with the bytes, so this digest differs from Sha256Hex of the bare bytes.
  return Sha256Hex(std::string("document\n").append(bytes));
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // Digests first, so that neither the length nor the content of the secret shows in the timing.
  const std::string da = Sha256Hex(a);
  const std::string db = Sha256Hex(b);
  // Both digests are always 64 characters, so comparing da.size() bytes covers both; CRYPTO_memcmp
  // takes the same time wherever they differ.
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

}  // namespace korvane::service
