#include "fuzz_streams.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavformat/avformat.h>
}

#include "demux/demuxer.h"
#include "test_source.h"

namespace {

const size_t kHeader = 16;  // the demuxer target's steering bytes
const size_t kMaxPackets = 64;

void load(const std::filesystem::path& file, std::vector<fuzz_stream>& out) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the seeds without injected faults.
  if (bytes.size() <= kHeader || std::any_of(bytes.begin(), bytes.begin() + 7, [](uint8_t b) { return b != 0; }))
    return;
  // Demuxers and their sources stay until the process ends.
  test_source* source = new test_source(std::vector<uint8_t>(bytes.begin() + kHeader, bytes.end()));
  const znt_source io = source->interface();
  znt_demuxer* d = znt_demuxer_create(&io);
  if (!d || znt_demuxer_open(d, file.filename().c_str()) != 0) abort();
  const AVFormatContext* fmt = znt_demuxer_format(d);
  size_t first = out.size();
  const char* name = strdup(file.filename().c_str());
  for (unsigned i = 0; i < fmt->nb_streams; i++)
    out.push_back({d, static_cast<int>(i), fmt->streams[i]->codecpar->codec_type, {}, name});
  std::vector<uint8_t> buf(1 << 20);
  int64_t v[5];
  for (;;) {
    int r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), v);
    if (r <= 0) break;
    size_t at = first + static_cast<size_t>(v[0]);
    if (at >= out.size() || out[at].packets.size() >= kMaxPackets) continue;
    out[at].packets.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + r), v[1], v[2], v[3]});
  }
}

}  // namespace

const std::vector<fuzz_stream>& fuzz_streams() {
  static std::vector<fuzz_stream>* streams = nullptr;
  if (streams) return *streams;
  streams = new std::vector<fuzz_stream>;
  std::vector<std::filesystem::path> files;
  // The made seeds only (named by their media, as h264.mkv): inputs merged in
  // from long runs (named by their hash) may not open, and would move the
  // streams' numbering under the other targets' corpora.
  for (const auto& entry : std::filesystem::directory_iterator(ZNT_FUZZ_SEEDS))
    if (entry.path().has_extension()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) load(f, *streams);
  return *streams;
}
