// Passthrough: the compressed frames of one AC-3, E-AC-3, DTS, TrueHD or MLP
// stream packed into IEC 61937 bursts, the 16-bit PCM stream a receiver
// takes over HDMI or S/PDIF (Android's ENCODING_IEC61937). FFmpeg's spdif
// muxer does the packing; the record feeds it the host's packets and
// collects its output. Calls on one record must not overlap.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavcodec/codec_par.h>
}

// Android's AudioFormat.ENCODING_IEC61937.
#define ZNT_ENCODING_IEC61937 13

// The record; its fields are this module's own.
struct znt_passthrough;

// Whether a stream with these parameters (null: none) can be packed: AC-3,
// E-AC-3, DTS with a core (not DTS Express), TrueHD and MLP.
bool znt_passthrough_known(const AVCodecParameters* par);

// The DTS-HD rate the muxer packs a DTS stream at when the receiver takes
// DTS-HD (`dts_hd`): 0 (the core alone, in bursts at the stream's own rate)
// for anything but a DTS-HD stream; four times the stream's base rate (48 or
// 44.1 kHz) for High Resolution, sixteen times for Master Audio (eight
// channels at four times the rate).
int znt_passthrough_dtshd_rate(const AVCodecParameters* par, bool dts_hd);

// Opens the packer for a stream with these parameters; `dtshd_rate` as above
// (ignored for other codecs). Null when the stream cannot be packed or on
// any failure.
znt_passthrough* znt_passthrough_open(const AVCodecParameters* par, int dtshd_rate);
// Frees everything; a null record or a half-built one is fine.
void znt_passthrough_free(znt_passthrough* p);

// The output format a sink opens: sample rate, channel count, encoding
// (ZNT_ENCODING_IEC61937). Before the first burst it is the format the
// stream's parameters promise; afterwards that of the last burst.
void znt_passthrough_format(const znt_passthrough* p, int32_t format[3]);

// What a burst is: its duration in microseconds (its bytes at the output's
// rate and channel count, rounded to the nearest), the host's time of the
// first packet whose data it carries, and the output's sample rate and
// channel count, which may differ from the previous burst's.
struct znt_passthrough_block {
  int64_t duration;
  int64_t time;
  int32_t rate;
  int32_t channels;
};

// Packs one packet of `size` bytes that the host gives the time `time`
// (microseconds or AV_NOPTS_VALUE, only handed back). Returns the bytes of
// IEC 61937 now ready (one burst, described in *block), 0 when the packet
// was taken but no burst is complete yet (E-AC-3 with short frames gathers
// several, TrueHD and MLP gather 24 access units), or -1 when the packet was
// refused: not a frame of the stream's codec, cut short, or rejected by the
// muxer (a DTS-HD frame without its core, a DTS frame of an unsupported
// length, a burst that would not fit its period). A refused packet changes
// nothing; the last burst's bytes are gone in every case.
int znt_passthrough_write(znt_passthrough* p, const uint8_t* data, int size, int64_t time,
                          znt_passthrough_block* block);

// The last write's burst: `length` bytes (0 after a write that made none).
const uint8_t* znt_passthrough_bytes(const znt_passthrough* p, int* length);

// Copies up to `count` bytes of the last burst to dest, which holds
// `capacity` bytes; the count is clamped to both. Returns the bytes copied.
int znt_passthrough_copy(const znt_passthrough* p, uint8_t* dest, int64_t capacity, int count);

// After a seek: whatever the muxer gathered is dropped and the next packet
// is packed as the first of a stream.
void znt_passthrough_flush(znt_passthrough* p);
