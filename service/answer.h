// What an HTTP request gets back, built on any thread and sent by the HTTP layer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane::service {

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer Json(int status, const nlohmann::json &body);

// An RFC 9457 problem; code (with its text from the library) when a result code is behind it.
Answer Problem(int status, const std::string &type, const std::string &title, const std::string &detail,
               nlohmann::json extra = nlohmann::json::object());

// The library's one-line text for a result code on the given link (UTF-8, English).
std::string ResultText(uint16_t code, bool network);

// True for the codes that say the link, not the device, failed: the device may not have heard.
bool LinkFailure(uint16_t code, bool network);

// A library call that failed with nothing signed or closed: its code, text and fitting status.
Answer DeviceProblem(uint16_t code, bool network, const std::string &what);

}  // namespace korvane::service
