// The font backend on FreeType and fontconfig.
#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/dev_log.h"
#include "platform/text.h"

namespace quox {

namespace {

// Sizes beyond this are drawn at this size: a script's height must not make FreeType
// rasterise glyphs of gigabytes.
constexpr int64_t kMaxFontPixels = 4096;
constexpr const char* kDefaultFamily = "IPAGothic";

// One iconv state per thread, so that DecodeCp932Char needs no lock.
struct Cp932Decoder {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  ~Cp932Decoder() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

int32_t PixelSize(int32_t value, int32_t fallback) {
  int64_t v = value < 0 ? -int64_t(value) : int64_t(value);
  if (v == 0) v = fallback;
  return int32_t(std::min(v, kMaxFontPixels));
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool Contains(const std::string& haystack, const char* needle) {
  return haystack.find(needle) != std::string::npos;
}

// The IPA face that stands in for a Windows face name (UTF-8), or null when the name names
// no Mincho or Gothic face.
const char* WindowsSubstitute(const std::string& utf8) {
  const std::string s = AsciiLower(utf8);
  const bool proportional = Contains(s, "\xEF\xBC\xB0") /* full-width P */ ||
                            Contains(s, "pgothic") || Contains(s, "pmincho") ||
                            Contains(s, "p\xE3\x82\xB4") /* Pゴ */ ||
                            Contains(s, "p\xE6\x98\x8E") /* P明 */ || Contains(s, "ui gothic") ||
                            Contains(s, "meiryo") || Contains(s, "\xE3\x83\xA1\xE3\x82\xA4");
  if (Contains(s, "mincho") || Contains(s, "\xE6\x98\x8E\xE6\x9C\x9D") /* 明朝 */)
    return proportional ? "IPAPMincho" : "IPAMincho";
  if (Contains(s, "gothic") || Contains(s, "\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF") ||
      Contains(s, "meiryo") || Contains(s, "\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA"))
    return proportional ? "IPAPGothic" : "IPAGothic";
  return nullptr;
}

struct ResolvedFace {
  std::string file;  // empty: no face at all
  int index = 0;
  std::string family;
};

// A fontconfig match for the family with Japanese coverage.
bool MatchFamily(const std::string& family, bool bold, bool italic, ResolvedFace& out,
                 bool requireFamily) {
  FcPattern* p = FcPatternCreate();
  if (!p) return false;
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  if (!m) return false;
  bool ok = false;
  FcChar8* file = nullptr;
  if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
    bool familyFound = !requireFamily;
    FcChar8* name = nullptr;
    const std::string want = AsciiLower(family);
    std::string first;
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      const std::string have = reinterpret_cast<const char*>(name);
      if (i == 0) first = have;
      if (AsciiLower(have) == want) familyFound = true;
    }
    // A face the name finds is used only when it covers Japanese.
    FcLangSet* langs = nullptr;
    if (requireFamily &&
        (FcPatternGetLangSet(m, FC_LANG, 0, &langs) != FcResultMatch ||
         FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangDifferentLang))
      familyFound = false;
    if (familyFound) {
      int index = 0;
      FcPatternGetInteger(m, FC_INDEX, 0, &index);
      out.file = reinterpret_cast<const char*>(file);
      out.index = index;
      out.family = first;
      ok = true;
    }
  }
  FcPatternDestroy(m);
  return ok;
}

// Face sizes the backend keeps before it drops them all.
constexpr size_t kMaxKeptSizes = 256;
// Bytes of glyph coverage the backend keeps.
constexpr size_t kGlyphCacheBytes = size_t(16) << 20;

struct GlyphBitmap {
  int32_t left = 0;  // from the pen position
  int32_t top = 0;   // from the baseline up
  int32_t width = 0;
  int32_t rows = 0;
  std::vector<uint8_t> coverage;  // rows top-down, width bytes each
};
using GlyphKey = std::tuple<FT_Face, int32_t, int32_t, FT_UInt, bool, bool>;

// One face at one size.
struct SizedFace {
  FT_Face face = nullptr;
  FT_Size size = nullptr;
  int32_t hpx = 0;
  int32_t vpx = 0;
  int32_t baseline = 0;  // pixels from the top of the cell
  bool synthBold = false;
  bool synthItalic = false;
};

std::vector<std::string> ListJapaneseFaces();

class FreeTypeBackend final : public TextRasteriser {
 public:
  ~FreeTypeBackend() override {
    // Faces free their sizes; the library frees its faces.
    if (library_) FT_Done_FreeType(library_);
  }

