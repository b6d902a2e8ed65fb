// Passthrough packing: the bytes of whole streams and of streams resumed
// after a seek against FFmpeg's own program (`ffmpeg -c:a copy -f spdif`),
// the bursts' timing and format, DTS-HD packing on a core stream, format
// changes in mid-stream, and packets that must be refused.
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include "audio/passthrough.h"
#include "demux/demuxer.h"
#include "test_source.h"

namespace {

struct Packet {
  std::vector<uint8_t> bytes;
  int64_t pts;
};

// The first audio stream of an opened demuxer.
int audio_stream(znt_demuxer* d) {
  for (int i = 0;; i++) {
    const AVCodecParameters* par = znt_stream_params(d, i);
    if (!par) return -1;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) return i;
  }
}

// The packets of `stream` that the demuxer delivers from where it stands.
std::vector<Packet> read_packets(znt_demuxer* d, int stream) {
  std::vector<Packet> out;
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5];
  int r;
  while ((r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info)) > 0)
    if (info[0] == stream) out.push_back({{buf.begin(), buf.begin() + r}, info[1]});
  return out;
}

struct Packed {
  std::vector<uint8_t> bytes;
  std::vector<znt_passthrough_block> blocks;
  int refused = 0;
};

void pack(znt_passthrough* p, const std::vector<Packet>& packets, Packed* out, size_t from = 0) {
  for (size_t i = from; i < packets.size(); i++) {
    znt_passthrough_block b{};
    int r = znt_passthrough_write(p, packets[i].bytes.data(), static_cast<int>(packets[i].bytes.size()), packets[i].pts,
                                  &b);
    if (r < 0) {
      out->refused++;
      continue;
    }
    int length;
    const uint8_t* bytes = znt_passthrough_bytes(p, &length);
    ASSERT_EQ(length, r);
    if (r == 0) continue;
    out->bytes.insert(out->bytes.end(), bytes, bytes + length);
    out->blocks.push_back(b);
  }
}

// A media file's audio stream, its packets and a packer on it.
struct Stream {
  test_demuxer demuxer;
  int index = -1;
  const AVCodecParameters* par = nullptr;
  std::vector<Packet> packets;

  explicit Stream(const char* media) : demuxer(media) {
    if (znt_demuxer_open(demuxer.d, media) != 0) return;
    index = audio_stream(demuxer.d);
    if (index < 0) return;
    par = znt_stream_params(demuxer.d, index);
    packets = read_packets(demuxer.d, index);
  }

  Packed packed(int dtshd_rate = 0) {
    Packed out;
    znt_passthrough* p = znt_passthrough_open(par, dtshd_rate);
    EXPECT_NE(p, nullptr);
    if (!p) return out;
    pack(p, packets, &out);
    znt_passthrough_free(p);
    return out;
  }
};

// FFmpeg's own packing of a file's audio stream, from its packet `skip` on
// (the packets before it dropped by the noise filter), or empty when the
// reference program is not there.
std::vector<uint8_t> reference(const char* media, int skip = 0, const char* options = "") {
  const std::string program = ZNT_FFMPEG_REFERENCE;
  std::vector<uint8_t> out;
  if (program.empty()) return out;
  // The program finds its own libraries beside its folder, not the engine's.
  const std::string bin = program.substr(0, program.rfind('/'));
  std::string command = "LD_LIBRARY_PATH='" + bin.substr(0, bin.rfind('/')) + "/lib' " + program +
                        " -nostdin -v error -i '" + test_media(media) + "' -map 0:a:0 -c:a copy";
  if (skip) command += " -bsf:a 'noise=drop=lt(n\\," + std::to_string(skip) + ")'";
  command += std::string(" ") + options + " -f spdif -";
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  EXPECT_EQ(pclose(f), 0) << command;
  return out;
}

bool have_reference() { return std::string(ZNT_FFMPEG_REFERENCE).size() > 0; }

// The burst preamble's data type (Pc, little-endian 16-bit words).
int burst_type(const uint8_t* burst) { return AV_RL16(burst + 4); }

