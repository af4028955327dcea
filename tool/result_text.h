// What a failed library call means, for the tool's own message boxes. The
// library shows its box for the device's status codes (AutoDisplayStatus);
// the link's codes and its refusals get the library's text in the tool's box.
#pragma once

#include <cstdint>

#include <QString>

namespace brenlow {

// True when AutoDisplayStatus shows the code's own texts: the device's
// status codes 1 to 34. Over the network, 1 and 2 are the link's codes
// (socket failure, no answer), which the device's texts would misname.
bool LibraryShowsText(uint16_t code, bool network);

// The text for a code AutoDisplayStatus shows no box for: the library's own
// (Greek), or the tool's for its own code of an export it could not bind.
QString ResultText(uint16_t code, bool network);

}  // namespace brenlow
