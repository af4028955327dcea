// Connection, status and platform-hook exports: forwarders only.
#include "commands/status.h"
#include "korvane.h"
#include "link/call_lock.h"
#include "link/connection.h"
#include "link/message_box.h"
#include "link/serial_port_table.h"
#include "platform/ole_string.h"

using namespace korvane;

extern "C" {

#if !defined(_WIN32)
// These four counted-string functions exist only where the platform has no OLE. Unlike the other
// exports they take no CallLock and forward straight to the platform string code.
KORVANE_EXTERN BSTR KORVANE_API SysAllocStringByteLen(const char *bytes, uint32_t length) {
  return platform::OleAllocByteLen(bytes, length);
}
KORVANE_EXTERN int KORVANE_API SysReAllocString(BSTR *target, const OLECHAR *source) {
  return platform::OleReAlloc(target, source);
}
KORVANE_EXTERN void KORVANE_API SysFreeString(BSTR text) { platform::OleFree(text); }
KORVANE_EXTERN uint32_t KORVANE_API SysStringByteLen(BSTR text) { return platform::OleByteLen(text); }
#endif

// Only the port-to-path table changes here. A port already open keeps the device it opened until
// it is closed and opened again.
KORVANE_EXTERN void KORVANE_API KorvaneSetPortPath(int16_t port, const char *path) {
  const link::CallLock lock;
  link::SetPortPath(port, path);
}

// The return value is the path's full length, so a result of size or more means the copy in buffer
// was cut short.
KORVANE_EXTERN uint32_t KORVANE_API KorvaneGetPortPath(int16_t port, char *buffer, uint32_t size) {
  const link::CallLock lock;
  return link::CopyPortPath(port, buffer, size);
}

KORVANE_EXTERN void KORVANE_API KorvaneSetMessageBoxHandler(KorvaneMessageBoxHandler handler) {
  const link::CallLock lock;
  link::SetMessageBoxHandler(handler);
}

// ConnType changes the one shared connection for every thread, so it must not be called while
// another thread is partway through a document.
KORVANE_EXTERN void KORVANE_API ConnType(uint8_t mode, const char *address) {
  const link::CallLock lock;
  link::ConnType(mode, address);
}
// VOpenSerial and OOpenSerial forward to separate link functions, one per baud rate.
KORVANE_EXTERN uint8_t KORVANE_API VOpenSerial(int16_t port) {
  const link::CallLock lock;
  return link::VOpenSerial(port);
}
KORVANE_EXTERN uint8_t KORVANE_API OOpenSerial(int16_t port) {
  const link::CallLock lock;
  return link::OOpenSerial(port);
}
// VCloseSerial and CCloseSerial both forward to the same link::CloseSerial, so the two names
// behave the same.
KORVANE_EXTERN void KORVANE_API VCloseSerial(int16_t port) {
  const link::CallLock lock;
  link::CloseSerial(port);
}
KORVANE_EXTERN void KORVANE_API CCloseSerial(int16_t port) {
  const link::CallLock lock;
  link::CloseSerial(port);
}

// The status query lives in the commands module but is exported here beside the connection calls,
// under the same lock.
KORVANE_EXTERN uint16_t KORVANE_API GetDeviceStatus(int16_t port, int16_t *status) {
  const link::CallLock lock;
  return commands::GetDeviceStatus(port, status);
}

}  // extern "C"
