// The exports that hand texts back in out-strings, as one table, so that the suites of
// both links hold every one of them to the same rules.
#pragma once

#include <cstdint>

#include "korvane.h"

namespace korvane::testing {

struct TextReader {
  const char *name;
  const char *command;  // the command it sends
  int texts;            // how many out-strings it fills (at most 3)
  uint16_t (*call)(int16_t port, BSTR *const *texts);
};

inline const TextReader kTextReaders[] = {
    {"GetDeviceID", "a/", 1, [](int16_t port, BSTR *const *t) { return GetDeviceID(port, t[0]); }},
    {"GetRTC", "t/", 2, [](int16_t port, BSTR *const *t) { return GetRTC(port, t[0], t[1]); }},
    {"GetDeviceInfo", "v/", 3, [](int16_t port, BSTR *const *t) { return GetDeviceInfo(port, t[0], t[1], t[2]); }},
    {"RFM", "g/", 1, [](int16_t port, BSTR *const *t) { return RFM(port, t[0]); }},
    {"RFMREC", "r/3/0007/", 1, [](int16_t port, BSTR *const *t) { return RFMREC(port, 3, 7, t[0]); }},
};

}  // namespace korvane::testing
