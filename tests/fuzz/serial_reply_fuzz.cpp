// Bytes on the serial line where the device's reply belongs, through the library's own
// reception: a scripted device on a pseudo-terminal acknowledges the enquiry and the command
// and then sends the input as it is. Whatever comes, the call ends with a result and the
// status it hands back is one the device could have meant.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fixtures/pty_peer.h"
#include "fuzz_check.h"
#include "korvane.h"
#include "testing/library_reset.h"

namespace {

korvane::testing::PtyPeer &Device() {
  static auto *peer = [] {
    auto *p = new korvane::testing::PtyPeer();
    korvane::testing::ResetLibraryState();
    korvane::link::LinkTiming &t = korvane::testing::MutableTiming();
    // The bytes are all there at once: short waits keep the runs many.
    t.enquiry_answer_ms = 200;
    t.command_ack_ms = 200;
    t.reply_start_ms = 5;
    t.reply_byte_ms = 5;
    t.reply_frame_ms = 20;
    t.pass_sleep_ms = 0;
    t.failed_pass_limit = 1;
    t.busy_pass_limit = 1;
    KorvaneSetPortPath(1, p->path().c_str());
    return p;
  }();
  return *peer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  korvane::testing::PtyPeer &device = Device();
  const std::string reply(reinterpret_cast<const char *>(data), size);
  device.Run([reply](korvane::testing::PtyPeer &peer) {
    if (peer.AcceptCommand(1000)) peer.Write(reply);
  });
  int16_t status = -1;
  const uint16_t code = GetDeviceStatus(1, &status);
  device.Join();
  // A status is only ever a device's status field, or the link's own codes.
  FUZZ_CHECK(code <= 255 || code == 257 || code == 258 || code == 259 || code == 999 || code == 100 ||
             code == 104);
  return 0;
}
