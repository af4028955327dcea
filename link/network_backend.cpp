// The network link (SDNP) as a link: one peer, aimed by the open exports.
#include "link/backend.h"
#include "link/library_state.h"
#include "link/sdnp.h"

namespace korvane::link {
namespace {

uint8_t Open(int16_t, const platform::SerialSettings &) {
  SdnpOpenLink();
  State().connection.network_link_opened = true;
  return 1;
}

void Nothing() {}

void Close(int16_t) { SdnpCloseLink(); }

// Every call goes to the one peer: there is no port to open and nothing to purge.
ResultCode BeginCall(int16_t, const platform::SerialSettings &, bool) { return result::kSuccess; }

ResultCode Exchange(std::string_view command, char *reply, std::size_t reply_size) {
  if (!State().connection.network_link_opened) return result::kNoLinkOpen;
  return SdnpExchange(command, reply, reply_size);
}

constexpr Backend kNetwork{
    .name = "network",
    .open = &Open,
    .before_slow_open = &Nothing,
    .close = &Close,
    .begin_call = &BeginCall,
    .purge = &Nothing,
    .exchange = &Exchange,
    .document_block = 100,
    // Datagrams carry any byte.
    .file_blocks_in_base64 = false,
    // 1 and 2 are the link's own: socket failure, no answer.
    .lowest_device_status = 3,
    .reply_keeps_last_slash = true,
};

}  // namespace

const Backend &NetworkBackend() { return kNetwork; }

}  // namespace korvane::link
