// Closed captions as the video stream carries them: ATSC A/53 cc_data, a
// run of triplets, each a flags byte (marker bits, cc_valid, cc_type) and
// two data bytes. cc_type 0 and 1 are CEA-608 byte pairs of the first and
// second field (7 bits and an odd parity bit each); 2 and 3 are CEA-708
// (DTVCC) packet data. Each field holds two data channels, named by the
// control codes: CC1 and CC2 in the first field, CC3 and CC4 in the second.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Caption services, as bits: the four CEA-608 channels and CEA-708 data.
#define ZNT_CC_CC1 1
#define ZNT_CC_CC2 2
#define ZNT_CC_CC3 4
#define ZNT_CC_CC4 8
#define ZNT_CC_DTVCC 16

// Which data channel each field's pairs belong to: the one the last control
// code of that field named (1 before any), and whether the second field is
// inside an XDS packet (extended data, no caption text) until the next
// control code. Zero-filled is the state at the start of a stream.
struct znt_cc_state {
  uint8_t second_channel[2];  // per field: 1 once a control code named data channel 2
  uint8_t xds;
};

// The channel (1 to 4, CC1 to CC4) of one triplet's byte pair, as a decoder
// that follows the control codes sees it; 0 for what belongs to none: an
// invalid or CEA-708 triplet, padding, a second byte with bad parity (the
// decoder drops the pair), extended data. Control codes update `st`.
int znt_cc_channel(znt_cc_state* st, const uint8_t triplet[3]);
// Whether a triplet is valid CEA-708 data that is not padding.
bool znt_cc_dtvcc(const uint8_t triplet[3]);
// The caption services met in `size` bytes of cc_data (whole triplets),
// following the channels in `st`.
int znt_cc_services(znt_cc_state* st, const uint8_t* data, size_t size);
// Keeps the triplets of caption channel `channel` (1 to 4) from `size`
// bytes of cc_data, writing them to `out` (room for `size` bytes): the
// pairs of the second data channel of a field become the first's, since
// FFmpeg's caption decoder follows only the first data channel's control
// codes. Returns the bytes written, a multiple of 3.
size_t znt_cc_select(znt_cc_state* st, int channel, const uint8_t* data, size_t size, uint8_t* out);