  TextExtent Measure(const FontSpec& font, std::string_view text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Fonts f = Prepare(font);
    int64_t cx = 0;
    ForEachGlyph(f, text, [&](const SizedFace& sf, FT_UInt glyph) { cx += Advance(sf, glyph); });
    return TextExtent{int32_t(std::min<int64_t>(cx, INT32_MAX)), f.vpx};
  }

  void Draw(const FontSpec& font, std::string_view text, const PixelBuffer& target, int32_t x,
            int32_t y, uint32_t colour, std::optional<uint32_t> ground) override {
    if (!target.pixels || target.width <= 0 || target.height <= 0) return;
    if (ground) {
      const TextExtent e = Measure(font, text);
      FillBox(target, x, y, e.cx, e.cy, *ground & 0x00FFFFFF);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Fonts f = Prepare(font);
    int64_t pen = x;
    ForEachGlyph(f, text, [&](const SizedFace& sf, FT_UInt glyph) {
      DrawGlyph(sf, glyph, target, pen, int64_t(y) + sf.baseline, colour & 0x00FFFFFF);
      pen += Advance(sf, glyph);
    });
  }

  // fontconfig is asked under the backend's lock, as for every lookup.
  std::vector<std::string> Faces() {
    std::lock_guard<std::mutex> lock(mutex_);
    Ready();
    return ListJapaneseFaces();
  }

  std::string Family(const FontSpec& font) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Resolve(font.face, font.weight >= kBoldWeight, font.italic).family;
  }

 private:
  struct Fonts {
    SizedFace primary;
    SizedFace fallback;  // the default face, for characters the primary face lacks
    int32_t vpx = 0;
  };

  bool Ready() {
    if (tried_) return library_ != nullptr;
    tried_ = true;
    if (!FcInit()) Log(LogChannel::kDisplay, "fontconfig did not start");
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      Log(LogChannel::kDisplay, "FreeType did not start: text draws nothing");
    }
    return library_ != nullptr;
  }

  const ResolvedFace& Resolve(const std::string& faceCp932, bool bold, bool italic) {
    const std::string key = faceCp932 + (bold ? "\x01" : "\x02") + (italic ? "\x01" : "\x02");
    auto it = resolved_.find(key);
    if (it != resolved_.end()) return it->second;
    ResolvedFace r;
    if (Ready()) {
      const std::string name = Cp932ToUtf8(faceCp932);
      bool found = !name.empty() && MatchFamily(name, bold, italic, r, true);
      if (!found) {
        const char* sub = WindowsSubstitute(name);
        found = MatchFamily(sub ? sub : kDefaultFamily, bold, italic, r, false);
      }
      if (!found) Log(LogChannel::kDisplay, "no font face with Japanese coverage found");
    }
    return resolved_.emplace(key, std::move(r)).first->second;
  }

