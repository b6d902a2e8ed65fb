// The decoder's private options kept across a flush. FFmpeg's AC-3 family
// zeroes its private context from its frame state on in a flush, its
// options included (drc_scale 0: line mode off): the values the decoder
// opened with are kept and put back after each flush. Every option a host
// could set is kept, whatever the codec; one a flush leaves alone is never
// set again.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

struct znt_decoder_options;

// The private options of an open decoder as they stand: 0, with *out null
// for a decoder without any; negative when memory runs out.
int znt_decoder_options_keep(const AVCodecContext* c, znt_decoder_options** out);
// Sets again every kept option whose value differs from the kept one. A
// null record does nothing.
void znt_decoder_options_restore(const znt_decoder_options* k, AVCodecContext* c);
void znt_decoder_options_free(znt_decoder_options** k);
