// An upper bound of what libass rasterises for one event: the area of its
// glyph bitmaps and of the line bitmaps they are combined into, in bitmap
// pixels. libass sizes every one of those by the event's own numbers (font
// size, scales, border, blur, shear, rotation, drawing coordinates) times the
// layout's scale, and puts no limit on them; a composite leaves out the
// events whose bound exceeds what the bitmap's size allows (composite.cpp).
//
// The override tags are read as libass reads them (the same names tried in
// the same order, \fs+ and \fs- relative, \r resets, \t animations), but
// every value only ever raises the bound: an animation counts with both its
// ends, a reset with the larger of the styles.
#include "ink.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

// A glyph's box, in ems of its font size: ascent, descent and the ink of
// wide or overhanging glyphs fit in two.
constexpr double kEm = 2.0;
// A glyph's advance, in ems: one holds for the letters of every script. A
// line of the few wider symbols (the three-em dash, U+FDFD) is longer than
// counted, by that factor at most.
constexpr double kAdvance = 1.0;
// libass rounds each glyph bitmap up to its rasteriser's tiles (at most 32
// pixels) and adds a pixel for sub-pixel shifts.
constexpr double kTile = 33.0;
// The reach of \blur beyond the outline, in blur radii (libass's Gaussian
// is cut off within four), and the padding of \be (at most 5 pixels).
constexpr double kBlurReach = 4.0;
constexpr double kBePad = 5.0;
// libass puts its camera 20000 layout pixels before the text and clamps
// perspective to a 16-fold magnification.
constexpr double kDepth = 20000.0;
constexpr double kMaxPerspective = 16.0;

struct values {
  double fs, scale_x, scale_y, bord_x, bord_y, blur, be, fax, fay, spacing;
};

values of_style(const ASS_Style* st) {
  if (!st) return values{};
  return values{st->FontSize, st->ScaleX, st->ScaleY, st->Outline, st->Outline, st->Blur, 0, 0, 0, st->Spacing};
}

double larger(double a, double b) { return std::max(fabs(a), fabs(b)); }

values larger(const values& a, const values& b) {
  return values{larger(a.fs, b.fs),          larger(a.scale_x, b.scale_x), larger(a.scale_y, b.scale_y),
                larger(a.bord_x, b.bord_x),  larger(a.bord_y, b.bord_y),   larger(a.blur, b.blur),
                larger(a.be, b.be),          larger(a.fax, b.fax),         larger(a.fay, b.fay),
                larger(a.spacing, b.spacing)};
}

// A number as libass's argument parser takes it: spaces, a sign, digits,
// a fraction, an exponent; 0 when there is none.
double number(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  double sign = 1;
  if (p < end && (*p == '+' || *p == '-')) sign = *p++ == '-' ? -1 : 1;
  double v = 0;
  while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  if (p < end && *p == '.') {
    double f = 0.1;
    for (p++; p < end && *p >= '0' && *p <= '9'; p++, f /= 10) v += (*p - '0') * f;
  }
  if (p + 1 < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    int es = 1;
    if (*q == '+' || *q == '-') es = *q++ == '-' ? -1 : 1;
    int e = 0;
    for (; q < end && *q >= '0' && *q <= '9'; q++) e = std::min(e * 10 + (*q - '0'), 100000);
    v *= pow(10.0, es * e);
  }
  return sign * v;
}

// An integer argument as libass takes it (the fraction dropped), saturated.
int32_t whole(double v) {
  if (!(v > INT32_MIN && v < INT32_MAX)) return v > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(v);
}

// libass divides drawing coordinates by 1 << ((scale - 1) & 31) in 32 bits:
// a shift of 31 makes that negative, and the drawing nothing.
double drawing_unit(int32_t scale) {
  const int shift = static_cast<int>((static_cast<uint32_t>(scale) - 1) & 31);
  return shift == 31 ? 0 : ldexp(1.0, -shift);
}

bool starts(const char* p, const char* end, const char* name, const char** rest) {
  const size_t n = strlen(name);
  if (static_cast<size_t>(end - p) < n || memcmp(p, name, n) != 0) return false;
  *rest = p + n;
  return true;
}