  FT_Face OpenFace(const ResolvedFace& r) {
    if (r.file.empty() || !library_) return nullptr;
    auto key = std::make_pair(r.file, r.index);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, r.file.c_str(), r.index, &face) != 0) face = nullptr;
    if (!face) Log(LogChannel::kDisplay, "font file %s did not open", r.file.c_str());
    faces_.emplace(key, face);
    return face;
  }

  SizedFace Size(const ResolvedFace& r, int32_t hpx, int32_t vpx, bool bold, bool italic) {
    SizedFace sf;
    sf.hpx = hpx;
    sf.vpx = vpx;
    sf.face = OpenFace(r);
    if (!sf.face) return sf;
    // Styles the face does not have are made from its regular outlines.
    sf.synthBold = bold && !(sf.face->style_flags & FT_STYLE_FLAG_BOLD);
    sf.synthItalic = italic && !(sf.face->style_flags & FT_STYLE_FLAG_ITALIC);
    auto key = std::make_tuple(sf.face, hpx, vpx);
    auto it = sizes_.find(key);
    if (it != sizes_.end()) {
      sf.size = it->second;
    } else {
      FT_Size size = nullptr;
      if (FT_New_Size(sf.face, &size) != 0) size = nullptr;
      if (size) {
        FT_Activate_Size(size);
        if (FT_Set_Pixel_Sizes(sf.face, FT_UInt(hpx), FT_UInt(vpx)) != 0) {
          FT_Done_Size(size);
          size = nullptr;
        }
      }
      sizes_.emplace(key, size);
      sf.size = size;
    }
    if (!sf.size) {
      sf.face = nullptr;
      return sf;
    }
    const int64_t asc = sf.face->ascender, desc = -int64_t(sf.face->descender);
    sf.baseline =
        asc + desc > 0 ? int32_t((vpx * asc * 2 + (asc + desc)) / (2 * (asc + desc))) : vpx * 4 / 5;
    return sf;
  }

  Fonts Prepare(const FontSpec& font) {
    Fonts f;
    f.vpx = PixelSize(font.height, kDefaultFontPixels);
    const int32_t hpx =
        font.width != 0
            ? int32_t(std::min<int64_t>(int64_t(PixelSize(font.width, 0)) * 2, kMaxFontPixels))
            : f.vpx;
    const bool bold = font.weight >= kBoldWeight;
    if (!Ready()) return f;
    // Scripts may ask for any number of sizes; the kept ones are dropped now and then.
    // No size is in use between calls.
    if (sizes_.size() >= kMaxKeptSizes) {
      for (auto& entry : sizes_)
        if (entry.second) FT_Done_Size(entry.second);
      sizes_.clear();
    }
    f.primary = Size(Resolve(font.face, bold, font.italic), hpx, f.vpx, bold, font.italic);
    f.fallback = Size(Resolve(std::string(), bold, font.italic), hpx, f.vpx, bold, font.italic);
    return f;
  }

  // Calls fn(face, glyph) for each character of the CP932 text that a face can draw;
  // control characters are passed over.
  template <class Fn>
  static void ForEachGlyph(const Fonts& f, std::string_view text, Fn fn) {
    char32_t code = 0;
    for (size_t pos = 0, n; (n = DecodeCp932Char(text, pos, code)) != 0; pos += n) {
      if (code < 0x20) continue;
      const SizedFace* sf = nullptr;
      FT_UInt glyph = 0;
      if (Pick(f, code, sf, glyph)) fn(*sf, glyph);
    }
  }

  // The face and glyph that draw the code point: the primary face, else the default face,
  // else the primary face's missing-glyph box.
  static bool Pick(const Fonts& f, char32_t code, const SizedFace*& sf, FT_UInt& glyph) {
    if (f.primary.face) {
      glyph = FT_Get_Char_Index(f.primary.face, FT_ULong(code));
      if (glyph) {
        sf = &f.primary;
        return true;
      }
    }
    if (f.fallback.face) {
      glyph = FT_Get_Char_Index(f.fallback.face, FT_ULong(code));
      if (glyph) {
        sf = &f.fallback;
        return true;
      }
    }
    glyph = 0;
    sf = f.primary.face ? &f.primary : f.fallback.face ? &f.fallback : nullptr;
    return sf != nullptr;
  }

  // Loads the glyph into the face's slot with the synthetic styles applied. The added
  // advance of a synthetic bold comes back in boldExtra (26.6).
  static bool Load(const SizedFace& sf, FT_UInt glyph, FT_Pos& boldExtra) {
    boldExtra = 0;
    FT_Activate_Size(sf.size);
    if (FT_Load_Glyph(sf.face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = sf.face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (sf.synthBold) {
        boldExtra = std::max<FT_Pos>(64, FT_Pos(sf.hpx) * 64 / 24);
        FT_Outline_EmboldenXY(&slot->outline, boldExtra, 0);
      }
      if (sf.synthItalic) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
      }
    }
    return true;
  }

  int32_t Advance(const SizedFace& sf, FT_UInt glyph) {
    auto key = std::make_tuple(sf.face, sf.hpx, sf.vpx, glyph, sf.synthBold);
    auto it = advances_.find(key);
    if (it != advances_.end()) return it->second;
    FT_Pos extra = 0;
    int32_t px = 0;
    if (Load(sf, glyph, extra)) px = int32_t((sf.face->glyph->advance.x + extra + 32) >> 6);
    if (advances_.size() > 65536) advances_.clear();
    advances_.emplace(key, px);
    return px;
  }

  // The glyph's grey coverage at the face's size and styles, rendered once and kept in a
  // cache of bounded size (every smoothed effect draws the same text two or three times).
  // The pointer is good until the next call.
  const GlyphBitmap* Bitmap(const SizedFace& sf, FT_UInt glyph) {
    const GlyphKey key{sf.face, sf.hpx, sf.vpx, glyph, sf.synthBold, sf.synthItalic};
    auto it = glyphIndex_.find(key);
    if (it != glyphIndex_.end()) {
      glyphLru_.splice(glyphLru_.begin(), glyphLru_, it->second);
      return &it->second->second;
    }
    GlyphBitmap out;
    FT_Pos extra = 0;
    if (Load(sf, glyph, extra) && FT_Render_Glyph(sf.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_GlyphSlot slot = sf.face->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
        out.left = slot->bitmap_left + int32_t(extra / 128);
        out.top = slot->bitmap_top;
        out.width = int32_t(bm.width);
        out.rows = int32_t(bm.rows);
        out.coverage.resize(size_t(bm.width) * size_t(bm.rows));
        for (unsigned r = 0; r < bm.rows; ++r) {
          const unsigned char* src = bm.pitch >= 0
                                         ? bm.buffer + size_t(r) * size_t(bm.pitch)
                                         : bm.buffer + size_t(bm.rows - 1 - r) * size_t(-bm.pitch);
          std::memcpy(out.coverage.data() + size_t(r) * bm.width, src, bm.width);
        }
      }
    }
    glyphBytes_ += out.coverage.size();
    glyphLru_.emplace_front(key, std::move(out));
    glyphIndex_[key] = glyphLru_.begin();
    while (glyphBytes_ > kGlyphCacheBytes && glyphLru_.size() > 1) {
      glyphBytes_ -= glyphLru_.back().second.coverage.size();
      glyphIndex_.erase(glyphLru_.back().first);
      glyphLru_.pop_back();
    }
    return &glyphLru_.front().second;
  }

  void DrawGlyph(const SizedFace& sf, FT_UInt glyph, const PixelBuffer& t, int64_t penX,
                 int64_t baselineY, uint32_t colour) {
    const GlyphBitmap* bm = Bitmap(sf, glyph);
    if (bm->coverage.empty()) return;
    const int64_t left = penX + bm->left;
    const int64_t top = baselineY - bm->top;
    const int32_t stride = t.stride > 0 ? t.stride : t.width;
    const int32_t cr = int32_t((colour >> 16) & 0xFF), cg = int32_t((colour >> 8) & 0xFF),
                  cb = int32_t(colour & 0xFF);
    const int64_t c0 = std::max<int64_t>(0, -left);
    const int64_t c1 = std::min<int64_t>(bm->width, int64_t(t.width) - left);
    for (int32_t r = 0; r < bm->rows; ++r) {
      const int64_t py = top + r;
      if (py < 0 || py >= t.height) continue;
      const uint8_t* src = bm->coverage.data() + size_t(r) * size_t(bm->width);
      uint32_t* row = t.pixels + size_t(t.height - 1 - py) * size_t(stride);
      for (int64_t c = c0; c < c1; ++c) {
        const int32_t a = src[c];
        if (a == 0) continue;
        uint32_t& d = row[left + c];
        if (a == 255) {
          d = colour;
          continue;
        }
        const int32_t dr = int32_t((d >> 16) & 0xFF), dg = int32_t((d >> 8) & 0xFF),
                      db = int32_t(d & 0xFF);
        const int32_t nr = dr + ((cr - dr) * a + (cr >= dr ? 127 : -127)) / 255;
        const int32_t ng = dg + ((cg - dg) * a + (cg >= dg ? 127 : -127)) / 255;
        const int32_t nb = db + ((cb - db) * a + (cb >= db ? 127 : -127)) / 255;
        d = (uint32_t(nr) << 16) | (uint32_t(ng) << 8) | uint32_t(nb);
      }
    }
  }

  static void FillBox(const PixelBuffer& t, int64_t x, int64_t y, int64_t w, int64_t h,
                      uint32_t colour) {
    const int32_t stride = t.stride > 0 ? t.stride : t.width;
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, t.width);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, t.height);
    for (int64_t py = y0; py < y1; ++py) {
      uint32_t* row = t.pixels + size_t(t.height - 1 - py) * size_t(stride);
      std::fill(row + x0, row + std::max(x0, x1), colour);
    }
  }

  std::mutex mutex_;
  bool tried_ = false;
  FT_Library library_ = nullptr;
  std::map<std::string, ResolvedFace> resolved_;
  std::map<std::pair<std::string, int>, FT_Face> faces_;
  std::map<std::tuple<FT_Face, int32_t, int32_t>, FT_Size> sizes_;
  std::map<std::tuple<FT_Face, int32_t, int32_t, FT_UInt, bool>, int32_t> advances_;
  std::list<std::pair<GlyphKey, GlyphBitmap>> glyphLru_;  // most recent first
  std::map<GlyphKey, std::list<std::pair<GlyphKey, GlyphBitmap>>::iterator> glyphIndex_;
  size_t glyphBytes_ = 0;
};

