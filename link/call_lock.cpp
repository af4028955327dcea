#include "link/call_lock.h"

#include <mutex>

#include "pump/message_pump.h"

namespace korvane::link {
namespace {

std::recursive_mutex &Mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Touched only with the mutex held.
int g_depth = 0;

}  // namespace

CallLock::CallLock() {
  Mutex().lock();
  ++g_depth;
}

CallLock::~CallLock() {
  // A quit the pump took off the queue during this call's waits goes back once the
  // outermost call is done, so the caller's own loop still sees it and ends.
  if (--g_depth == 0) pump::RepostHeldQuit();
  Mutex().unlock();
}

}  // namespace korvane::link
