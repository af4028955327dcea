// One library call at a time in the whole process.
#pragma once

namespace korvane::link {

// Held by every export for its whole call. The library's state (the link, the
// open port, the signing flow's document, the shared buffers) is one per process,
// so two threads inside it at once would step on each other's port and reply.
// Recursive, so that a hook calling back in on the same thread does not deadlock;
// it still re-enters a call that is half done, which callers must not do.
class CallLock {
 public:
  CallLock();
  ~CallLock();
  CallLock(const CallLock &) = delete;
  CallLock &operator=(const CallLock &) = delete;
};

}  // namespace korvane::link
