// Passthrough packing: FFmpeg's spdif muxer writing through a custom I/O
// context into the record's buffer. The host's packet is handed to the muxer
// as it lies (no copy); the muxer swaps the bytes into its own buffer, and
// its payload reaches our buffer in one write (the I/O context is direct).
#include "passthrough.h"

#include <limits.h>
#include <string.h>

extern "C" {
#include <libavcodec/ac3_parser.h>
#include <libavcodec/defs.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

// The preamble and the zeros up to the next burst go through this buffer;
// the payload is written past it.
const int kIoBufferSize = 4096;

}  // namespace

struct znt_passthrough {
  AVCodecParameters* par;  // the stream's, for every start of the muxer
  int dtshd_rate;
  AVIOContext* io;
  AVFormatContext* mux;  // null after a flush until the next write
  AVPacket* packet;      // points at the host's bytes during a write
  uint8_t* out;          // the last write's burst, grown, never shrunk
  unsigned int out_size;
  int length;
  bool out_failed;  // the buffer could not grow during this write
  // The output format of the last burst (before the first: the parameters').
  int32_t rate, channels;
  // The rate the stream's frames last said (TrueHD and MLP say it only in a
  // major sync; DTS only in a 16-bit big-endian core header).
  int32_t stream_rate;
  // Packets the muxer holds towards the next burst, the host's time of the
  // first and the output format they were taken in.
  int gathered;
  int64_t written;  // packets given to the muxer since it started: their timestamps
  int64_t gather_time;
  int32_t gather_rate, gather_channels;
};

namespace {

bool family_44k(int rate) { return rate > 0 && rate % 11025 == 0; }

// The output format for frames at `rate` Hz.
void output_format(const znt_passthrough* p, int32_t rate, int32_t* out_rate, int32_t* channels) {
  switch (p->par->codec_id) {
    case AV_CODEC_ID_EAC3:
      *out_rate = rate * 4;
      *channels = 2;
      return;
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP:
      // MAT frames at 8 x 192 kHz (8 x 176.4 kHz for the 44.1 kHz family),
      // whatever the stream's own rate.
      *out_rate = family_44k(rate) ? 176400 : 192000;
      *channels = 8;
      return;
    case AV_CODEC_ID_DTS:
      if (p->dtshd_rate) {
        *out_rate = p->dtshd_rate > 192000 ? p->dtshd_rate / 4 : p->dtshd_rate;
        *channels = p->dtshd_rate > 192000 ? 8 : 2;
        return;
      }
      break;
    default:
      break;
  }
  *out_rate = rate;
  *channels = 2;
}

const int32_t kDtsRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                               44100, 0,    0,     12000, 24000, 48000, 96000, 192000};

// Checks that a packet is a frame the muxer can take and finds the rate its
// header says. False refuses the packet.
bool frame_rate(znt_passthrough* p, const uint8_t* d, int size, int32_t* rate) {
  *rate = p->stream_rate;
  switch (p->par->codec_id) {
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3: {
      uint8_t bsid;
      uint16_t frame_size;
      if (size < 8 || av_ac3_parse_header(d, static_cast<size_t>(size), &bsid, &frame_size) < 0) return false;
      // A frame cut short, or one of the other codec (AC-3 is bsid 10 or
      // below, E-AC-3 above): its burst would be wrong.
      if (frame_size > size || (bsid > 10) != (p->par->codec_id == AV_CODEC_ID_EAC3)) return false;
      static const int32_t kRates[3] = {48000, 44100, 32000};
      const int fscod = d[4] >> 6;
      const int fscod2 = (d[4] >> 4) & 3;
      if (fscod < 3)
        *rate = kRates[fscod];
      else if (bsid > 10 && fscod2 < 3)
        *rate = kRates[fscod2] / 2;
      else
        return false;
      return true;
    }
    case AV_CODEC_ID_DTS: {
      if (size < 9) return false;
      if (AV_RB32(d) == 0x7FFE8001) {
        const int core_size = ((AV_RB24(d + 5) >> 4) & 0x3fff) + 1;
        const int32_t r = kDtsRates[(d[8] >> 2) & 0x0f];
        if (core_size > size || !r) return false;
        *rate = r;
      }
      // Other sync words (the core in other byte orders, an extension
      // substream alone) are the muxer's to judge.
      return true;
    }
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP: {
      if (size < 10) return false;
      const int unit = (AV_RB16(d) & 0xfff) * 2;
      if (unit < 4 || unit > size) return false;
      if (AV_RB24(d + 4) == 0xf8726f) {
        // A major sync is 28 bytes after the unit's header; the muxer reads
        // the rate from its first ones only.
        if (size < 4 + 28 || (d[7] != 0xba && d[7] != 0xbb)) return false;
        const int bits = (d[7] == 0xba ? d[8] : d[9]) >> 4;
        if ((bits & 7) > 2) return false;
        *rate = (bits & 8 ? 44100 : 48000) << (bits & 3);
      }
      return true;
    }
    default:
      return false;
  }
}

