// A plain FFmpeg decode loop, shared by the tests that compare the engine
// with an independent decode of a file and by the benchmarks that decode
// their pictures up front. FFmpeg only: no test framework, no engine code.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Feeds the packets of stream `stream` of `fmt` to the opened decoder `ctx`,
// from where `fmt` stands to its end, and drains the decoder at the end.
// Every decoded picture goes to `take(AVFrame*)`, which returns whether it
// wants more (false stops the reading and the decoding) and must not keep
// the frame: it is unreferenced after.
template <typename Take>
void decode_stream(AVFormatContext* fmt, AVCodecContext* ctx, int stream, Take take) {
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  bool more = true;
  auto receive = [&] {
    while (more && avcodec_receive_frame(ctx, f) == 0) {
      more = take(f);
      av_frame_unref(f);
    }
  };
  while (more && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == stream) avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    receive();
  }
  avcodec_send_packet(ctx, nullptr);
  receive();
  av_frame_free(&f);
  av_packet_free(&pkt);
}