const struct Media {
  const char* file;
  int rate, channels;   // the output format
  int64_t burst_us;     // one burst's duration
  int units_per_burst;  // packets per burst
} kMedia[] = {
    {"audio-ac3.mkv", 48000, 2, 32000, 1},     {"audio-eac3.mkv", 192000, 2, 32000, 1},
    {"pass-dts.mkv", 48000, 2, 10667, 1},      {"pass-dts44.dts", 44100, 2, 11610, 1},
    {"pass-truehd.mkv", 192000, 8, 20000, 24}, {"pass-mlp.mkv", 192000, 8, 20000, 24},
};

TEST(PassthroughReference, WholeStreamsEqualFfmpegs) {
  for (const Media& m : kMedia) {
    SCOPED_TRACE(m.file);
    Stream s(m.file);
    ASSERT_NE(s.par, nullptr);
    ASSERT_TRUE(znt_passthrough_known(s.par));
    Packed out = s.packed();
    EXPECT_EQ(out.refused, 0);
    ASSERT_FALSE(out.blocks.empty());
    // Every burst in the stream's format, as long as its period; its time
    // is that of the first packet it carries.
    for (size_t i = 0; i < out.blocks.size(); i++) {
      const znt_passthrough_block& b = out.blocks[i];
      EXPECT_EQ(b.rate, m.rate) << i;
      EXPECT_EQ(b.channels, m.channels) << i;
      EXPECT_EQ(b.duration, m.burst_us) << i;
      EXPECT_EQ(b.time, s.packets[i * m.units_per_burst].pts) << i;
    }
    if (have_reference()) {
      std::vector<uint8_t> ref = reference(m.file);
      ASSERT_FALSE(ref.empty());
      EXPECT_TRUE(ref == out.bytes) << "engine " << out.bytes.size() << " bytes, reference " << ref.size();
    }
  }
}

TEST(PassthroughReference, SeekResumesAsFfmpegFromThatPacket) {
  for (const Media& m : kMedia) {
    SCOPED_TRACE(m.file);
    Stream s(m.file);
    ASSERT_GT(s.packets.size(), 8u);
    znt_passthrough* p = znt_passthrough_open(s.par, 0);
    ASSERT_NE(p, nullptr);
    // Half the stream packed, then a seek back into the first third.
    Packed before;
    pack(p, std::vector<Packet>(s.packets.begin(), s.packets.begin() + s.packets.size() / 2), &before);
    const int64_t target = s.packets[s.packets.size() / 3].pts;
    ASSERT_EQ(znt_demuxer_seek(s.demuxer.d, target, s.index), 0);
    znt_passthrough_flush(p);
    std::vector<Packet> after = read_packets(s.demuxer.d, s.index);
    ASSERT_FALSE(after.empty());
    size_t k = 0;
    while (k < s.packets.size() && !(s.packets[k].pts == after[0].pts && s.packets[k].bytes == after[0].bytes)) k++;
    ASSERT_LT(k, s.packets.size()) << "the seek landed on no packet of the stream";
    EXPECT_GT(k, 0u);
    Packed resumed;
    pack(p, after, &resumed);
    znt_passthrough_free(p);
    EXPECT_EQ(resumed.refused, 0);
    ASSERT_FALSE(resumed.blocks.empty());
    EXPECT_EQ(resumed.blocks[0].time, after[0].pts);
    // The same bytes as a fresh packer from that packet on.
    Packed fresh;
    znt_passthrough* q = znt_passthrough_open(s.par, 0);
    pack(q, s.packets, &fresh, k);
    znt_passthrough_free(q);
    EXPECT_TRUE(fresh.bytes == resumed.bytes);
    if (have_reference()) {
      std::vector<uint8_t> ref = reference(m.file, static_cast<int>(k));
      ASSERT_FALSE(ref.empty());
      EXPECT_TRUE(ref == resumed.bytes) << "from packet " << k << ": engine " << resumed.bytes.size()
                                        << " bytes, reference " << ref.size();
    }
  }
}

