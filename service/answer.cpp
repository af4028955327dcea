/*
 * Builds HTTP answers: plain JSON, RFC 9457 problems, and problems for a failed library call,
 * whose status follows from the result code.
 */
#include "answer.h"

#include <korvane.h>

namespace korvane::service {

Answer Json(int status, const nlohmann::json &body) {
  Answer a;
  a.status = status;
  // Compact output, with invalid UTF-8 in strings replaced rather than throwing.
  a.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return a;
}

Answer Problem(int status, const std::string &type, const std::string &title, const std::string &detail,
               nlohmann::json extra) {
  // The standard members are set after the extras, so an extra with the same name is overwritten.
  nlohmann::json body = std::move(extra);
  body["type"] = "urn:korvane:problem:" + type;
  body["title"] = title;
  body["status"] = status;
  body["detail"] = detail;
  Answer a = Json(status, body);
  a.content_type = "application/problem+json";
  return a;
}

std::string ResultText(uint16_t code, bool network) {
  const int16_t link = network ? KORVANE_LINK_NETWORK : KORVANE_LINK_SERIAL;
  // The first call, with no buffer, gives the text's length; the second fills the string, with the
  // +1 making room for the terminating null at text[size()].
  std::string text(KorvaneResultText(code, link, KORVANE_ENGLISH, nullptr, 0), '\0');
  KorvaneResultText(code, link, KORVANE_ENGLISH, text.data(), static_cast<uint32_t>(text.size() + 1));
  return text;
}

bool LinkFailure(uint16_t code, bool network) {
  switch (code) {
    case KORVANE_NET_SOCKET_FAILURE:
    case KORVANE_NET_NO_ANSWER:
      // Socket-failure and no-answer codes count as link failures only on a network link.
      return network;
    case KORVANE_ENQUIRY_REFUSED:
    case KORVANE_NO_ACCEPTABLE_REPLY:
    case KORVANE_NO_REPLY_START:
    case KORVANE_COMMAND_NOT_ACKNOWLEDGED:
    case KORVANE_ENQUIRY_NOT_ACKNOWLEDGED:
    case KORVANE_PORT_OPEN_FAILED:
    case KORVANE_NO_LINK_OPEN:
      return true;
    default:
      return false;
  }
}

Answer DeviceProblem(uint16_t code, bool network, const std::string &what) {
  const nlohmann::json extra{{"code", code}, {"code_text", ResultText(code, network)}};
  // Busy gives 503 with Retry-After 1, a link failure gives 503 with Retry-After 5, codes above
  // 1000 give 500, and all others give 502.
  if (code == KORVANE_DEVICE_BUSY || LinkFailure(code, network)) {
    Answer a = Problem(503, code == KORVANE_DEVICE_BUSY ? "device-busy" : "device-unavailable",
                       code == KORVANE_DEVICE_BUSY ? "The device is busy" : "The device does not answer", what, extra);
    a.headers.emplace_back("Retry-After", code == KORVANE_DEVICE_BUSY ? "1" : "5");
    return a;
  }
  if (code > 1000) return Problem(500, "archive", "The archive could not take the work", what, extra);
  return Problem(502, "device-refused", "The device refused", what, extra);
}

}  // namespace korvane::service
