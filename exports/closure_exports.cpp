// Z closure, report files and recovery exports: forwarders only.
#include "korvane.h"
#include "link/call_lock.h"
#include "signing/recovery.h"
#include "signing/report_files.h"
#include "signing/z_closure.h"

using namespace korvane;

extern "C" {

// The CallLock object is built before the forwarded call and destroyed only after its result is
// ready, so the whole closure runs under it. The exported C name and signature stay fixed while
// the namespaced function behind them may change.
KORVANE_EXTERN uint16_t KORVANE_API AutoGetZ(int16_t port, const char *folder) {
  const link::CallLock lock;
  return signing::AutoGetZ(port, folder);
}
// `all` is passed on unchanged. As declared, 0 writes the Z file of the last closure only, and any
// other value writes one for every closure.
KORVANE_EXTERN uint16_t KORVANE_API AutoCheckZReport(int16_t port, const char *folder, int16_t all) {
  const link::CallLock lock;
  return signing::AutoCheckZReport(port, folder, all);
}
KORVANE_EXTERN uint16_t KORVANE_API ADHMEZReport(int16_t port, const char *folder) {
  const link::CallLock lock;
  return signing::ADHMEZReport(port, folder);
}
KORVANE_EXTERN uint16_t KORVANE_API OrvoZReportJ(int16_t port, const char *folder) {
  const link::CallLock lock;
  return signing::OrvoZReportJ(port, folder);
}
// This export takes the archive root, not a day's folder, and passes it straight to the recovery
// routine.
KORVANE_EXTERN uint16_t KORVANE_API AutoSignerRecover(int16_t port, const char *root) {
  const link::CallLock lock;
  return signing::AutoSignerRecover(port, root);
}

}  // extern "C"
