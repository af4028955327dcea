// Device command exports: forwarders only.
#include "commands/commands.h"
#include "commands/window_text.h"
#include "korvane.h"
#include "link/call_lock.h"

using namespace korvane;

extern "C" {

// The handler is swapped while holding the call lock, so the swap cannot land in the middle of an
// RFLM call that is still delivering window texts to the old handler.
KORVANE_EXTERN void KORVANE_API KorvaneSetWindowTextHandler(KorvaneWindowTextHandler handler) {
  const link::CallLock lock;
  commands::SetWindowTextHandler(handler);
}

// The result is int32_t rather than a 16-bit code because, as declared, it returns either the code
// itself when no box is shown or the button that was pressed.
KORVANE_EXTERN int32_t KORVANE_API AutoDisplayStatus(uint16_t code, int16_t language) {
  const link::CallLock lock;
  return commands::AutoDisplayStatus(code, language);
}

// The port and the out-string pointer pass through untouched; any reallocation of *id is done by
// commands::GetDeviceID.
KORVANE_EXTERN uint16_t KORVANE_API GetDeviceID(int16_t port, BSTR *id) {
  const link::CallLock lock;
  return commands::GetDeviceID(port, id);
}
// The three words are positional: a caller that swaps the pointers gets the words in swapped
// order, with nothing to warn of it.
KORVANE_EXTERN uint16_t KORVANE_API GetDeviceInfo(int16_t port, BSTR *first, BSTR *second, BSTR *third) {
  const link::CallLock lock;
  return commands::GetDeviceInfo(port, first, second, third);
}
KORVANE_EXTERN uint16_t KORVANE_API GetRTC(int16_t port, BSTR *date, BSTR *time) {
  const link::CallLock lock;
  return commands::GetRTC(port, date, time);
}
// The date and time texts are forwarded as given; any check of their length or form happens inside
// commands::SetRTC.
KORVANE_EXTERN uint16_t KORVANE_API SetRTC(int16_t port, const char *date, const char *time) {
  const link::CallLock lock;
  return commands::SetRTC(port, date, time);
}
// The four figures are written through the caller's pointers, so every pointer must stay valid for
// the length of the call.
KORVANE_EXTERN uint16_t KORVANE_API LastZ(int16_t port, int32_t *last_z, int32_t *second, int32_t *third,
                                          int32_t *fourth) {
  const link::CallLock lock;
  return commands::LastZ(port, last_z, second, third, fourth);
}
// `line` selects the display line, and the text goes through as given.
KORVANE_EXTERN uint16_t KORVANE_API LCDMessage(int16_t port, const char *text, int16_t line) {
  const link::CallLock lock;
  return commands::LCDMessage(port, text, line);
}
KORVANE_EXTERN uint16_t KORVANE_API SendSingleTXT(int16_t port, const char *text) {
  const link::CallLock lock;
  return commands::SendSingleTXT(port, text);
}

// The exported name differs from the internal RawExchange. A NULL reply with size 0 reaches it
// just as the caller gave it.
KORVANE_EXTERN uint16_t KORVANE_API KorvaneExchange(int16_t port, const char *command, char *reply, uint32_t size) {
  const link::CallLock lock;
  return commands::RawExchange(port, command, reply, size);
}

// The three header exports are matched mode-and-line pairs forwarded in order. SetHeader takes six
// pairs, SetHeaderNCR five, and SetHeaderTAXI six plus a leading value, so a pair given out of
// place is printed out of place.
KORVANE_EXTERN uint16_t KORVANE_API SetHeader(int16_t port, int16_t mode1, const char *line1, int16_t mode2,
                                              const char *line2, int16_t mode3, const char *line3, int16_t mode4,
                                              const char *line4, int16_t mode5, const char *line5, int16_t mode6,
                                              const char *line6) {
  const link::CallLock lock;
  return commands::SetHeader(port, mode1, line1, mode2, line2, mode3, line3, mode4, line4, mode5, line5, mode6, line6);
}
KORVANE_EXTERN uint16_t KORVANE_API SetHeaderNCR(int16_t port, int16_t mode1, const char *line1, int16_t mode2,
                                                 const char *line2, int16_t mode3, const char *line3, int16_t mode4,
                                                 const char *line4, int16_t mode5, const char *line5) {
  const link::CallLock lock;
  return commands::SetHeaderNCR(port, mode1, line1, mode2, line2, mode3, line3, mode4, line4, mode5, line5);
}
KORVANE_EXTERN uint16_t KORVANE_API SetHeaderTAXI(int16_t port, int16_t leading, int16_t mode1, const char *line1,
                                                  int16_t mode2, const char *line2, int16_t mode3, const char *line3,
                                                  int16_t mode4, const char *line4, int16_t mode5, const char *line5,
                                                  int16_t mode6, const char *line6) {
  const link::CallLock lock;
  return commands::SetHeaderTAXI(port, leading, mode1, line1, mode2, line2, mode3, line3, mode4, line4, mode5, line5,
                                 mode6, line6);
}
// The five rates travel as text, so their format is whatever the caller wrote.
KORVANE_EXTERN uint16_t KORVANE_API OrvoSetVatRates(int16_t port, const char *rate1, const char *rate2,
                                                    const char *rate3, const char *rate4, const char *rate5) {
  const link::CallLock lock;
  return commands::OrvoSetVatRates(port, rate1, rate2, rate3, rate4, rate5);
}
KORVANE_EXTERN uint16_t KORVANE_API OrvoSetRecStd(int16_t port, int16_t selector, const char *text) {
  const link::CallLock lock;
  return commands::OrvoSetRecStd(port, selector, text);
}

// The report ranges are forwarded without checking that the first bound comes before the second.
KORVANE_EXTERN uint16_t KORVANE_API GetReportXZ(int16_t port, int16_t first, int16_t second) {
  const link::CallLock lock;
  return commands::GetReportXZ(port, first, second);
}
KORVANE_EXTERN uint16_t KORVANE_API GetReportDate(int16_t port, const char *from_date, const char *to_date) {
  const link::CallLock lock;
  return commands::GetReportDate(port, from_date, to_date);
}
KORVANE_EXTERN uint16_t KORVANE_API GetReportZ2Z(int16_t port, int16_t first_z, int16_t last_z) {
  const link::CallLock lock;
  return commands::GetReportZ2Z(port, first_z, last_z);
}

// RFM and RFMREC hand back the device's text in a counted string the caller owns and frees.
KORVANE_EXTERN uint16_t KORVANE_API RFM(int16_t port, BSTR *summary) {
  const link::CallLock lock;
  return commands::RFM(port, summary);
}
KORVANE_EXTERN uint16_t KORVANE_API RFMREC(int16_t port, int16_t kind, int16_t number, BSTR *record) {
  const link::CallLock lock;
  return commands::RFMREC(port, kind, number, record);
}
// `window` is an opaque pointer handed on to the window text handler with each line; the library
// never uses it itself.
KORVANE_EXTERN uint16_t KORVANE_API RFLM(int16_t port, void *window) {
  const link::CallLock lock;
  return commands::RFLM(port, window);
}

}  // extern "C"
