// Runs the reference build's ffmpeg program (ZNT_FFMPEG_REFERENCE, empty
// where the build has none) and collects what it writes to its standard
// output: the tests that compare the engine's output with FFmpeg's own
// program share it. No test framework here.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" char** environ;

// Runs `program` with these arguments; true when it ran and exited with 0,
// with its standard output in *out. Otherwise *error says what went wrong.
inline bool reference_program_run(const std::string& program, const std::vector<std::string>& args,
                                  std::vector<uint8_t>* out, std::string* error) {
  char path[] = "/tmp/znt-reference-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    *error = "no temporary file";
    return false;
  }
  unlink(path);
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> copy(args);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  // The program finds its own libraries in its prefix (it has no run path),
  // never the ones a test run may have put on the search path.
  const std::string lib = program.substr(0, program.rfind("/bin/")) + "/lib";
  std::vector<std::string> env_strings{"LD_LIBRARY_PATH=" + lib};
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env_strings.push_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  int r = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (r != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    close(fd);
    *error = program + " failed (spawn " + std::to_string(r) + ", status " + std::to_string(status) + ")";
    return false;
  }
  out->clear();
  uint8_t buf[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out->insert(out->end(), buf, buf + n);
  close(fd);
  return true;
}
