#!/usr/bin/env python3
"""The rate a file's pictures are presented at, as FFmpeg's own reading of it
implies, for comparison with the rate the engine asks of the window. Written
apart from the engine: FFmpeg's programs read the file, this script applies
the rule to what they print.

usage: frame_rate.py FFMPEG FFPROBE FILE [field|frame]

The pictures are the reference decode's (`ffmpeg ... -f framemd5`, through
bwdif at field or frame rate when asked), their times the framemd5 lines'.
Their steps are cut into stretches of one step (a step within 1/8 of the
stretch's first; a step of a whole number of them is a dropped picture and
stays in the stretch). A stretch shorter than a second is no change: it joins
the one before. A stretch's rate is the stream's r_frame_rate or
avg_frame_rate (or twice one of them) from ffprobe when its step and its span
agree with it (the span to within 1.5 ms, the times' rounding), else the
number of steps over its span; either snapped to the nearest broadcast or
film rate within 0.1 %.

Prints one line per rate: the rate, and the time in seconds from the first
picture at which its stretch starts."""
import json
import subprocess
import sys
from fractions import Fraction

RATES = [Fraction(24000, 1001), Fraction(24), Fraction(25), Fraction(30000, 1001), Fraction(30),
         Fraction(48000, 1001), Fraction(48), Fraction(50), Fraction(60000, 1001), Fraction(60),
         Fraction(100), Fraction(120000, 1001), Fraction(120)]


def snap(fps):
    best = min(RATES, key=lambda r: abs(fps - r))
    return best if abs(fps - best) <= best / 1000 else fps


def stream_rates(ffprobe, path):
    out = subprocess.run([ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=r_frame_rate,avg_frame_rate", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    s = json.loads(out)["streams"][0]
    rates = []
    for key in ("r_frame_rate", "avg_frame_rate"):
        num, den = (int(x) for x in s[key].split("/"))
        if num > 0 and den > 0:
            rates.append(Fraction(num, den))
    return rates


def picture_times(ffmpeg, path, mode):
    cmd = [ffmpeg, "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-enc_time_base:v", "filter"]
    if mode:
        cmd += ["-vf", "bwdif=mode=send_%s:parity=auto:deint=interlaced" % mode]
    cmd += ["-f", "framemd5", "-"]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    tb = None
    times = []
    for line in out.splitlines():
        if line.startswith("#tb 0:"):
            tb = Fraction(line.split(":")[1].strip())
        elif line and not line.startswith("#"):
            times.append(int(line.split(",")[2]) * tb)
    return times


def stretches(times):
    """[first, last, units] for each stretch of one step."""
    out = []
    cur = None
    for a, b in zip(times, times[1:]):
        step = b - a
        if cur:
            k = max(1, round(step / cur[3]))
            if abs(step - k * cur[3]) <= cur[3] / 8:
                cur[1] = b
                cur[2] += k
                continue
        cur = [a, b, 1, step]
        out.append(cur)
    # Too short to hold: part of the stretch before.
    held = []
    for s in out:
        if held and s[1] - s[0] < 1:
            held[-1][1] = s[1]
            held[-1][2] = None
        else:
            held.append(s)
    return held


def rate_of(s, stream):
    first, last, units, step = s
    span = last - first
    for r in stream:
        for times in (1, 2):
            c = r * times
            if abs(step - 1 / c) <= 1 / (8 * c) and units is not None and abs(span - units / c) <= Fraction(15, 10000):
                return snap(c)
    if units is None:
        units = round(span / step)
    return snap(Fraction(units) / span)


def main():
    ffmpeg, ffprobe, path = sys.argv[1:4]
    mode = sys.argv[4] if len(sys.argv) > 4 else None
    stream = stream_rates(ffprobe, path)
    times = sorted(picture_times(ffmpeg, path, mode))
    last = None
    for s in stretches(times):
        fps = rate_of(s, stream)
        if fps != last:
            print("%.6f %.6f" % (float(fps), float(s[0] - times[0])))
        last = fps


main()
