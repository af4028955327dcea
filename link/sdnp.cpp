// Placeholder until the network link lands: every request reports a socket failure.
#include "link/sdnp.h"

namespace korvane::link {

void SdnpOpenLink() {}
void SdnpCloseLink() {}
void SdnpResetPeer() {}
ResultCode SdnpExchange(std::string_view, char *reply, std::size_t reply_size) {
  if (reply && reply_size) reply[0] = '\0';
  return result::kSdnpSocketFailure;
}

}  // namespace korvane::link
