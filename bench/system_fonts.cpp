// What the device's font folder costs (bench/fonts.sh): the first scan of a
// folder into an empty cache, a start with the cache made and the fonts set
// up again with the folder on (nFontsReady), in wall-clock and CPU time;
// resident memory after a Latin-only film and after a CJK line, each in a
// child process of its own, against the same without a folder; and the
// composites of CJK lines one after another (the first looks for the font
// and opens it, the next find it open).
//
//   system_fonts FOLDER CACHE MEDIA
//
// CACHE must be empty (the first scan is measured there); MEDIA is the
// test media folder (subs-text.mkv, subs-scripts.mkv).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "proc_status.h"
#include "subtitles/subtitles.h"
#include "subtitles/system_fonts.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
const char kFamily[] = "Noto Sans";

double seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct stopwatch {
  double wall = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  double wall_s() const { return seconds(CLOCK_MONOTONIC) - wall; }
  double cpu_s() const { return seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu; }
};

// A track of `stream` of the file, every packet fed.
bool open_and_feed(znt_subtitles* s, const std::string& file, int stream) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0 && stream < static_cast<int>(fmt->nb_streams) &&
            znt_subtitles_open_track(s, fmt->streams[stream]->codecpar, 0, 0);
  AVPacket* p = av_packet_alloc();
  while (ok && p && av_read_frame(fmt, p) >= 0) {
    if (p->stream_index == stream) {
      const AVRational tb = fmt->streams[stream]->time_base;
      znt_subtitles_feed(s, p->data, p->size, av_rescale_q(p->pts, tb, {1, 1000000}),
                         av_rescale_q(p->duration, tb, {1, 1000000}));
    }
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fmt);
  return ok;
}

struct canvas {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(1920 * 1080 * 4);
  znt_canvas c{1920, 1080, 1920 * 4, [](void* h) { return static_cast<uint8_t*>(h); }, [](void*) {}, pixels.data()};
  double draw(znt_subtitles* s, int64_t now_ms) {
    int32_t box[4];
    stopwatch t;
    znt_subtitles_composite(s, now_ms, &c, box);
    return t.wall_s();
  }
};

// In a child: an instance with or without the folder, the Latin film's
// SubRip lines drawn, then (cjk) the CJK lines one after another.
void memory_run(const char* label, const char* folder, const char* cache, const std::string& media, bool cjk) {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid != 0) {
    int status;
    waitpid(pid, &status, 0);
    return;
  }
  znt_subtitles* s = znt_subtitles_create(kFont, kFamily);
  if (folder) znt_subtitles_system_fonts(s, folder, cache);
  canvas c;
  open_and_feed(s, media + "/subs-text.mkv", 1);
  for (int64_t t = 600; t < 6000; t += 1000) c.draw(s, t);
  const long latin = status_kb("VmRSS");
  printf("%s: resident after a Latin-only film %.1f MB", label, latin / 1024.0);
  if (cjk) {
    open_and_feed(s, media + "/subs-scripts.mkv", 0);
    // Japanese, Korean, Chinese: one collection, looked for and opened once.
    const double first = c.draw(s, 500), second = c.draw(s, 1500), third = c.draw(s, 2500);
    printf(", after a CJK line %.1f MB; CJK composites %.1f, %.1f, %.1f ms", status_kb("VmRSS") / 1024.0, first * 1e3,
           second * 1e3, third * 1e3);
  }
  printf("\n");
  znt_subtitles_free(s);
  fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: system_fonts FOLDER CACHE MEDIA\n");
    return 2;
  }
  const char* folder = argv[1];
  const char* cache = argv[2];
  const std::string media = argv[3];

  znt_subtitles* s = znt_subtitles_create(kFont, kFamily);
  stopwatch first;
  const int faces = znt_subtitles_system_fonts(s, folder, cache);
  printf("first scan: %d faces in %.2f s (CPU %.2f s)\n", faces, first.wall_s(), first.cpu_s());
  znt_subtitles_free(s);
  if (faces < 1) return 1;

  std::vector<double> wall, cpu;
  for (int i = 0; i < 5; i++) {
    s = znt_subtitles_create(kFont, kFamily);
    stopwatch again;
    znt_subtitles_system_fonts(s, folder, cache);
    wall.push_back(again.wall_s());
    cpu.push_back(again.cpu_s());
    znt_subtitles_free(s);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  printf("start with the cache: %.3f s (CPU %.3f s), median of 5\n", wall[2], cpu[2]);

  // The fonts set up again with the folder on, as for each new file, caption
  // track font or face bound reached.
  s = znt_subtitles_create(kFont, kFamily);
  znt_subtitles_system_fonts(s, folder, cache);
  wall.clear();
  cpu.clear();
  for (int i = 0; i < 21; i++) {
    stopwatch again;
    znt_subtitles_fonts_ready(s, kFont, kFamily);
    wall.push_back(again.wall_s());
    cpu.push_back(again.cpu_s());
  }
  znt_subtitles_free(s);
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  printf("fonts set up again: %.2f ms (CPU %.2f ms), median of 21\n", wall[10] * 1e3, cpu[10] * 1e3);

  memory_run("no folder", nullptr, nullptr, media, false);
  memory_run("folder", folder, cache, media, true);
  return 0;
}