// Unicode combining marks stack on their base instead of advancing.
bool combining(uint32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x591 && c <= 0x5BD) ||
         (c >= 0x610 && c <= 0x61A) || (c >= 0x64B && c <= 0x65F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

struct scan {
  const ASS_Track* track;
  const znt_ink_scale& k;
  values style;  // what \r and tags without a value go back to
  values v;
  int32_t drawing = 0;    // \p: 0 for text, else the drawing's scale
  bool turned = false;    // rotated or vertical: a box may turn its width into height
  bool tilted = false;    // \frx or \fry: perspective
  double far = 0;         // the largest coordinate of \pos, \move, \org
  bool oriented = false;  // \org: rotations turn about a point of the script's choosing
  // The event's bound so far.
  double glyph_area = 0;  // every glyph bitmap
  double line_area = 0;   // the lines before this one, each combined into one bitmap
  double advance = 0;     // this line: widths side by side
  double height = 0;      // its tallest glyph
  double stacked = 0;     // heights of combining marks on top of each other
  double overhang = 0;    // the most a glyph's ink reaches beyond its advance
  double reach = 0;       // the longest line plus the tallest glyph
  double clip_area = 0;   // the largest vector clip
  // The tags that select a font (\fn, \b, \i, \r), and the different
  // ones of each kind: a tag's text to the end of its block decides what
  // libass makes of it, so equal texts select the same.
  int32_t font_tags = 0;
  static constexpr int kKinds = 4, kKept = 32;
  struct piece {
    const char* p;
    size_t n;
  };
  piece font_keys[kKinds][kKept] = {};
  int32_t font_key_count[kKinds] = {};

  void font_tag(int kind, const char* p, const char* end) {
    font_tags++;
    int32_t& n = font_key_count[kind];
    if (n > kKept) return;  // already more than can be told apart
    const piece key{p, static_cast<size_t>(end - p)};
    for (int32_t i = 0; i < n; i++)
      if (font_keys[kind][i].n == key.n && memcmp(font_keys[kind][i].p, key.p, key.n) == 0) return;
    if (n < kKept) font_keys[kind][n] = key;
    n++;
  }

  // An upper bound of the faces beyond its style's that libass may open for
  // the event: one per tag, and no more than the families, weights and
  // slants the tags can combine (\r brings a style's three at once).
  int32_t font_faces() const {
    for (int32_t n : font_key_count)
      if (n > kKept) return font_tags;
    const int64_t r = font_key_count[3];
    const int64_t combos = (font_key_count[0] + r + 1) * (font_key_count[1] + r + 1) * (font_key_count[2] + r + 1) - 1;
    return static_cast<int32_t>(std::min<int64_t>(font_tags, combos));
  }

  void reset(const ASS_Style* named) { v = named ? larger(style, of_style(named)) : style; }

  // Sets a value: animated, the larger of old and new counts.
  static void set(double* field, double value, bool animated) { *field = animated ? larger(*field, value) : value; }

  const ASS_Style* style_named(const char* p, const char* end) const {
    while (end > p && end[-1] == ' ') end--;
    for (int i = track->n_styles - 1; i >= 0; i--) {
      const char* name = track->styles[i].Name;
      if (name && strlen(name) == static_cast<size_t>(end - p) && memcmp(name, p, end - p) == 0)
        return &track->styles[i];
    }
    return nullptr;
  }

  // One block's tags from p to end (the closing brace, or the end of a \t).
  void tags(const char* p, const char* end, bool animated) {
    while (p < end) {
      while (p < end && *p != '\\') p++;
      if (p >= end) break;
      p++;
      while (p < end && *p == ' ') p++;
      const char* tag = p;
      const char* q = p;
      while (q < end && *q != '(' && *q != '\\') q++;
      const char* name_end = q;
      // Parenthesised arguments: commas split them; from a backslash on the
      // rest up to the closing parenthesis is one argument (\t's tags).
      const char* args[8][2];
      int nargs = 0;
      if (q < end && *q == '(') {
        q++;
        for (;;) {
          while (q < end && *q == ' ') q++;
          const char* r = q;
          while (r < end && *r != ',' && *r != '\\' && *r != ')') r++;
          if (r < end && *r == ',') {
            if (nargs < 8) args[nargs][0] = q, args[nargs][1] = r, nargs++;
            q = r + 1;
            continue;
          }
          if (r < end && *r == '\\')
            while (r < end && *r != ')') r++;
          if (nargs < 8) args[nargs][0] = q, args[nargs][1] = r, nargs++;
          q = r < end ? r + 1 : r;
          break;
        }
      }
      const char* rest = nullptr;
      // The value of a plain tag: its first parenthesised argument, else what
      // follows the name.
      auto value = [&](bool* given) {
        const char* a = nargs ? args[0][0] : rest;
        const char* b = nargs ? args[0][1] : name_end;
        while (b > a && b[-1] == ' ') b--;
        *given = b > a;
        return *given ? number(a, b) : 0.0;
      };
      bool given = false;
      if (starts(p, name_end, "xbord", &rest)) {
        double x = value(&given);
        set(&v.bord_x, given ? x : style.bord_x, animated);
      } else if (starts(p, name_end, "ybord", &rest)) {
        double y = value(&given);
        set(&v.bord_y, given ? y : style.bord_y, animated);
      } else if (starts(p, name_end, "xshad", &rest) || starts(p, name_end, "yshad", &rest)) {
        // A shadow is a copy of the outline, moved: it adds no size.
      } else if (starts(p, name_end, "fax", &rest)) {
        set(&v.fax, value(&given), animated);
      } else if (starts(p, name_end, "fay", &rest)) {
        set(&v.fay, value(&given), animated);
      } else if (starts(p, name_end, "iclip", &rest)) {
        if (nargs == 1 || nargs == 2)
          clip(args[nargs - 1][0], args[nargs - 1][1], nargs == 2 ? whole(number(args[0][0], args[0][1])) : 1);
      } else if (starts(p, name_end, "blur", &rest)) {
        set(&v.blur, value(&given), animated);
      } else if (starts(p, name_end, "fscx", &rest)) {
        double x = value(&given) / 100;
        set(&v.scale_x, given ? x : style.scale_x, animated);
      } else if (starts(p, name_end, "fscy", &rest)) {
        double y = value(&given) / 100;
        set(&v.scale_y, given ? y : style.scale_y, animated);
      } else if (starts(p, name_end, "fsc", &rest)) {
        set(&v.scale_x, style.scale_x, animated);
        set(&v.scale_y, style.scale_y, animated);
      } else if (starts(p, name_end, "fsp", &rest)) {
        double s = value(&given);
        set(&v.spacing, given ? s : style.spacing, animated);
      } else if (starts(p, name_end, "fs", &rest)) {
        const char* a = nargs ? args[0][0] : rest;
        double x = value(&given);
        double fs = !given ? 0 : (*a == '+' || *a == '-') ? v.fs * (1 + x / 10) : x;
        set(&v.fs, fs > 0 ? fs : style.fs, animated);
      } else if (starts(p, name_end, "bord", &rest)) {
        double b = value(&given);
        set(&v.bord_x, given ? b : style.bord_x, animated);
        set(&v.bord_y, given ? b : style.bord_y, animated);
      } else if (starts(p, name_end, "move", &rest)) {
        for (int i = 0; i < nargs && i < 4; i++) far = larger(far, number(args[i][0], args[i][1]));
      } else if (starts(p, name_end, "frx", &rest) || starts(p, name_end, "fry", &rest)) {
        tilted = true;
        turned = true;
      } else if (starts(p, name_end, "frz", &rest) || starts(p, name_end, "fr", &rest)) {
        turned = true;
      } else if (starts(p, name_end, "fn", &rest)) {
        font_tag(0, tag, end);
        if (rest < name_end && *rest == '@') turned = true;  // vertical writing
      } else if (starts(p, name_end, "alpha", &rest) || starts(p, name_end, "an", &rest) ||
                 starts(p, name_end, "a", &rest)) {
      } else if (starts(p, name_end, "pos", &rest) || starts(p, name_end, "org", &rest)) {
        if (p[0] == 'o') oriented = true;
        for (int i = 0; i < nargs && i < 2; i++) far = larger(far, number(args[i][0], args[i][1]));
      } else if (starts(p, name_end, "fade", &rest) || starts(p, name_end, "fad", &rest)) {
      } else if (starts(p, name_end, "t", &rest)) {
        // The tags are the last argument; libass animates them from the
        // values before to theirs, so both count.
        if (nargs >= 1 && nargs <= 4 && memchr(args[nargs - 1][0], '\\', args[nargs - 1][1] - args[nargs - 1][0]))
          tags(args[nargs - 1][0], args[nargs - 1][1], true);
      } else if (starts(p, name_end, "clip", &rest)) {
        if (nargs == 1 || nargs == 2)
          clip(args[nargs - 1][0], args[nargs - 1][1], nargs == 2 ? whole(number(args[0][0], args[0][1])) : 1);
      } else if (starts(p, name_end, "c", &rest) || starts(p, name_end, "1c", &rest) ||
                 starts(p, name_end, "2c", &rest) || starts(p, name_end, "3c", &rest) ||
                 starts(p, name_end, "4c", &rest) || starts(p, name_end, "1a", &rest) ||
                 starts(p, name_end, "2a", &rest) || starts(p, name_end, "3a", &rest) ||
                 starts(p, name_end, "4a", &rest)) {
      } else if (starts(p, name_end, "r", &rest)) {
        font_tag(3, tag, end);
        const char* a = nargs ? args[0][0] : rest;
        const char* b = nargs ? args[0][1] : name_end;
        reset(b > a ? style_named(a, b) : nullptr);
      } else if (starts(p, name_end, "be", &rest)) {
        set(&v.be, value(&given), animated);
      } else if (starts(p, name_end, "b", &rest)) {
        font_tag(1, tag, end);
      } else if (starts(p, name_end, "i", &rest)) {
        font_tag(2, tag, end);
      } else if (starts(p, name_end, "kt", &rest) || starts(p, name_end, "kf", &rest) ||
                 starts(p, name_end, "K", &rest) || starts(p, name_end, "ko", &rest) ||
                 starts(p, name_end, "k", &rest) || starts(p, name_end, "shad", &rest) ||
                 starts(p, name_end, "s", &rest) || starts(p, name_end, "u", &rest) ||
                 starts(p, name_end, "pbo", &rest)) {
      } else if (starts(p, name_end, "p", &rest)) {
        drawing = std::max(whole(value(&given)), 0);
      }
      p = q;
    }
  }

  // Pads in bitmap pixels on each side of a glyph or drawing.
  double pad_x() const {
    return fabs(v.bord_x) * k.border_x + fabs(v.blur) * k.blur_x * kBlurReach + kBePad * (v.be != 0);
  }
  double pad_y() const {
    return fabs(v.bord_y) * k.border_y + fabs(v.blur) * k.blur_y * kBlurReach + kBePad * (v.be != 0);
  }

  // The area of a w x h box turned by any angle: its bounding box is
  // (w cos + h sin)(w sin + h cos) = wh + (w^2 + h^2) sin(2a) / 2, at most
  // (w + h)^2 / 2.
  double area(double w, double h) const { return turned ? (w + h) * (w + h) / 2 : w * h; }

  // One glyph or drawing: its ink box w x h and its advance.
  void box(double w, double h, double step, bool mark) {
    // BorderStyle 3 scales its box border with \fscx and \fscy once more.
    const double bx = 2 * pad_x() * std::max(1.0, fabs(v.scale_x));
    const double by = 2 * pad_y() * std::max(1.0, fabs(v.scale_y));
    w += bx;
    h += by;
    const double sw = w + fabs(v.fax) * h, sh = h + fabs(v.fay) * w;
    glyph_area += area(sw + kTile, sh + kTile);
    if (mark) {
      overhang = std::max(overhang, sw);
      stacked += sh;
      return;
    }
    const double moved = step + bx + fabs(v.fax) * h;
    overhang = std::max(overhang, sw - moved);
    advance += moved + fabs(v.spacing * k.glyph_x * v.scale_x);
    // \fay shears the whole line: each glyph sits higher by its offset.
    height = std::max(height, sh + fabs(v.fay) * advance);
  }

  void end_line() {
    const double w = advance + overhang, h = height + stacked;
    if (advance > 0 || stacked > 0) line_area += area(w, h);
    reach = std::max(reach, w + h);
    advance = height = stacked = overhang = 0;
  }

  void glyph(bool mark) {
    const double size = fabs(v.fs);
    const double x = size * fabs(v.scale_x) * k.glyph_x;
    box(x * kEm, size * kEm * fabs(v.scale_y) * k.glyph_y, x * kAdvance, mark);
  }

  // A drawing's size from its coordinates, taken in pairs (x, y); an odd
  // count of numbers takes the widest range both ways.
  static bool drawing_size(const char* p, const char* end, double* w, double* h) {
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    int n = 0;
    while (p < end) {
      if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
        const char* q = p + 1;
        while (q < end && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E')) q++;
        const double x = number(p, q);
        const int axis = n++ & 1;
        lo[axis] = n <= 2 ? x : std::min(lo[axis], x);
        hi[axis] = n <= 2 ? x : std::max(hi[axis], x);
        p = q;
      } else {
        p++;
      }
    }
    if (!n) return false;
    *w = hi[0] - lo[0];
    *h = hi[1] - lo[1];
    if (n & 1) *w = *h = std::max(std::max(*w, *h), std::max(hi[0], hi[1]) - std::min(lo[0], lo[1]));
    return true;
  }

  void drawing_box(const char* p, const char* end) {
    double w, h;
    if (!drawing_size(p, end, &w, &h)) return;
    const double unit = drawing_unit(drawing);
    w *= unit * fabs(v.scale_x) * k.glyph_x;
    box(w, h * unit * fabs(v.scale_y) * k.glyph_y, w, false);
  }

  // A vector \clip or \iclip: libass rasterises the whole drawing, at the
  // script's scale, once for the event.
  void clip(const char* p, const char* end, int32_t scale) {
    double w, h;
    if (!drawing_size(p, end, &w, &h)) return;
    const double unit = drawing_unit(scale) * k.screen;
    clip_area = std::max(clip_area, (w * unit + kTile) * (h * unit + kTile));
  }

  void text(const char* p) {
    while (*p) {
      // A brace opens a block of tags only when one closes it later: libass
      // draws an unclosed one, and what follows, as text.
      const char* close = *p == '{' ? strchr(p, '}') : nullptr;
      if (close) {
        tags(p + 1, close, false);
        p = close + 1;
        continue;
      }
      const char* end = strchr(p + 1, '{');
      if (!end) end = p + strlen(p);
      if (drawing) {
        drawing_box(p, end);
        p = end;
        continue;
      }
      for (; p < end; p++) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if ((c & 0xC0) == 0x80) continue;
        uint32_t cp = c;
        if (c >= 0xC0 && p + 1 < end) {
          cp = c >= 0xE0 ? (c & 0x0F) : (c & 0x1F);
          for (const char* q = p + 1; q < end && q < p + 4 && (static_cast<uint8_t>(*q) & 0xC0) == 0x80; q++)
            cp = (cp << 6) | (static_cast<uint8_t>(*q) & 0x3F);
        }
        // \N always breaks the line, \n under \q2.
        if (c == '\\' && p + 1 < end && (p[1] == 'N' || p[1] == 'n')) {
          end_line();
          p++;
          continue;
        }
        glyph(combining(cp));
      }
    }
  }
};

}  // namespace

