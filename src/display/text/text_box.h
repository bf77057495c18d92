// The script text box: a one-line edit field laid over the game picture ("TextBoxSet"),
// for name entry and the like. It is drawn by the UI thread into the game window's overlay
// with a transparent background, so the picture shows through; it follows the picture's
// scale and letterbox when the window is resized. Keys reach it before the game window,
// and those that are no editing keys go on to the game window, so decide, skip and
// window-erase keys keep working; typed text comes from the input method.
//
// All of its state is touched on the UI thread only; the commands reach it there.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "display/window/game_window.h"
#include "platform/geometry.h"
#include "platform/widgets/edit_field.h"
#include "platform/widgets/widget_draw.h"
#include "script/command_table.h"

namespace quox {

class classEditWindow : public classWindow {
 public:
  classEditWindow();
  ~classEditWindow() override;

  // Places the box (game coordinates and height) over the parent with the text colour
  // (COLORREF) and the scale (game units per client pixel), and shows it. UI thread.
  bool Setup(classWindow* parentWindow, int32_t x, int32_t y, int32_t width, int32_t height,
             uint32_t colour, float scale);
  // Places the box again for a new scale: at (offset + x / s, offset + y / s), sized
  // (width / s, height / s), its font trunc(height / s) high.
  void Rescale(float scale);

  // Messages of the parent that reach the box first (keys, clicks inside it). True when
  // the parent goes on with the message.
  bool PreviewParentMessage(uint32_t message, WPARAM wParam, LPARAM lParam);
  void TypeText(const std::string& cp932, bool composing);

  std::string Text() const { return edit_.Text(); }
  void SetText(const std::string& cp932);
  // The client rectangle the box covers.
  Rect Placement() const { return placement_; }
  int32_t FontHeight() const { return fontHeight_; }
  float Scale() const { return scale_; }
  uint32_t TextColour() const { return textColour_; }
  // Draws the box as it shows (transparent where there is no text).
  void Draw(WidgetPicture& picture) const;

  bool Create() override;
  bool Destroy() override;

 private:
  void Show();

  classWindow* parentWindow_ = nullptr;
  int32_t gameX_ = 0, gameY_ = 0, gameWidth_ = 0, gameHeight_ = 0;
  uint32_t textColour_ = 0;
  float scale_ = 1.0f;
  Rect placement_;
  int32_t fontHeight_ = 1;
  std::unique_ptr<WidgetFont> font_;
  EditField edit_;
};

// 1 / the scale at which the window shows the game picture (game units per client pixel);
// 0 for a zero client size.
float TextBoxScale(const classWindow& window);

void BindTextBoxCommands(CommandTable& table);

}  // namespace quox
