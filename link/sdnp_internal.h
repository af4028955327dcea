// The network link's steps, for the connection layer's wrappers and for tests.
// Results: 0 = done, 1 = socket failure, 2 = no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/library_state.h"
#include "link/result_codes.h"
#include "protocol/sdnp_datagram.h"

namespace korvane::link {

namespace sdnp = protocol::sdnp;

void TimerStart(LinkTimer &timer, uint32_t ms);
// True once the duration has passed; it then clears the timer, so that it
// stays run out until started again.
bool TimerExpired(LinkTimer &timer);

// The diagnostic sink: every protocol event hands it its text. The texts go
// to the wire trace (KORVANE_TRACE) beside the datagrams, and to
// State().sdnp.log_sink for tests; nowhere else.
void SdnpLog(const char *text);

ResultCode SdnpInit();
void SdnpClose();
ResultCode SdnpOpen(SdnpPeer &peer, uint32_t address, bool query);
ResultCode SdnpQuery(SdnpPeer &peer);
ResultCode SdnpSync(SdnpPeer &peer);
// One command as REQ and its REP. The reply (after its three status fields)
// is copied into reply, cut to reply_size - 1 bytes and zero-ended.
// device_status, when given, receives the first status field of the REP. A
// REP that does not open with three status fields is refused with NAK, as
// one with a bad data checksum is. Datagrams queued before the REQ goes out
// are dropped unread; NAKs and RSTs count against sdnp_request_bounces.
ResultCode SdnpRequest(SdnpPeer &peer, std::string_view command, char *reply, std::size_t reply_size,
                       int *device_status = nullptr);
// Sends the transmit frame, whose first length data bytes are already in place.
ResultCode SdnpSend(SdnpPeer &peer, uint8_t opcode, uint8_t flags, uint16_t fsn, uint16_t length);
// Reads pending datagrams until one passes the checks or none is left.
// *frame_present tells whether one did; it is then in peer.receive and,
// decoded, in *frame.
ResultCode SdnpReceive(SdnpPeer &peer, bool *frame_present, sdnp::Frame *frame = nullptr);

}  // namespace korvane::link
