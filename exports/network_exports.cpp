// Network link hooks: forwarders only.
#include "korvane.h"
#include "link/call_lock.h"
#include "pump/message_pump.h"

using namespace korvane;

extern "C" {

KORVANE_EXTERN void KORVANE_API KorvaneSetMessagePump(KorvaneMessagePump pump) {
  const link::CallLock lock;
  pump::SetMessagePump(pump);
}

}  // extern "C"