znt_ink_scale znt_ink_scale_of(const ASS_Track* t, int32_t content_width, int32_t content_height, int32_t storage_width,
                               int32_t storage_height, double font_scale) {
  // libass's defaults for a script without a (full) PlayRes.
  double play_x = t->PlayResX, play_y = t->PlayResY;
  if (play_x <= 0 && play_y <= 0) {
    play_x = 384;
    play_y = 288;
  } else if (play_y <= 0) {
    play_y = play_x == 1280 ? 1024 : std::max(1.0, floor(play_x * 3 / 4));
  } else if (play_x <= 0) {
    play_x = play_y == 1024 ? 1280 : std::max(1.0, floor(play_y * 4 / 3));
  }
  double layout_x = play_x, layout_y = play_y;
  if (t->LayoutResX > 0 && t->LayoutResY > 0) {
    layout_x = t->LayoutResX;
    layout_y = t->LayoutResY;
  } else if (storage_width > 0 && storage_height > 0) {
    layout_x = storage_width;
    layout_y = storage_height;
  }
  const double w = std::max(content_width, 1), h = std::max(content_height, 1), f = fabs(font_scale);
  const double par = (w / h) / (layout_x / layout_y);
  znt_ink_scale k;
  const double screen_x = w / play_x * f, screen_y = h / play_y * f;
  k.blur_x = w / layout_x * f;
  k.blur_y = h / layout_y * f;
  k.glyph_y = screen_y;
  k.glyph_x = std::max(screen_y * par, screen_x);
  // ScaledBorderAndShadow picks one of the two: either may be larger.
  k.border_x = std::max(screen_x, k.blur_x);
  k.border_y = std::max(screen_y, k.blur_y);
  k.screen = std::max(screen_x, screen_y);
  k.depth = kDepth * k.blur_y;
  k.extent = (play_x + play_y) * k.screen;
  return k;
}

