// The calling thread's window messages. POSIX has no such queue: nothing happens there.
#pragma once

namespace korvane::platform {

// Hands one pending window message of the calling thread to its window, if any;
// never blocks. A quit message is taken off the queue and not dispatched: the
// result is then true and *exit_code holds the code it carried.
bool DispatchOneWindowMessage(int *exit_code);

// Asks the calling thread's own message loop to end with this exit code.
void PostQuit(int exit_code);

}  // namespace korvane::platform
