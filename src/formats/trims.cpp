// Packet trims: the discard flag and the skip-samples side data, read from a
// demuxed packet and written back on a packet for a decoder.
#include "trims.h"

#include <string.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
}

namespace {

// Side data of AV_PKT_DATA_SKIP_SAMPLES: skip at the start (le32), skip at
// the end (le32), the reasons for both (one byte each).
constexpr size_t kSkipSize = 10;

uint32_t side_count(int64_t n) {
  if (n <= 0) return 0;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

void znt_packet_trims_of(const AVPacket* pkt, znt_packet_trims* out) {
  out->discard = (pkt->flags & AV_PKT_FLAG_DISCARD) ? 1 : 0;
  out->skip_start = 0;
  out->skip_end = 0;
  size_t size = 0;
  const uint8_t* side = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
  // Shorter side data is what the decoder ignores too.
  if (!side || size < kSkipSize) return;
  out->skip_start = AV_RL32(side);
  out->skip_end = AV_RL32(side + 4);
}

int znt_packet_trims_mark(AVPacket* pkt, const znt_packet_trims* trims) {
  const uint32_t start = side_count(trims->skip_start);
  const uint32_t end = side_count(trims->skip_end);
  if (start || end) {
    uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, kSkipSize);
    if (!side) return AVERROR(ENOMEM);
    memset(side, 0, kSkipSize);
    AV_WL32(side, start);
    AV_WL32(side + 4, end);
  }
  if (trims->discard) pkt->flags |= AV_PKT_FLAG_DISCARD;
  return 0;
}

void znt_packet_trims_clear(AVPacket* pkt) {
  pkt->flags &= ~AV_PKT_FLAG_DISCARD;
  av_packet_side_data_remove(pkt->side_data, &pkt->side_data_elems, AV_PKT_DATA_SKIP_SAMPLES);
}
