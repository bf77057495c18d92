// What the widgets draw with: a top-down 0xAARRGGBB picture (the overlay that the UI
// thread shows over the game picture, or a dialog's own window), filled and framed
// rectangles, and text through a small font interface. The fixed-cell font gives every
// half-width character one cell and every double-byte character two, and draws each as a
// solid block, so tests can check layout to the pixel without a font backend.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace quox {

struct WidgetPicture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // top-down, width x height

  void Create(int32_t w, int32_t h, uint32_t argb = 0);
  uint32_t At(int32_t x, int32_t y) const;
  // Clipped to the picture.
  void FillRect(const Rect& r, uint32_t argb);
  void FrameRect(const Rect& r, uint32_t argb);
};

// Text in CP932. Advances are whole pixels; Height is the line's cell height.
class WidgetFont {
 public:
  virtual ~WidgetFont() = default;
  virtual int32_t Height() const = 0;
  // The advance of the character at text[0] (one or two bytes).
  virtual int32_t CharWidth(std::string_view ch) const = 0;
  // Draws one character with its cell's top-left at (x, y), clipped to the picture.
  virtual void DrawChar(WidgetPicture& picture, int32_t x, int32_t y, std::string_view ch,
                        uint32_t argb) const = 0;

  // The width of a whole CP932 text.
  int32_t TextWidth(std::string_view text) const;
  // The character boundary of a text drawn from x = left nearest to x (a click that places
  // the caret).
  size_t CaretIndex(std::string_view text, int32_t left, int32_t x) const;
  // Draws the text on one line from (x, y); returns the x after it.
  int32_t DrawText(WidgetPicture& picture, int32_t x, int32_t y, std::string_view text,
                   uint32_t argb) const;
  // The average character width dialog units are measured by.
  virtual int32_t AverageCharWidth() const { return CharWidth("x"); }
};

class FixedCellFont : public WidgetFont {
 public:
  FixedCellFont(int32_t cellWidth, int32_t cellHeight) : cellW_(cellWidth), cellH_(cellHeight) {}
  int32_t Height() const override { return cellH_; }
  int32_t CharWidth(std::string_view ch) const override;
  void DrawChar(WidgetPicture& picture, int32_t x, int32_t y, std::string_view ch,
                uint32_t argb) const override;

 private:
  int32_t cellW_, cellH_;
};

// The font backend's text at a height in a face (CP932; empty: the default face), blended
// by its coverage over the picture, clear pixels taking the text's colour and coverage.
class BackendWidgetFont : public WidgetFont {
 public:
  BackendWidgetFont(int32_t height, std::string_view face);
  int32_t Height() const override { return height_; }
  int32_t CharWidth(std::string_view ch) const override;
  void DrawChar(WidgetPicture& picture, int32_t x, int32_t y, std::string_view ch,
                uint32_t argb) const override;

 private:
  int32_t height_;
  std::string face_;
};

// The font the widgets draw with: the factory's when one is set (tests set a fixed-cell
// font), else the font backend's. Any thread.
using WidgetFontFactory = std::function<std::unique_ptr<WidgetFont>(int32_t height)>;
void SetWidgetFontFactory(WidgetFontFactory factory);
std::unique_ptr<WidgetFont> MakeWidgetFont(int32_t height, std::string_view face = {});

// The widgets' colours.
constexpr uint32_t kWidgetFace = 0xFFF0F0F0;
constexpr uint32_t kWidgetFrame = 0xFF707070;
constexpr uint32_t kWidgetText = 0xFF000000;
constexpr uint32_t kWidgetGreyText = 0xFFA0A0A0;
constexpr uint32_t kWidgetHighlight = 0xFF3070D0;
constexpr uint32_t kWidgetHighlightText = 0xFFFFFFFF;
constexpr uint32_t kWidgetField = 0xFFFFFFFF;

}  // namespace quox