FreeTypeBackend& Backend() {
  // Never destroyed: threads may still draw while static objects go away at exit.
  static FreeTypeBackend* backend = new FreeTypeBackend();
  return *backend;
}

}  // namespace

TextRasteriser& FontBackend() { return Backend(); }

std::string ResolvedFontFamily(const FontSpec& font) { return Backend().Family(font); }

size_t DecodeCp932Char(std::string_view text, size_t pos, char32_t& code) {
  code = 0;
  if (pos >= text.size()) return 0;
  const uint8_t b = uint8_t(text[pos]);
  if (IsDBCSLeadByte(b)) {
    if (pos + 1 >= text.size()) return 1;  // a lone lead byte: nothing
  } else if (b < 0x80) {
    code = b;  // CP932 maps the ASCII range to itself, 0x5C and 0x7E included
    return 1;
  }
  const size_t n = IsDBCSLeadByte(b) ? 2 : 1;
  thread_local Cp932Decoder decoder;
  if (decoder.cd == reinterpret_cast<iconv_t>(-1)) return n;
  iconv(decoder.cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {text[pos], n == 2 ? text[pos + 1] : '\0'};
  unsigned char out[8] = {};
  char* src = in;
  size_t srcLeft = n;
  char* dst = reinterpret_cast<char*>(out);
  size_t dstLeft = sizeof out;
  if (iconv(decoder.cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft != 0 ||
      sizeof out - dstLeft != 4)
    return n;
  code = char32_t(out[0]) | (char32_t(out[1]) << 8) | (char32_t(out[2]) << 16) |
         (char32_t(out[3]) << 24);
  return n;
}

std::vector<std::string> EnumerateFontFaces() { return Backend().Faces(); }

namespace {

std::vector<std::string> ListJapaneseFaces() {
  std::vector<std::string> faces;
  FcPattern* p = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (p && os) {
    FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    if (FcFontSet* set = FcFontList(nullptr, p, os)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* name = nullptr;
        for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &name) == FcResultMatch;
             ++k) {
          const std::string utf8 = reinterpret_cast<const char*>(name);
          std::string cp = Utf8ToCp932(utf8);
          if (cp.empty() || Cp932ToUtf8(cp) != utf8) continue;  // does not convert
          size_t cut = 0;
          while (cut < cp.size()) {
            const size_t n = CharLengthAt(cp, cut);
            if (cut + n > kMaxFaceNameBytes) break;
            cut += n;
          }
          cp.resize(cut);
          if (!cp.empty()) faces.push_back(std::move(cp));
        }
      }
      FcFontSetDestroy(set);
    }
  }
  if (os) FcObjectSetDestroy(os);
  if (p) FcPatternDestroy(p);
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  return faces;
}

}  // namespace

}  // namespace quox

#if defined(__SANITIZE_ADDRESS__)
#define QUOX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOX_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(QUOX_ADDRESS_SANITIZER)
// fontconfig 2.14 loses a few blocks while it parses its configuration; they are its own
// and are not ours to free. libsrt (loaded with FFmpeg's libraries in the media module)
// keeps one exception object of its start as the loading thread's thread-specific value,
// which is lost when the media module's loading thread ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libsrt-gnutls.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
