#include "link_session.h"

#include <korvane.h>

#include "text.h"

namespace korvane::cli {
namespace {

struct CapturedBox {
  std::string text, caption;
  bool shown = false;
};
CapturedBox g_box;

int CaptureBox(const char *text, const char *caption, unsigned) {
  g_box = {text ? text : "", caption ? caption : "", true};
  return 1;
}

// Box texts break lines as "\r\n" (often after a blank) for a fixed-width box.
std::string TerminalLines(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n')
      while (!out.empty() && out.back() == ' ') out.pop_back();
    out += text[i];
  }
  return out;
}

}  // namespace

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

std::string StatusBoxText(uint16_t code, bool greek, std::string *caption) {
  g_box = {};
  KorvaneSetMessageBoxHandler(&CaptureBox);
  AutoDisplayStatus(code, greek ? 1 : 0);
  KorvaneSetMessageBoxHandler(nullptr);
  if (!g_box.shown) return {};
  if (caption) *caption = FromDevice(g_box.caption);
  return TerminalLines(FromDevice(g_box.text));
}

FailureText DescribeFailure(uint16_t code, bool greek, bool network) {
  if (network && code == 1) return {"network link: socket failure", ""};
  if (network && code == 2)
    return {"network link: the device did not answer", "Check the address and the device's network link"};
  switch (code) {
    case 100: return {"the device refused the enquiry", "Wait and retry"};
    case 104: return {"no acceptable reply from the device after 6 tries", "Check the line"};
    case 257: return {"the device sent no reply within 2 seconds", "Check that the device is powered and connected"};
    case 258: return {"the device did not acknowledge the command", "Check the line and the device"};
    case 259: return {"the device did not answer on the line", "Check the port, the cable and the device's power"};
    case 999: return {"the serial port could not be opened", "Check the port number or --device path"};
    case 1001: return {"refused before sending: an argument is missing, too short or out of range", ""};
    case 1002: return {"refused before sending: the command is too long for the link", "Shorten the texts"};
    case 1010: return {"refused before sending: no link is open", "Open the link first, or pass a port"};
    default: break;
  }
  const std::string box = StatusBoxText(code, greek, nullptr);
  if (box.empty()) return {"code " + std::to_string(code), ""};
  // "message\n\nheading:\naction" as the library composes it.
  const std::size_t gap = box.find("\n\n");
  if (gap == std::string::npos) return {box, ""};
  const std::size_t action = box.find('\n', gap + 2);
  return {box.substr(0, gap), action == std::string::npos ? "" : box.substr(action + 1)};
}

}  // namespace korvane::cli
