// CEA-608 byte pairs in A/53 cc_data: which caption channel each belongs to.
#include "cc_data.h"

namespace {

bool odd_parity(uint8_t b) { return __builtin_parity(b) != 0; }

// A 7-bit value with its odd parity bit.
uint8_t with_parity(uint8_t v) { return static_cast<uint8_t>(v | (__builtin_parity(v) ? 0 : 0x80)); }

bool control_code(uint8_t hi) { return hi >= 0x10 && hi <= 0x1F; }

}  // namespace

int znt_cc_channel(znt_cc_state* st, const uint8_t t[3]) {
  const uint8_t type = t[0] & 3;
  if (!(t[0] & 4) || type > 1) return 0;
  if (!odd_parity(t[2])) return 0;
  // A first byte with bad parity is shown as a solid block: a character.
  const uint8_t hi = odd_parity(t[1]) ? t[1] & 0x7F : 0x7F;
  const uint8_t lo = t[2] & 0x7F;
  if (hi == 0 && lo == 0) return 0;
  if (control_code(hi)) {
    st->second_channel[type] = (hi & 0x08) ? 1 : 0;
    if (type == 1) st->xds = 0;
  } else if (hi < 0x10 && hi != 0) {
    // 0x01 to 0x0F start, continue and end extended data packets (second
    // field only; in the first they mean nothing).
    if (type == 1) st->xds = 1;
    return 0;
  } else if (type == 1 && st->xds) {
    return 0;
  }
  return 1 + 2 * type + st->second_channel[type];
}

bool znt_cc_dtvcc(const uint8_t t[3]) { return (t[0] & 4) && (t[0] & 3) >= 2 && (t[1] | t[2]) != 0; }

int znt_cc_services(znt_cc_state* st, const uint8_t* data, size_t size) {
  int services = 0;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    if (znt_cc_dtvcc(data + i)) services |= ZNT_CC_DTVCC;
    const int channel = znt_cc_channel(st, data + i);
    if (channel) services |= 1 << (channel - 1);
  }
  return services;
}

size_t znt_cc_select(znt_cc_state* st, int channel, const uint8_t* data, size_t size, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const uint8_t* t = data + i;
    if (znt_cc_channel(st, t) != channel) continue;
    out[n] = t[0];
    out[n + 1] = t[1];
    out[n + 2] = t[2];
    // A second channel's control code (0x18 to 0x1F) as the first's.
    const uint8_t hi = t[1] & 0x7F;
    if (odd_parity(t[1]) && control_code(hi) && (hi & 0x08)) out[n + 1] = with_parity(hi & 0x77);
    n += 3;
  }
  return n;
}
