// Base64 both ways: any bytes survive a round trip; any text either decodes to bytes that
// encode back to a text that decodes the same, or is refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/base64.h"

using korvane::protocol::Base64Decode;
using korvane::protocol::Base64Encode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const auto round = Base64Decode(Base64Encode(bytes));
  FUZZ_CHECK(round && *round == bytes);
  if (const auto decoded = Base64Decode(bytes)) {
    const auto again = Base64Decode(Base64Encode(*decoded));
    FUZZ_CHECK(again && *again == *decoded);
  }
  return 0;
}
