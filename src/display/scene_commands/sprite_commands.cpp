// Script sprites: sprites a script makes on a layer from a character of another layer's
// picture, known by the script's id (the first script sprite of the layer with that id).
#include "display/scene_commands/sprite_commands.h"

#include <memory>

#include "display/command_support.h"
#include "display/scene/render_lock.h"
#include "platform/clock.h"
#include "script/interpreter.h"

namespace quox {

namespace {

std::optional<ScriptValue> CreateScriptSprite(ScriptContext& ctx, int32_t argc,
                                              const ScriptArg* args, bool shown) {
  if (argc < 6 || !ctx.layerList) return std::nullopt;
  const int32_t id = args[1].Int(), x = args[2].Int(), y = args[3].Int();
  const int32_t character = args[5].Int();
  RenderLockGuard lock(RenderLock());
  Layer* target = CommandLayer(ctx, args[0].Int());
  Layer* source = CommandLayer(ctx, args[4].Int());
  // A source whose load no-draw skip held back is loaded now.
  if (shown && source && !source->image.colourFileName.empty() && !source->image.ColourValid())
    source->LoadHeldBack();
  if (!target) return std::nullopt;
  if (Sprite* old = FindScriptSprite(*target, id)) {
    old->drawable = 0;
    target->RemoveSprite(old);
    target->Invalidate();
  }
  if (!source) return std::nullopt;
  auto sprite = std::make_unique<Sprite>();
  if (!sprite->SetGraphic(&source->image, character, x, y, shown ? 2 : 0, shown ? 1 : 0)) {
    sprite->Release();
    return std::nullopt;
  }
  sprite->scriptSprite = 1;
  sprite->kind = kSpriteScript;
  sprite->scriptId = id;
  Sprite* raw = sprite.get();
  // A full layer refuses it (with its box); the refused sprite is freed here.
  const bool added = target->AddSprite(sprite);
  target->Invalidate();
  if (added && shown) raw->drawable = 1;
  return std::nullopt;
}

std::optional<ScriptValue> CmdSpriteCreate(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return CreateScriptSprite(c, n, a, true);
}
std::optional<ScriptValue> CmdSpriteCreateHide(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return CreateScriptSprite(c, n, a, false);
}

// Runs change(layer, sprite) under the RenderLock on the script sprite named by the first
// two arguments, when it exists.
template <class F>
void WithScriptSprite(ScriptContext& ctx, int32_t argc, const ScriptArg* args, int32_t least,
                      F change) {
  if (argc < least || argc < 2) return;
  RenderLockGuard lock(RenderLock());
  Layer* l = CommandLayer(ctx, args[0].Int());
  if (!l) return;
  if (Sprite* s = FindScriptSprite(*l, args[1].Int())) change(*l, *s);
}

std::optional<ScriptValue> CmdSpriteShow(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  WithScriptSprite(ctx, argc, args, 2, [](Layer& l, Sprite& s) {
    s.drawable = 1;
    l.Invalidate();
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdSpriteHide(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  WithScriptSprite(ctx, argc, args, 2, [](Layer& l, Sprite& s) {
    l.Invalidate();
    s.drawable = 0;
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdSpriteMove(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  WithScriptSprite(ctx, argc, args, 4, [&](Layer& l, Sprite& s) {
    l.Invalidate();
    s.x = args[2].Int();
    s.y = args[3].Int();
    l.Invalidate();
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdSpriteDelete(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  WithScriptSprite(ctx, argc, args, 2, [](Layer& l, Sprite& s) {
    l.Invalidate();
    s.drawable = 0;
    l.RemoveSprite(&s);
    l.Invalidate();
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdSpriteIs(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  bool found = false;
  WithScriptSprite(ctx, argc, args, 2, [&](Layer&, Sprite&) { found = true; });
  return ScriptValue::Integer(found ? 1 : 0);
}

// Whether a sprite's once animation has reached its end cell: the last cell for the
// forward modes, cell 0 for the backward ones. Sprites in other modes have no end.
bool OnceAnimationDone(const Sprite& s) {
  int32_t length = s.CellCount();
  if (s.source && s.characterNumber >= 0 &&
      size_t(s.characterNumber) < s.source->characterLengths.size())
    length = s.source->characterLengths[size_t(s.characterNumber)];
  switch (s.playMode) {
    case 4:
    case 104:
      return s.cellIndex >= length - 1;
    case 5:
    case 105:
      return s.cellIndex <= 0;
    default:
      return true;
  }
}

// Polls every 10 ms, looking the sprite up afresh each time: ends when it is gone, when
// its once animation is done (at once for a sprite that plays no once animation), and on
// the requests that end every wait.
std::optional<ScriptValue> CmdSpriteMotionWait(ScriptContext& ctx, int32_t argc,
                                               const ScriptArg* args) {
  if (argc < 2) return std::nullopt;
  for (;;) {
    bool waiting = false;
    WithScriptSprite(ctx, argc, args, 2,
                     [&](Layer&, Sprite& s) { waiting = !OnceAnimationDone(s); });
    if (!waiting || StopRequested(ctx)) break;
    Sleep(10);
  }
  return std::nullopt;
}

const CommandBinding kSpriteCommands[] = {
    {"SpriteCreate", CmdSpriteCreate}, {"SpriteCreateHide", CmdSpriteCreateHide},
    {"SpriteShow", CmdSpriteShow},     {"SpriteHide", CmdSpriteHide},
    {"SpriteMove", CmdSpriteMove},     {"SpriteDelete", CmdSpriteDelete},
    {"SpriteIs", CmdSpriteIs},         {"SpriteMotionWait", CmdSpriteMotionWait},
};

}  // namespace

void BindSpriteCommands(CommandTable& table) { BindCommandList(table, kSpriteCommands); }

}  // namespace quox
