// Korvane bound at run time: "libkorvane.so" is looked for next to the
// program, then along the usual library search path, and each export is
// looked up by name at its first call. A missing library or export is told
// once in a message box; the call then returns kNotBound (or "not ready").
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

#include "korvane.h"

namespace brenlow {

// Result of a call whose export could not be bound. Outside the device's and
// the link's codes, and AutoDisplayStatus shows nothing for it.
inline constexpr uint16_t kNotBound = 1000;

// Where the library was found (empty until the first call binds it).
QString KorvaneLibraryPath();

// Runs work on the window thread and returns when it is done. The tool's
// device calls run on a worker thread, and whatever they show (the library's
// message boxes, a missing export) must be shown from the window thread.
void OnWindowThread(const std::function<void()> &work);

// A counted string of the caller: empty before the call, freed afterwards.
class OutString {
 public:
  OutString();
  ~OutString();
  OutString(const OutString &) = delete;
  OutString &operator=(const OutString &) = delete;
  BSTR *get() { return &text_; }
  QString text() const;  // Windows-1253 to Unicode

 private:
  BSTR text_ = nullptr;
};

// The exports the tool calls, by the library's own names.
namespace kv {
void KorvaneSetMessageBoxHandler(::KorvaneMessageBoxHandler handler);
void KorvaneSetMessagePump(::KorvaneMessagePump pump);
// The device path the library opens for COMn; empty when it cannot tell.
QString KorvaneGetPortPath(int16_t port);
void ConnType(uint8_t mode, const QString &address);
uint8_t VOpenSerial(int16_t port);
void VCloseSerial(int16_t port);
uint16_t GetDeviceStatus(int16_t port, int16_t *status);
int32_t AutoDisplayStatus(uint16_t code, int16_t language);
// The library's Greek text of a result code on the given link; empty when it has none to give.
QString KorvaneResultText(uint16_t code, bool network);
uint16_t GetDeviceInfo(int16_t port, OutString &first, OutString &second, OutString &third);
uint16_t GetDeviceID(int16_t port, OutString &id);
uint16_t GetRTC(int16_t port, OutString &date, OutString &time);
uint16_t LastZ(int16_t port, int32_t *last_z, int32_t *second, int32_t *third, int32_t *fourth);
uint16_t LastSignature(int16_t port, int16_t number, OutString &total, OutString &daily, OutString &date,
                       OutString &time, OutString &signature);
uint16_t AutoCheckZReport(int16_t port, const QString &folder, int16_t all);
uint16_t CancelSignatureBlock(int16_t port, OutString &first, OutString &second, OutString &third, OutString &fourth,
                              OutString &fifth);
uint16_t GetReportXZ(int16_t port, int16_t first, int16_t second);
uint16_t SetHeader(int16_t port, const int16_t (&modes)[6], const QString (&lines)[6]);
uint16_t RFM(int16_t port, OutString &summary);
uint16_t RFMREC(int16_t port, int16_t kind, int16_t number, OutString &record);
}  // namespace kv

}  // namespace brenlow
