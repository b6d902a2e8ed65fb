#include "describe.h"

int znt_describe(const AVFormatContext*, const AVIOContext*, int32_t, AVBPrint* out) {
  av_bprintf(out, "{}");
  return av_bprint_is_complete(out) ? 0 : AVERROR(ENOMEM);
}
