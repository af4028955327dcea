// What the device's error codes 0-34 mean and what the user can do about them,
// in Greek and English, as the Windows-1253 bytes a message box shows.
#pragma once

#include <array>
#include <cstddef>

namespace korvane::commands {

struct StatusTexts {
  const char *greek_message;
  const char *greek_action;
  const char *english_message;
  const char *english_action;
};

inline constexpr std::size_t kStatusTextRows = 35;  // codes 0 to 34

// Windows-1253 bytes, zero-ended. Row 0 exists but is never shown.
extern const std::array<StatusTexts, kStatusTextRows> StatusTextTable;
// The same rows as written in the source, in UTF-8.
extern const std::array<StatusTexts, kStatusTextRows> StatusTextSource;

// The words around a status text in its message box, Windows-1253.
struct StatusBoxWords {
  const char *caption;       // "Error"
  const char *action_label;  // the line above the suggested action
  const char *code_label;    // before the number of a code the table has no row for
};

extern const StatusBoxWords kEnglishBoxWords;
extern const StatusBoxWords kGreekBoxWords;

}  // namespace korvane::commands
