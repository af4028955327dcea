// Exchanges of the signing flows that wait out a busy device or a stale block, within a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/result_codes.h"

namespace korvane::signing {

// Room for a reply's fields: 99 characters.
inline constexpr std::size_t kReplySize = 100;

// Sends the command; while the device answers 14 (busy), asks "?/" until it answers something
// else and sends the command again. Gives up with 14 once LinkTiming::signing_wait_ms has passed.
// reply receives the reply's fields of the last exchange of the command, at most
// reply_size - 1 characters of them.
ResultCode ExchangeUntilNotBusy(std::string_view command, std::string &reply, std::size_t reply_size = kReplySize);

// Opens the device's block with "{/%d/". A block left open (16) is cancelled with "^/" and the
// open sent again; with wait_while_busy a busy device (14) is waited for as above. Either wait
// ends with 14 once LinkTiming::signing_wait_ms has passed.
ResultCode OpenSignatureBlock(int16_t recovery, bool wait_while_busy);

}  // namespace korvane::signing