bool znt_event_explicit(const ASS_Event* e) {
  // libass's own test, step by step: a scrolling effect with its numbers,
  // or \pos, \move, \clip, \iclip, \org, or a tag starting with p inside
  // braces (an unclosed one included), backslash pairs outside skipped.
  if (const char* effect = e->Effect) {
    int numbers = 0;
    for (const char* p = effect; numbers < 4 && (p = strchr(p, ';')); p++) numbers++;
    if ((strncmp(effect, "Banner;", 7) == 0 && numbers >= 1) ||
        ((strncmp(effect, "Scroll up;", 10) == 0 || strncmp(effect, "Scroll down;", 12) == 0) && numbers >= 3))
      return true;
  }
  const char* p = e->Text;
  if (!p) return false;
  while (*p) {
    if (p[0] == '\\' && p[1]) {
      p += 2;
    } else if (p[0] == '{') {
      for (p++; *p && *p != '}'; p++) {
        if (*p != '\\') continue;
        const char* q = p + 1;
        if (strncmp(q, "pos", 3) == 0 || strncmp(q, "move", 4) == 0 || strncmp(q, "clip", 4) == 0 ||
            strncmp(q, "iclip", 5) == 0 || strncmp(q, "org", 3) == 0 || q[0] == 'p')
          return true;
      }
    } else {
      p++;
    }
  }
  return false;
}

