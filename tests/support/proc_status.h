// The process's own memory figures, as the kernel reports them in
// /proc/self/status; shared by the tests and benchmarks that measure memory.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A field of /proc/self/status given in kB (VmRSS, VmHWM, VmSize, ...), or
// -1 where the file or the field is missing.
inline long status_kb(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = strlen(field);
  while (fgets(line, sizeof(line), f))
    if (strncmp(line, field, n) == 0 && line[n] == ':') kb = atol(line + n + 1);
  fclose(f);
  return kb;
}
