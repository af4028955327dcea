// What a failed library call means, for the tool's own message boxes. The
// library shows its texts for the device's status codes (AutoDisplayStatus);
// the link's codes, its refusals and the tool's own have no text there, and
// get one of the tool's.
#pragma once

#include <cstdint>

#include <QString>

namespace brenlow {

// True when AutoDisplayStatus shows the code's own texts: the device's
// status codes 1 to 34. Over the network, 1 and 2 are the link's codes
// (socket failure, no answer), which the device's texts would misname.
bool LibraryShowsText(uint16_t code, bool network);

// The tool's plain text for a code the library shows no text for.
QString ResultText(uint16_t code, bool network);

}  // namespace brenlow
