// setenv and unsetenv, which the shared suites call and MinGW's <unistd.h>
// lacks, over the C runtime's _putenv_s (which also sets the process
// environment the library reads).
#pragma once
#include_next <unistd.h>

#include <stdlib.h>

inline int setenv(const char *name, const char *value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char *name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
