// A text renderer for tests: every text becomes an opaque white picture two pixels wide
// per byte and three high (or the sizes given), and what it was asked is recorded.
// Installed for its scope.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/image/graphic.h"
#include "display/scene/sprite.h"
#include "display/text/glyph_renderer.h"

namespace quox::test {

class FakeGlyphRenderer : public GlyphRenderer {
 public:
  explicit FakeGlyphRenderer(int32_t widthPerByte = 2, int32_t height = 3)
      : widthPerByte_(widthPerByte), height_(height) {
    previous_ = SetGlyphRenderer(this);
  }
  ~FakeGlyphRenderer() override { SetGlyphRenderer(previous_); }
  FakeGlyphRenderer(const FakeGlyphRenderer&) = delete;
  FakeGlyphRenderer& operator=(const FakeGlyphRenderer&) = delete;

  std::unique_ptr<Graphic> RenderText(int32_t slot, const Sprite&, std::string_view text) override {
    texts.emplace_back(text);
    slots.push_back(slot);
    if (text.empty()) return nullptr;
    auto g = std::make_unique<Graphic>();
    g->Create(widthPerByte_ * int32_t(text.size()), height_, 32);
    for (auto& p : g->colour) p = 0x00FFFFFF;
    g->CreateAlphaPlane();
    for (auto& p : g->alpha) p = 0;
    g->type = 2;
    return g;
  }
  std::vector<std::string> texts;
  std::vector<int32_t> slots;

 private:
  int32_t widthPerByte_;
  int32_t height_;
  GlyphRenderer* previous_ = nullptr;
};

}  // namespace quox::test
