// What a file says must not be played, as FFmpeg marks it on a packet: the
// discard flag of a packet outside an MP4 edit list (decoded, since later
// pictures may need it, but never shown or heard), and the samples to skip
// at the start and at the end of an audio packet (encoder delay, end
// padding). The demuxer hands them to the host beside the packet; a decoder
// puts them back on the packet it sends, so that FFmpeg's own decoder cuts.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavcodec/packet.h>
}

// Elements of the host's packet information array after the first five.
#define ZNT_TRIM_FIELDS 3

struct znt_packet_trims {
  int64_t discard;     // 1: decode, show nothing; else 0
  int64_t skip_start;  // samples cut from the start of the packet's sound
  int64_t skip_end;    // samples cut from its end
};

// The trims a demuxed packet carries: its AV_PKT_FLAG_DISCARD and its
// AV_PKT_DATA_SKIP_SAMPLES side data (its two counts as the side data holds
// them, unsigned 32-bit; none: 0).
void znt_packet_trims_of(const AVPacket* pkt, znt_packet_trims* out);

// Puts trims from the host back on a packet about to be sent to a decoder:
// the discard flag when `discard` is not 0, and skip side data when either
// count is. A count is clamped to what the side data holds, 0 to
// UINT32_MAX, so the side data a demuxer gave comes back as it was; what the
// decoder then does with counts beyond the frame is FFmpeg's own bounded
// handling. 0, or AVERROR(ENOMEM) with the packet unchanged.
int znt_packet_trims_mark(AVPacket* pkt, const znt_packet_trims* trims);

// Takes the marks off again (flag and skip side data), so that a reused
// packet carries none to the next send.
void znt_packet_trims_clear(AVPacket* pkt);