TEST(PassthroughFormat, KnownCodecsAndTheFormatTheyOpenIn) {
  const struct {
    AVMediaType type;
    AVCodecID codec;
    int rate, profile, dtshd;  // dtshd: the rate for a receiver that takes DTS-HD
    bool known;
    int out_rate, out_channels;
  } cases[] = {
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3, 48000, AV_PROFILE_UNKNOWN, 0, true, 48000, 2},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3, 44100, AV_PROFILE_UNKNOWN, 0, true, 44100, 2},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3, 48000, AV_PROFILE_UNKNOWN, 0, true, 192000, 2},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3, 44100, AV_PROFILE_UNKNOWN, 0, true, 176400, 2},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS, 48000, AV_PROFILE_DTS, 0, true, 48000, 2},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS, 48000, AV_PROFILE_DTS_ES, 0, true, 48000, 2},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS, 48000, AV_PROFILE_DTS_HD_HRA, 192000, true, 192000, 2},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS, 96000, AV_PROFILE_DTS_HD_MA, 768000, true, 192000, 8},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS, 44100, AV_PROFILE_DTS_HD_MA, 705600, true, 176400, 8},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS, 48000, AV_PROFILE_DTS_HD_MA_X, 768000, true, 192000, 8},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS, 48000, AV_PROFILE_DTS_EXPRESS, 0, false, 0, 0},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_TRUEHD, 48000, AV_PROFILE_UNKNOWN, 0, true, 192000, 8},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_TRUEHD, 96000, AV_PROFILE_UNKNOWN, 0, true, 192000, 8},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MLP, 44100, AV_PROFILE_UNKNOWN, 0, true, 176400, 8},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 48000, AV_PROFILE_UNKNOWN, 0, false, 0, 0},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3, 48000, AV_PROFILE_UNKNOWN, 0, false, 0, 0},
      {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_FLAC, 48000, AV_PROFILE_UNKNOWN, 0, false, 0, 0},
      {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_AC3, 48000, AV_PROFILE_UNKNOWN, 0, false, 0, 0},
  };
  EXPECT_FALSE(znt_passthrough_known(nullptr));
  EXPECT_EQ(znt_passthrough_open(nullptr, 0), nullptr);
  EXPECT_EQ(znt_passthrough_dtshd_rate(nullptr, true), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(avcodec_get_name(c.codec)) + " " + std::to_string(c.rate) + " profile " +
                 std::to_string(c.profile));
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = c.type;
    par->codec_id = c.codec;
    par->sample_rate = c.rate;
    par->profile = c.profile;
    EXPECT_EQ(znt_passthrough_known(par), c.known);
    EXPECT_EQ(znt_passthrough_dtshd_rate(par, true), c.dtshd);
    EXPECT_EQ(znt_passthrough_dtshd_rate(par, false), 0);
    znt_passthrough* p = znt_passthrough_open(par, znt_passthrough_dtshd_rate(par, true));
    EXPECT_EQ(p != nullptr, c.known);
    if (p) {
      int32_t format[3];
      znt_passthrough_format(p, format);
      EXPECT_EQ(format[0], c.out_rate);
      EXPECT_EQ(format[1], c.out_channels);
      EXPECT_EQ(format[2], 13);
      // Nothing written yet: nothing to copy.
      uint8_t dest[4] = {1, 2, 3, 4};
      EXPECT_EQ(znt_passthrough_copy(p, dest, 4, 4), 0);
      EXPECT_EQ(dest[0], 1);
    }
    znt_passthrough_free(p);
    avcodec_parameters_free(&par);
  }
  znt_passthrough_free(nullptr);
}

