// A result code shown to the user in a message box, in English or Greek.
#include <string>

#include "commands/commands.h"
#include "commands/status_text_table.h"
#include "link/message_box.h"

namespace korvane::commands {
namespace {

// Codes from here up belong to the link and the ports; they get no box.
constexpr uint16_t kFirstLinkCode = 255;

}  // namespace

int32_t AutoDisplayStatus(uint16_t code, int16_t language) {
  if (code == result::kSuccess || code == result::kStatusFlag || code >= kFirstLinkCode) return code;

  const bool greek = language != 0;
  const StatusBoxWords &words = greek ? kGreekBoxWords : kEnglishBoxWords;
  std::string text;
  if (code < kStatusTextRows) {
    const StatusTexts &row = StatusTextTable[code];
    text = std::string(greek ? row.greek_message : row.english_message) + "\r\n\r\n" + words.action_label + "\r\n" +
           (greek ? row.greek_action : row.english_action);
  } else {
    // Link codes such as 100 and 104 land here: the number is all there is to tell.
    text = words.code_label + std::to_string(code);
  }
  return link::ShowMessageBox(text.c_str(), words.caption);
}

}  // namespace korvane::commands