int collect(void* opaque, const uint8_t* buf, int size) {
  znt_passthrough* p = static_cast<znt_passthrough*>(opaque);
  if (size <= 0) return 0;
  if (size > INT_MAX - p->length) {
    p->out_failed = true;
    return AVERROR(ENOMEM);
  }
  void* grown = av_fast_realloc(p->out, &p->out_size, static_cast<unsigned int>(p->length + size));
  if (!grown) {
    p->out_failed = true;
    return AVERROR(ENOMEM);
  }
  p->out = static_cast<uint8_t*>(grown);
  memcpy(p->out + p->length, buf, static_cast<size_t>(size));
  p->length += size;
  return size;
}

void stop(znt_passthrough* p) {
  if (p->mux) p->mux->pb = nullptr;  // ours, kept for the next start
  avformat_free_context(p->mux);
  p->mux = nullptr;
  p->gathered = 0;
  p->written = 0;
}

int start(znt_passthrough* p) {
  const AVOutputFormat* spdif = av_guess_format("spdif", nullptr, nullptr);
  if (!spdif || avformat_alloc_output_context2(&p->mux, spdif, nullptr, nullptr) < 0) return -1;
  AVStream* st = avformat_new_stream(p->mux, nullptr);
  if (!st || avcodec_parameters_copy(st->codecpar, p->par) < 0) return -1;
  st->codecpar->codec_tag = 0;
  // The muxer itself never looks at the rate, but FFmpeg refuses an audio
  // stream without one.
  if (st->codecpar->sample_rate <= 0) st->codecpar->sample_rate = 48000;
  if (p->dtshd_rate && av_opt_set_int(p->mux->priv_data, "dtshd_rate", p->dtshd_rate, 0) < 0) return -1;
  p->mux->pb = p->io;
  if (avformat_write_header(p->mux, nullptr) < 0) return -1;
  avio_flush(p->io);
  p->length = 0;
  return 0;
}

}  // namespace

bool znt_passthrough_known(const AVCodecParameters* par) {
  if (!par || par->codec_type != AVMEDIA_TYPE_AUDIO) return false;
  switch (par->codec_id) {
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP:
      return true;
    case AV_CODEC_ID_DTS:
      // DTS Express has no core: nothing the muxer could pack.
      return par->profile != AV_PROFILE_DTS_EXPRESS;
    default:
      return false;
  }
}

int znt_passthrough_dtshd_rate(const AVCodecParameters* par, bool dts_hd) {
  if (!dts_hd || !par || par->codec_id != AV_CODEC_ID_DTS) return 0;
  const int base = family_44k(par->sample_rate) ? 44100 : 48000;
  switch (par->profile) {
    case AV_PROFILE_DTS_HD_HRA:
      return base * 4;
    case AV_PROFILE_DTS_HD_MA:
    case AV_PROFILE_DTS_HD_MA_X:
    case AV_PROFILE_DTS_HD_MA_X_IMAX:
      return base * 16;
    default:
      return 0;
  }
}

