// Version and result-text exports: forwarders only. They read constant tables
// and no library state, so they take no call lock (a hook may call them).
#include "commands/result_text.h"
#include "korvane.h"

using namespace korvane;

namespace {

#define KORVANE_STRINGIFY2(x) #x
#define KORVANE_STRINGIFY(x) KORVANE_STRINGIFY2(x)
constexpr const char kVersion[] = KORVANE_STRINGIFY(KORVANE_VERSION_MAJOR) "." KORVANE_STRINGIFY(
    KORVANE_VERSION_MINOR) "." KORVANE_STRINGIFY(KORVANE_VERSION_PATCH);

commands::ResultLink Link(int16_t link) {
  return link == KORVANE_LINK_SERIAL ? commands::ResultLink::kSerial : commands::ResultLink::kNetwork;
}

}  // namespace

extern "C" {

KORVANE_EXTERN const char *KORVANE_API KorvaneVersion(void) { return kVersion; }

KORVANE_EXTERN uint32_t KORVANE_API KorvaneResultText(uint16_t code, int16_t link, int16_t language, char *buffer,
                                                      uint32_t size) {
  return commands::CopyUtf8(commands::DescribeResult(code, Link(link), language != 0).message, buffer, size);
}

KORVANE_EXTERN uint32_t KORVANE_API KorvaneResultAction(uint16_t code, int16_t link, int16_t language, char *buffer,
                                                        uint32_t size) {
  return commands::CopyUtf8(commands::DescribeResult(code, Link(link), language != 0).action, buffer, size);
}

}  // extern "C"