// DTS-HD cannot be made here: a DTS core stream packed at the DTS-HD rates
// shows the muxer's type IV bursts, the extension carried whole in HD and
// stripped in core bursts, and the fall-back to the core when a frame does
// not fit its period.
TEST(PassthroughDtsHd, CoreStreamAtTheHdRates) {
  Stream s("pass-dts.mkv");
  ASSERT_NE(s.par, nullptr);
  const uint32_t core_size = static_cast<uint32_t>(s.packets[0].bytes.size());
  for (int rate : {768000, 192000}) {
    SCOPED_TRACE(rate);
    Packed out = s.packed(rate);
    EXPECT_EQ(out.refused, 0);
    ASSERT_EQ(out.blocks.size(), s.packets.size());
    // 512 samples at 48 kHz: a period of rate x 512 / 48000 frames.
    const size_t period = static_cast<size_t>(rate) * 512 / 48000 * 4;
    ASSERT_EQ(out.bytes.size(), period * s.packets.size());
    const uint8_t* burst = out.bytes.data();
    EXPECT_EQ(burst_type(burst) & 0xff, 17);  // DTS type IV
    EXPECT_EQ(burst_type(burst) >> 8, rate == 768000 ? 4 : 2);
    EXPECT_EQ(out.blocks[0].rate, 192000);
    EXPECT_EQ(out.blocks[0].channels, rate == 768000 ? 8 : 2);
    EXPECT_EQ(out.blocks[0].duration, 10667);
    // Payload (byte-swapped words): the DTS-HD start code, the size, the core.
    std::vector<uint8_t> payload(burst + 8, burst + period);
    for (size_t i = 0; i + 1 < payload.size(); i += 2) std::swap(payload[i], payload[i + 1]);
    static const uint8_t start[10] = {0x01, 0, 0, 0, 0, 0, 0, 0, 0xfe, 0xfe};
    EXPECT_EQ(memcmp(payload.data(), start, 10), 0);
    EXPECT_EQ(AV_RB16(payload.data() + 10), core_size);
    EXPECT_EQ(memcmp(payload.data() + 12, s.packets[0].bytes.data(), core_size), 0);
    if (have_reference()) {
      std::string option = "-dtshd_rate " + std::to_string(rate);
      EXPECT_TRUE(reference("pass-dts.mkv", 0, option.c_str()) == out.bytes);
    }
  }

  // The core with an extension substream behind it, as DTS-HD frames are.
  std::vector<uint8_t> hd = s.packets[0].bytes;
  const uint8_t extension[16] = {0x64, 0x58, 0x20, 0x25, 0x00, 0x00, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  hd.insert(hd.end(), extension, extension + sizeof(extension));
  const struct {
    int rate;
    size_t extra;    // extension bytes appended
    size_t carried;  // payload bytes after the HD header
  } cases[] = {
      {0, 16, core_size},            // core bursts strip the extension
      {768000, 16, core_size + 16},  // HD bursts carry it
      {192000, 16, core_size + 16},  // fits 2048 frames
      {192000, 8000, core_size},     // does not: the core alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " +" + std::to_string(c.extra));
    std::vector<uint8_t> packet = hd;
    packet.resize(core_size + c.extra, 0x55);
    znt_passthrough* p = znt_passthrough_open(s.par, c.rate);
    ASSERT_NE(p, nullptr);
    znt_passthrough_block b;
    int r = znt_passthrough_write(p, packet.data(), static_cast<int>(packet.size()), 0, &b);
    ASSERT_GT(r, 0);
    const uint8_t* burst = znt_passthrough_bytes(p, &r);
    const int length_code = AV_RL16(burst + 6);
    if (c.rate) {
      EXPECT_EQ(static_cast<size_t>(length_code), (12 + c.carried + 8 + 15) / 16 * 16 - 8);
      EXPECT_EQ(AV_RL16(burst + 8 + 10), c.carried);  // the size, in a swapped word
    } else {
      EXPECT_EQ(static_cast<size_t>(length_code), c.carried * 8);  // in bits
    }
    // An extension substream alone (no core) is refused, and the next
    // frame packs as before.
    const uint8_t stray[32] = {0x64, 0x58, 0x20, 0x25, 0x00, 0x00, 0x10, 0x00};
    EXPECT_EQ(znt_passthrough_write(p, stray, sizeof(stray), 0, &b), -1);
    EXPECT_GT(znt_passthrough_write(p, s.packets[1].bytes.data(), static_cast<int>(s.packets[1].bytes.size()), 0, &b),
              0);
    znt_passthrough_free(p);
  }
}

TEST(PassthroughChanges, RateChangesInMidStream) {
  {
    // AC-3 from 44.1 to 48 kHz: one burst per frame, each in its own rate,
    // the bytes still FFmpeg's.
    Stream s("audio-rate.ac3");
    Packed out = s.packed();
    EXPECT_EQ(out.refused, 0);
    ASSERT_EQ(out.blocks.size(), s.packets.size());
    ASSERT_FALSE(out.blocks.empty());
    EXPECT_EQ(out.blocks.front().rate, 44100);
    EXPECT_EQ(out.blocks.front().duration, 34830);
    EXPECT_EQ(out.blocks.back().rate, 48000);
    EXPECT_EQ(out.blocks.back().duration, 32000);
    if (have_reference()) {
      EXPECT_TRUE(reference("audio-rate.ac3") == out.bytes);
    }
  }
  {
    // TrueHD from 48 to 44.1 kHz: the MAT frame begun at the old rate is
    // dropped, the new rate's frames follow, every packet is taken.
    Stream s("pass-truehd-rate.thd");
    Packed out = s.packed();
    EXPECT_EQ(out.refused, 0);
    ASSERT_GT(out.blocks.size(), 2u);
    EXPECT_EQ(out.blocks.front().rate, 192000);
    EXPECT_EQ(out.blocks.back().rate, 176400);
    EXPECT_EQ(out.blocks.back().channels, 8);
    size_t first_44k = 0;
    while (out.blocks[first_44k].rate == 192000) first_44k++;
    for (size_t i = first_44k; i < out.blocks.size(); i++) EXPECT_EQ(out.blocks[i].rate, 176400) << i;
    EXPECT_EQ(out.bytes.size(), out.blocks.size() * 61440);
    // The first 44.1 kHz burst begins with the packet where the rate changed.
    size_t change = 0;
    while (AV_RB24(s.packets[change].bytes.data() + 4) != 0xf8726f || (s.packets[change].bytes[8] >> 4) != 8) change++;
    EXPECT_EQ(out.blocks[first_44k].time, s.packets[change].pts);
  }
}

// Packets that are not frames of the stream, or are cut short, are refused
// with nothing written; the stream around them packs as if they were not
// there.
TEST(PassthroughRobust, BrokenPacketsAreRefused) {
  const struct {
    const char* file;
    const char* what;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> make;
  } cases[] = {
      {"audio-ac3.mkv", "empty", [](const auto&) { return std::vector<uint8_t>(); }},
      {"audio-ac3.mkv", "five bytes", [](const auto& f) { return std::vector<uint8_t>(f.begin(), f.begin() + 5); }},
      {"audio-ac3.mkv", "cut short", [](const auto& f) { return std::vector<uint8_t>(f.begin(), f.end() - 1); }},
      {"audio-ac3.mkv", "no sync word",
       [](const auto& f) {
         auto b = f;
         b[0] = 0;
         return b;
       }},
      {"audio-ac3.mkv", "an E-AC-3 frame", [](const auto&) { return Stream("audio-eac3.mkv").packets[0].bytes; }},
      {"audio-eac3.mkv", "an AC-3 frame", [](const auto&) { return Stream("audio-ac3.mkv").packets[0].bytes; }},
      {"audio-eac3.mkv", "cut short", [](const auto& f) { return std::vector<uint8_t>(f.begin(), f.begin() + 100); }},
      {"pass-dts.mkv", "eight bytes", [](const auto& f) { return std::vector<uint8_t>(f.begin(), f.begin() + 8); }},
      {"pass-dts.mkv", "core cut short", [](const auto& f) { return std::vector<uint8_t>(f.begin(), f.end() - 2); }},
      {"pass-dts.mkv", "bad sync word", [](const auto& f) { return std::vector<uint8_t>(f.size(), 0x11); }},
      {"pass-dts.mkv", "extension substream alone",
       [](const auto&) {
         std::vector<uint8_t> b(64, 0);
         AV_WB32(b.data(), 0x64582025);
         return b;
       }},
      {"pass-truehd.mkv", "truncated major sync",
       [](const auto& f) {
         std::vector<uint8_t> b(f.begin(), f.begin() + 20);
         AV_WB16(b.data(), (AV_RB16(b.data()) & 0xf000) | 10);
         return b;
       }},
      {"pass-truehd.mkv", "unit longer than the packet",
       [](const auto& f) { return std::vector<uint8_t>(f.begin(), f.begin() + f.size() / 2); }},
      {"pass-truehd.mkv", "nine bytes", [](const auto& f) { return std::vector<uint8_t>(f.begin(), f.begin() + 9); }},
      {"pass-mlp.mkv", "major sync of a bad rate",
       [](const auto& f) {
         auto b = f;
         b[9] = 0x50;
         return b;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    Stream s(c.file);
    ASSERT_GT(s.packets.size(), 30u);
    Packed clean = s.packed();
    // The broken packet before the first one, and again every seventh.
    std::vector<Packet> dirty;
    const Packet broken{c.make(s.packets[0].bytes), 0};
    for (size_t i = 0; i < s.packets.size(); i++) {
      if (i % 7 == 0) dirty.push_back(broken);
      dirty.push_back(s.packets[i]);
    }
    znt_passthrough* p = znt_passthrough_open(s.par, 0);
    ASSERT_NE(p, nullptr);
    Packed out;
    pack(p, dirty, &out);
    EXPECT_EQ(out.refused, static_cast<int>((s.packets.size() + 6) / 7));
    EXPECT_TRUE(out.bytes == clean.bytes);
    // A refused packet leaves nothing to copy.
    znt_passthrough_block b;
    EXPECT_EQ(znt_passthrough_write(p, broken.bytes.data(), static_cast<int>(broken.bytes.size()), 0, &b), -1);
    uint8_t dest[8] = {};
    EXPECT_EQ(znt_passthrough_copy(p, dest, sizeof(dest), 8), 0);
    znt_passthrough_free(p);
  }
}

TEST(PassthroughRobust, TrueHdBeforeAnyMajorSyncIsRefused) {
  Stream s("pass-truehd.mkv");
  ASSERT_GT(s.packets.size(), 100u);
  znt_passthrough* p = znt_passthrough_open(s.par, 0);
  ASSERT_NE(p, nullptr);
  znt_passthrough_block b;
  // Packet 1 carries no major sync: nothing tells the muxer the rate yet.
  ASSERT_NE(AV_RB24(s.packets[1].bytes.data() + 4), 0xf8726fu);
  EXPECT_EQ(znt_passthrough_write(p, s.packets[1].bytes.data(), static_cast<int>(s.packets[1].bytes.size()), 0, &b),
            -1);
  // From the first major sync on, FFmpeg's bytes.
  Packed out;
  pack(p, s.packets, &out);
  EXPECT_EQ(out.refused, 0);
  EXPECT_TRUE(out.bytes == s.packed().bytes);
  znt_passthrough_free(p);
}

TEST(PassthroughRobust, CopyIsClampedToTheBurstAndTheDestination) {
  Stream s("audio-ac3.mkv");
  znt_passthrough* p = znt_passthrough_open(s.par, 0);
  ASSERT_NE(p, nullptr);
  znt_passthrough_block b;
  ASSERT_EQ(znt_passthrough_write(p, s.packets[0].bytes.data(), static_cast<int>(s.packets[0].bytes.size()), 5, &b),
            6144);
  std::vector<uint8_t> dest(8192, 0xee);
  EXPECT_EQ(znt_passthrough_copy(p, dest.data(), 8192, 100000), 6144);
  EXPECT_EQ(dest[6144], 0xee);
  EXPECT_EQ(znt_passthrough_copy(p, dest.data(), 100, 6144), 100);
  EXPECT_EQ(znt_passthrough_copy(p, dest.data(), 8192, -1), 0);
  // After a flush nothing is left to copy, and the next packet is the
  // first of a stream again.
  znt_passthrough_flush(p);
  EXPECT_EQ(znt_passthrough_copy(p, dest.data(), 8192, 6144), 0);
  EXPECT_EQ(znt_passthrough_write(p, s.packets[0].bytes.data(), static_cast<int>(s.packets[0].bytes.size()), 7, &b),
            6144);
  EXPECT_EQ(b.time, 7);
  znt_passthrough_free(p);
}

}  // namespace
