// Printed header, VAT rates and receipt standard fields.
#include <initializer_list>
#include <string>
#include <utility>

#include "commands/commands.h"
#include "commands/text_fields.h"
#include "link/device_call.h"
#include "protocol/status_fields.h"

namespace korvane::commands {
namespace {

using HeaderLine = std::pair<int16_t, const char *>;  // print mode, line text

// "H/" then, for each line, its print mode and its text, every field closed by "/".
// Empty when a line text is missing.
std::string HeaderCommand(std::string prefix, std::initializer_list<HeaderLine> lines) {
  std::string command = "H/" + std::move(prefix);
  for (const auto &[mode, text] : lines) {
    if (!text) return {};
    command += std::to_string(mode) + "/" + text + "/";
  }
  return command;
}

ResultCode SendHeader(int16_t port, const std::string &command) {
  if (command.empty()) return result::kBadArgument;
  return link::SendCommand(port, command);
}

// Where each selector's text goes among the twelve fields, and how much of it.
struct RecStdField {
  int position;  // 1..12
  std::size_t limit;
  bool converted;
};
constexpr RecStdField kRecStdFields[] = {
    {1, 2, false}, {2, 8, true}, {3, 20, true}, {4, 1, false}, {5, 1, false}, {6, 1, false}, {11, 1, false},
};
constexpr int kRecStdFieldCount = 12;

// Trailing blanks go (never the first character); a "/" would end the field
// early, so it becomes "\" unless the text is nothing but blanks.
void ConvertRecStdText(std::string &text) {
  while (text.size() > 1 && protocol::IsBlank(text.back())) text.pop_back();
  const bool only_blanks = text.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
  if (only_blanks) return;
  for (char &c : text)
    if (c == '/') c = '\\';
}

}  // namespace

ResultCode SetHeader(int16_t port, int16_t mode1, const char *line1, int16_t mode2, const char *line2, int16_t mode3,
                     const char *line3, int16_t mode4, const char *line4, int16_t mode5, const char *line5,
                     int16_t mode6, const char *line6) {
  return SendHeader(
      port, HeaderCommand(
                "", {{mode1, line1}, {mode2, line2}, {mode3, line3}, {mode4, line4}, {mode5, line5}, {mode6, line6}}));
}

ResultCode SetHeaderNCR(int16_t port, int16_t mode1, const char *line1, int16_t mode2, const char *line2, int16_t mode3,
                        const char *line3, int16_t mode4, const char *line4, int16_t mode5, const char *line5) {
  return SendHeader(
      port, HeaderCommand("", {{mode1, line1}, {mode2, line2}, {mode3, line3}, {mode4, line4}, {mode5, line5}}));
}

ResultCode SetHeaderTAXI(int16_t port, int16_t leading, int16_t mode1, const char *line1, int16_t mode2,
                         const char *line2, int16_t mode3, const char *line3, int16_t mode4, const char *line4,
                         int16_t mode5, const char *line5, int16_t mode6, const char *line6) {
  return SendHeader(
      port,
      HeaderCommand(std::to_string(leading) + "/",
                    {{mode1, line1}, {mode2, line2}, {mode3, line3}, {mode4, line4}, {mode5, line5}, {mode6, line6}}));
}

ResultCode OrvoSetVatRates(int16_t port, const char *rate1, const char *rate2, const char *rate3, const char *rate4,
                           const char *rate5) {
  std::string command = "b/";
  for (const char *rate : {rate1, rate2, rate3, rate4, rate5}) {
    if (!rate) return result::kBadArgument;
    command += rate;
    command += '/';
  }
  // The rates always go over the serial line, and the line is not purged first.
  return link::DeviceCall(link::DeviceCall::SerialLine{}, port, false).Exchange(command);
}

ResultCode OrvoSetRecStd(int16_t port, int16_t selector, const char *text) {
  // Only seven fields have a selector; anything else has no command to build.
  if (!text || selector < 1 || selector > 7) return result::kBadArgument;
  const RecStdField &field = kRecStdFields[selector - 1];
  std::string value(CutText(text, field.limit));
  if (field.converted) ConvertRecStdText(value);

  std::string command = "S/";
  for (int position = 1; position <= kRecStdFieldCount; ++position) {
    if (position == field.position) command += value;
    command += '/';
  }
  return link::DeviceCall(link::DeviceCall::SerialLine{}, port, true).Exchange(command);
}

}  // namespace korvane::commands
