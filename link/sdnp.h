// The network link (SDNP over UDP) as the connection layer uses it.
#pragma once

#include <cstddef>
#include <string_view>

#include "link/result_codes.h"

namespace korvane::link {

// Clears the peer record, opens the socket, and runs the presence query
// against the address text of ConnType. Failures show at the next request.
void SdnpOpenLink();
// Closes the socket.
void SdnpCloseLink();
// Clears the peer record (the serial 9600-baud open does this too).
void SdnpResetPeer();
// One command as REQ, its REP copied into reply (bounded by reply_size, zero-ended).
// 0 = reply received, 1 = socket failure, 2 = no answer.
ResultCode SdnpExchange(std::string_view command, char *reply, std::size_t reply_size);

}  // namespace korvane::link
