// Network link hooks: forwarders only.
#include "korvane.h"
#include "link/call_lock.h"
#include "link/library_state.h"

using namespace korvane;

extern "C" {

KORVANE_EXTERN void KORVANE_API KorvaneSetMessagePump(KorvaneMessagePump pump) {
  const link::CallLock lock;
  State().hooks.message_pump = pump;
}

}  // extern "C"
