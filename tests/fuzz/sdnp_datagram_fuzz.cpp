// Datagrams from the network: the decoder never reads past them, and what it accepts is what
// the encoder makes of the same fields (byte for byte where there is data: a frame without
// data has no data checksum to hold to).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/sdnp_datagram.h"

namespace sdnp = korvane::protocol::sdnp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char *>(data), size);
  for (uint16_t id : {sdnp::kHostId, sdnp::kDeviceId}) {
    sdnp::Frame frame;
    if (sdnp::DecodeFrame(datagram, id, &frame) != sdnp::DecodeError::kNone) continue;
    FUZZ_CHECK(frame.id == id);
    FUZZ_CHECK(frame.data.size() == frame.data_length && frame.data.size() <= sdnp::kMaxData);
    if (!sdnp::DataChecksumOk(frame)) continue;
    const std::string again = sdnp::BuildFrame(frame.id, frame.fsn, frame.opcode, frame.flags, frame.data);
    sdnp::Frame decoded;
    FUZZ_CHECK(sdnp::DecodeFrame(again, id, &decoded) == sdnp::DecodeError::kNone);
    FUZZ_CHECK(decoded.fsn == frame.fsn && decoded.opcode == frame.opcode && decoded.flags == frame.flags &&
               decoded.data == frame.data);
    if (!frame.data.empty()) FUZZ_CHECK(again == datagram.substr(0, again.size()));
  }
  return 0;
}
