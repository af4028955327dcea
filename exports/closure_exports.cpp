// Z closure, report files and recovery exports: forwarders only.
#include "korvane.h"
#include "signing/recovery.h"
#include "signing/report_files.h"
#include "signing/z_closure.h"

using namespace korvane;

extern "C" {

KORVANE_EXTERN uint16_t KORVANE_API AutoGetZ(int16_t port, const char *folder) {
  return signing::AutoGetZ(port, folder);
}
KORVANE_EXTERN uint16_t KORVANE_API AutoCheckZReport(int16_t port, const char *folder, int16_t all) {
  return signing::AutoCheckZReport(port, folder, all);
}
KORVANE_EXTERN uint16_t KORVANE_API ADHMEZReport(int16_t port, const char *folder) {
  return signing::ADHMEZReport(port, folder);
}
KORVANE_EXTERN uint16_t KORVANE_API OrvoZReportJ(int16_t port, const char *folder) {
  return signing::OrvoZReportJ(port, folder);
}
KORVANE_EXTERN uint16_t KORVANE_API AutoSignerRecover(int16_t port, const char *root) {
  return signing::AutoSignerRecover(port, root);
}

}  // extern "C"
