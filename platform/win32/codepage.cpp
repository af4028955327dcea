// Code pages through the system's own tables (MultiByteToWideChar and
// WideCharToMultiByte), with UTF-16 in between.
#include "platform/codepage.h"

#include <windows.h>

#include <climits>

namespace korvane::platform {
namespace {

constexpr UINT kGreekWindows = 1253;
constexpr UINT kGreekDos = 737;
constexpr wchar_t kReplacementCharacter = 0xFFFD;

std::wstring ToWide(UINT code_page, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int size = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), needed);
  return wide;
}

// Characters the code page has no byte for become `?` (no best fit: an
// unmappable letter must not turn into a similar-looking one).
std::string FromWide(UINT code_page, const std::wstring &wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(wide.size());
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char *fallback = code_page == CP_UTF8 ? nullptr : "?";
  const int needed = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
  if (needed <= 0) return {};
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(), needed, fallback, nullptr);
  return bytes;
}

// Windows fills the holes of its single-byte tables with C1 controls or
// private-use characters; neither is a character of the code page.
bool IsHole(unsigned char byte, wchar_t mapped) {
  if (byte < 0x80) return false;
  return mapped < 0xA0 || (mapped >= 0xE000 && mapped <= 0xF8FF);
}

}  // namespace

std::string Cp1253ToUtf8(std::string_view bytes) {
  std::wstring wide = ToWide(kGreekWindows, bytes);
  // One byte gives one UTF-16 unit in a single-byte code page.
  if (wide.size() == bytes.size()) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
      if (IsHole(static_cast<unsigned char>(bytes[i]), wide[i])) wide[i] = kReplacementCharacter;
    }
  }
  return FromWide(CP_UTF8, wide);
}

// Broken UTF-8 input turns into U+FFFD per bad sequence, which then costs one `?`.
std::string Utf8ToCp1253(std::string_view text) { return FromWide(kGreekWindows, ToWide(CP_UTF8, text)); }
std::string Utf8ToCp737(std::string_view text) { return FromWide(kGreekDos, ToWide(CP_UTF8, text)); }

}  // namespace korvane::platform
