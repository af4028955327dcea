// How both links hand a reply's text to the caller's buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace korvane::link {

// Cut to reply_size - 1 bytes and zero-ended; nothing when there is no buffer.
inline void CopyReply(std::string_view text, char *reply, std::size_t reply_size) {
  if (!reply || reply_size == 0) return;
  const std::size_t n = std::min(text.size(), reply_size - 1);
  std::memcpy(reply, text.data(), n);
  reply[n] = '\0';
}

}  // namespace korvane::link
