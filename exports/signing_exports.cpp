// Signature block and archive exports: forwarders only.
#include "korvane.h"
#include "link/call_lock.h"
#include "signing/auto_flow.h"
#include "signing/block_commands.h"
#include "signing/file_signing.h"

using namespace korvane;

extern "C" {

// Each export takes and releases the lock within its own call. A document's begin, blocks and end
// are therefore separate locked calls, and two threads working on one connection can interleave
// between them.
KORVANE_EXTERN uint16_t KORVANE_API BeginSignatureBlock(int16_t port, int16_t recovery) {
  const link::CallLock lock;
  return signing::BeginSignatureBlock(port, recovery);
}
KORVANE_EXTERN uint16_t KORVANE_API SendBlock(int16_t port, const char *text) {
  const link::CallLock lock;
  return signing::SendBlock(port, text);
}
// The seven out-strings are positional, in the order total, daily count, date, time, signature,
// serial and Z number. Each is reallocated even when the call fails, so check the result before
// using them.
KORVANE_EXTERN uint16_t KORVANE_API EndSignatureBlock(int16_t port, BSTR *total, BSTR *daily, BSTR *date, BSTR *time,
                                                      BSTR *signature, BSTR *serial, BSTR *z_number) {
  const link::CallLock lock;
  return signing::EndSignatureBlock(port, total, daily, date, time, signature, serial, z_number);
}
// Number 0 asks for the last signature. Any other number names an earlier one, and the five words
// come back as the device sent them.
KORVANE_EXTERN uint16_t KORVANE_API LastSignature(int16_t port, int16_t number, BSTR *total, BSTR *daily, BSTR *date,
                                                  BSTR *time, BSTR *signature) {
  const link::CallLock lock;
  return signing::LastSignature(port, number, total, daily, date, time, signature);
}
KORVANE_EXTERN uint16_t KORVANE_API CancelSignatureBlock(int16_t port, BSTR *first, BSTR *second, BSTR *third,
                                                         BSTR *fourth, BSTR *fifth) {
  const link::CallLock lock;
  return signing::CancelSignatureBlock(port, first, second, third, fourth, fifth);
}

// Start, send and end must come in that order for each document. A non-zero port here is opened
// and left open, and the later calls then pass 0.
KORVANE_EXTERN uint16_t KORVANE_API AutoStartSignatureBlock(int16_t port, const char *root, int16_t recovery) {
  const link::CallLock lock;
  return signing::AutoStartSignatureBlock(port, root, recovery);
}
// `convert_greek` and `skip_archive` are forwarded as plain int16 flags, and their meaning is
// decided inside signing::AutoSendBlock.
KORVANE_EXTERN uint16_t KORVANE_API AutoSendBlock(int16_t port, const char *text, int16_t convert_greek,
                                                  int16_t skip_archive) {
  const link::CallLock lock;
  return signing::AutoSendBlock(port, text, convert_greek, skip_archive);
}
// On 1005 the line is still handed back and the document is already signed, so the caller must
// record the line and must not sign again.
KORVANE_EXTERN uint16_t KORVANE_API AutoEndSignatureBlock(int16_t port, BSTR *line, int16_t recovery) {
  const link::CallLock lock;
  return signing::AutoEndSignatureBlock(port, line, recovery);
}
// This one call covers start, send and end for a whole file. The copy goes to `folder`, which is
// separate from the root used by the block flow.
KORVANE_EXTERN uint16_t KORVANE_API AutoSendSignatureFile(int16_t port, const char *file_name, const char *folder,
                                                          int16_t convert_greek, BSTR *line, int16_t recovery) {
  const link::CallLock lock;
  return signing::AutoSendSignatureFile(port, file_name, folder, convert_greek, line, recovery);
}

}  // extern "C"
