/*
 * Built on first use; one per process until unload.
 */
#include "link/library_state.h"

namespace korvane {

LibraryState &State() {
  static LibraryState state;
  return state;
}

}  // namespace korvane
