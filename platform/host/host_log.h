// Test access to what the engine wrote to the (stand-in) Android log.
#pragma once

#include <string>
#include <vector>

struct host_log_entry {
  int priority;
  std::string tag;
  std::string text;
};

// Returns every entry recorded since the last take, oldest first, and forgets them.
__attribute__((visibility("default"))) std::vector<host_log_entry> host_log_take();
// Also write each entry to stderr as it is recorded.
__attribute__((visibility("default"))) void host_log_set_echo(bool echo);
