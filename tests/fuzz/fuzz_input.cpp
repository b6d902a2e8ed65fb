/*
 * Forgetting is a take of the host log whose result is dropped.
 */
#include "fuzz_input.h"

#include "host_log.h"

void fuzz_forget_log() { host_log_take(); }
