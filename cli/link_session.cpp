/*
 * Chooses the library's link from the command line and turns result codes into texts. Over the
 * network the device is opened once, at construction. On serial each export opens and closes the
 * port unless HoldOpen kept it open. The destructor closes whatever is open.
 */
#include "link_session.h"

#include <korvane.h>

namespace korvane::cli {

LinkSession::LinkSession(const LinkChoice &choice) : port_(static_cast<int16_t>(choice.port)) {
  if (!choice.net.empty()) {
    network_ = true;
    ConnType(1, choice.net.c_str());
    VOpenSerial(0);  // the device is asked for once; failures show on the first command
    return;
  }
  ConnType(0, "");
  if (!choice.device.empty()) KorvaneSetPortPath(port_, choice.device.c_str());
}

LinkSession::~LinkSession() {
  if (network_ || held_) VCloseSerial(network_ ? 0 : port_);
}

bool LinkSession::HoldOpen() {
  if (network_ || held_) return true;
  held_ = OOpenSerial(port_) == 1;
  return held_;
}

std::string ResultText(uint16_t code, bool greek, bool network) {
  const int16_t link = network ? KORVANE_LINK_NETWORK : KORVANE_LINK_SERIAL;
  const int16_t language = greek ? KORVANE_GREEK : KORVANE_ENGLISH;
  // The first call, with no buffer, gives the text's length. The second fills a string of that
  // length, and the +1 leaves room for the terminator.
  std::string text(KorvaneResultText(code, link, language, nullptr, 0), '\0');
  KorvaneResultText(code, link, language, text.data(), static_cast<uint32_t>(text.size() + 1));
  return text;
}

FailureText DescribeFailure(uint16_t code, bool greek, bool network) {
  const int16_t link = network ? KORVANE_LINK_NETWORK : KORVANE_LINK_SERIAL;
  const int16_t language = greek ? KORVANE_GREEK : KORVANE_ENGLISH;
  std::string action(KorvaneResultAction(code, link, language, nullptr, 0), '\0');
  KorvaneResultAction(code, link, language, action.data(), static_cast<uint32_t>(action.size() + 1));
  return {ResultText(code, greek, network), action};
}

}  // namespace korvane::cli
