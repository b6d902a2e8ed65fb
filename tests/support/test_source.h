// The one byte source of the C++ tests and the fuzz programs: a file's bytes
// (or any bytes) in memory behind the demuxer's C source interface, with
// knobs that inject faults and a record of how it was called.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "demux/source.h"

struct test_source {
  std::vector<uint8_t> data;
  int64_t position = 0;

  // Faults. Calls are numbered from 1.
  int max_chunk = 0;          // largest count one read returns; 0 for no limit
  int fail_from_call = 0;     // from this read call on, answer fail_result
  int fail_result = -5;       // an AVERROR code (AVERROR(EIO) by default), or 0
  int short_call = 0;         // this read call returns at most one byte
  int empty_before_call = 0;  // read calls before this one return 0 bytes
  int over_report = 0;        // added to every count a read reports
  bool size_unknown = false;
  int64_t reported_size = -1;   // when 0 or more, the answer to AVSEEK_SIZE
  int seek_fail_from_call = 0;  // from this seek call (size requests included) on, seeks fail
  // Called at the end of every read call with its number, before it answers.
  std::function<void(int call)> on_read;

  // What happened. The read count may be read from another thread.
  std::atomic<int> read_calls{0};
  std::atomic<int> seek_calls{0};
  std::vector<int> read_sizes;
  std::vector<int> seek_whences;

  test_source() = default;
  explicit test_source(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
  test_source(const test_source&) = delete;
  test_source& operator=(const test_source&) = delete;

  // The interface a demuxer is created with.
  znt_source interface();
};

// The bytes of a file; empty (and a test failure) when it cannot be read.
std::vector<uint8_t> test_file_bytes(const std::string& path);
// Path of a test media file in the build tree.
std::string test_media(const char* name);

struct znt_demuxer;

// A demuxer over a test_source holding a media file's bytes; the record is
// freed with the helper. Not opened.
struct test_demuxer {
  test_source source;
  znt_demuxer* d = nullptr;

  explicit test_demuxer(const char* media);
  ~test_demuxer();
  test_demuxer(const test_demuxer&) = delete;
  test_demuxer& operator=(const test_demuxer&) = delete;
};
