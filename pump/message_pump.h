// Keeps the calling program's windows alive while the library waits on the network.
#pragma once

#include "korvane.h"

namespace korvane::pump {

// KorvaneSetMessagePump; null goes back to the platform's own step.
void SetMessagePump(KorvaneMessagePump pump);
// True while a caller's hook is set: its event loop is then given a step at short intervals.
bool HasMessagePump();

// Hands at most one pending event of the caller to its own loop: the caller's
// hook when one is set (KorvaneSetMessagePump); otherwise, on Windows, one pending
// window message of the calling thread, and nothing on POSIX. Never blocks.
// A quit message is held back, not dispatched, until RepostHeldQuit.
void PumpOneMessage();

// Puts a quit message the pump took during the call back on the caller's queue
// (once the wait is over), so that the program still ends as it asked.
void RepostHeldQuit();

// Forgets the hook and any quit held back, as at load.
void ResetPump();

}  // namespace korvane::pump
