// Runs a fuzz target once over every file named (or inside every folder
// named, in name order) without libFuzzer: the committed corpus and saved
// crash inputs replayed under the sanitizer build. A folder that does not
// exist holds nothing.
// With ZNT_REPLAY_MEMORY set, each input's line also gives the process's
// resident size after it and its peak while it ran (VmRSS and VmHWM of
// /proc/self/status, the peak reset before each input), in MB: what holds
// memory across inputs, and which input takes the most.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "proc_status.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The peak resident size starts again from the current one.
void reset_peak() {
  if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", f);
    fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; i++) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& entry : std::filesystem::directory_iterator(p))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (std::filesystem::exists(p)) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  const bool memory = getenv("ZNT_REPLAY_MEMORY") != nullptr;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    printf("%s (%zu bytes)", f.c_str(), bytes.size());
    if (!memory) printf("\n");
    fflush(stdout);
    if (memory) reset_peak();
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    if (memory) printf(" rss %ld peak %ld\n", status_kb("VmRSS") / 1024, status_kb("VmHWM") / 1024);
  }
  printf("replayed %zu inputs\n", files.size());
  return 0;
}