double znt_event_ink(const ASS_Track* t, const ASS_Event* e, const znt_ink_scale& k, int32_t* font_tags) {
  const ASS_Style* st = e->Style >= 0 && e->Style < t->n_styles ? &t->styles[e->Style]
                        : t->n_styles > 0                       ? &t->styles[0]
                                                                : nullptr;
  scan s{t, k, of_style(st), of_style(st)};
  if (st && (st->Angle != 0 || (st->FontName && st->FontName[0] == '@'))) s.turned = true;
  if (e->Text) s.text(e->Text);
  s.end_line();
  *font_tags = s.font_faces();
  double area = s.glyph_area + s.line_area;
  const double clip = s.clip_area;
  if (s.tilted) {
    // Perspective magnifies what comes nearer the camera than its depth, by
    // at most the distance of a glyph from the origin of the rotation: the
    // event's anchor, within its own lines, or a point named by \org, as
    // far as the farthest position named or the script's canvas.
    const double reach = s.reach + (s.oriented ? k.extent + s.far * k.screen : 0);
    const double near = std::max(k.depth - reach, k.depth / kMaxPerspective);
    const double m = k.depth / near;
    area *= m * m;
  }
  return area + clip;
}

double znt_ink_budget(int32_t width, int32_t height) {
  const double pixels = static_cast<double>(width) * height;
  return kInkPerPixel * std::max(pixels, kInkFloorPixels);
}
