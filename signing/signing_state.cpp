/*
 * Keeps the process's single SigningState, built on Flow's first call.
 */
#include "signing/signing_state.h"

namespace korvane::signing {

SigningState &Flow() {
  static SigningState state;
  return state;
}

}  // namespace korvane::signing