znt_passthrough* znt_passthrough_open(const AVCodecParameters* par, int dtshd_rate) {
  if (!znt_passthrough_known(par)) return nullptr;
  znt_passthrough* p = static_cast<znt_passthrough*>(av_mallocz(sizeof(znt_passthrough)));
  if (!p) return nullptr;
  uint8_t* io_buffer = nullptr;
  p->par = avcodec_parameters_alloc();
  p->packet = av_packet_alloc();
  if (!p->par || !p->packet || avcodec_parameters_copy(p->par, par) < 0) goto fail;
  p->dtshd_rate = par->codec_id == AV_CODEC_ID_DTS ? dtshd_rate : 0;
  p->stream_rate = par->sample_rate;
  // A DTS-HD stream's parameters may give the extension's rate; the core,
  // which sets the bursts' rate, runs at 48 or 44.1 kHz.
  if (par->codec_id == AV_CODEC_ID_DTS && p->stream_rate > 48000)
    p->stream_rate = family_44k(p->stream_rate) ? 44100 : 48000;
  output_format(p, p->stream_rate, &p->rate, &p->channels);
  io_buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!io_buffer) goto fail;
  p->io = avio_alloc_context(io_buffer, kIoBufferSize, 1, p, nullptr, collect, nullptr);
  if (!p->io) {
    av_free(io_buffer);
    goto fail;
  }
  p->io->direct = 1;
  // The muxer refuses what it cannot pack (a DTS stream at a DTS-HD rate it
  // cannot reach is only found at the first frame).
  if (start(p) < 0) goto fail;
  return p;
fail:
  znt_passthrough_free(p);
  return nullptr;
}

void znt_passthrough_free(znt_passthrough* p) {
  if (!p) return;
  stop(p);
  if (p->io) av_freep(&p->io->buffer);
  avio_context_free(&p->io);
  av_packet_free(&p->packet);
  avcodec_parameters_free(&p->par);
  av_freep(&p->out);
  av_free(p);
}

void znt_passthrough_format(const znt_passthrough* p, int32_t format[3]) {
  format[0] = p->rate;
  format[1] = p->channels;
  format[2] = ZNT_ENCODING_IEC61937;
}

int znt_passthrough_write(znt_passthrough* p, const uint8_t* data, int size, int64_t time,
                          znt_passthrough_block* block) {
  p->length = 0;
  int32_t rate, out_rate, channels;
  if (!data || size <= 0 || !frame_rate(p, data, size, &rate)) return -1;
  output_format(p, rate, &out_rate, &channels);
  // The muxer cannot change format within a burst: what it gathered in the
  // old one is dropped, and this packet begins a burst in the new one.
  if (p->gathered && (out_rate != p->gather_rate || channels != p->gather_channels)) stop(p);
  if (!p->mux && start(p) < 0) {
    stop(p);
    return -1;
  }
  AVPacket* pkt = p->packet;
  pkt->data = const_cast<uint8_t*>(data);
  pkt->size = size;
  pkt->stream_index = 0;
  // The muxer keeps no time, but FFmpeg warns about packets without one and
  // wants them increasing.
  pkt->pts = pkt->dts = p->written++;
  p->out_failed = false;
  int r = av_write_frame(p->mux, pkt);
  if (r >= 0) avio_flush(p->io);
  pkt->data = nullptr;
  pkt->size = 0;
  if (r < 0 || p->io->error < 0 || p->out_failed) {
    // Nothing of a refused packet reaches the host: the muxer refuses before
    // writing, and a burst the buffer could not take is dropped whole.
    p->io->error = 0;
    p->length = 0;
    return -1;
  }
  if (!p->gathered) {
    p->gather_time = time;
    p->gather_rate = out_rate;
    p->gather_channels = channels;
  }
  p->stream_rate = rate;
  if (p->length == 0) {
    p->gathered++;
    return 0;
  }
  p->rate = out_rate;
  p->channels = channels;
  if (block) {
    block->duration = av_rescale(p->length, 1000000, int64_t{out_rate} * channels * 2);
    block->time = p->gather_time;
    block->rate = out_rate;
    block->channels = channels;
  }
  p->gathered = 0;
  if (p->par->codec_id == AV_CODEC_ID_TRUEHD || p->par->codec_id == AV_CODEC_ID_MLP) {
    // The unit that completes a MAT frame is written after the frame's
    // padding: its data begins the next frame.
    p->gathered = 1;
    p->gather_time = time;
  }
  return p->length;
}

const uint8_t* znt_passthrough_bytes(const znt_passthrough* p, int* length) {
  *length = p->length;
  return p->out;
}

int znt_passthrough_copy(const znt_passthrough* p, uint8_t* dest, int64_t capacity, int count) {
  int64_t n = count < p->length ? count : p->length;
  if (n > capacity) n = capacity;
  if (n <= 0) return 0;
  memcpy(dest, p->out, static_cast<size_t>(n));
  return static_cast<int>(n);
}

void znt_passthrough_flush(znt_passthrough* p) {
  stop(p);
  p->length = 0;
}
