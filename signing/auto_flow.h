// The automatic flow: start, blocks, end; the document is kept in the open day's Z folder
// as it is sent and filed with its signature line when the device signs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane.h"
#include "link/result_codes.h"

namespace korvane::signing {

// Longest text AutoSendBlock takes; longer ones are refused with kCommandTooLong, unsent.
inline constexpr std::size_t kMaxAutoBlock = 500;

ResultCode AutoStartSignatureBlock(int16_t port, const char *root, int16_t recovery);
ResultCode AutoSendBlock(int16_t port, const char *text, int16_t convert_greek, int16_t skip_archive);
ResultCode AutoEndSignatureBlock(int16_t port, BSTR *line, int16_t recovery);

// Another export (EndSignatureBlock, CancelSignatureBlock, SendBlock) changed the device's block
// while a document of this flow was open: that document can no longer be filed as signed.
// close_sent marks it as possibly signed, so the next start keeps it for the operator.
void EndDocumentOutsideFlow(bool close_sent);

// Where the last AutoStartSignatureBlock moved a temp.txt that still held a document
// (one whose close reply may have been lost); empty when it moved none.
const std::string &MovedAsideDocument();

}  // namespace korvane::signing
