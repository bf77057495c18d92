// The layer commands of scripts: the load family, showing, hiding, moving, deleting and
// swapping layers, the composition snapshot, filter layers, copies between layers, the
// text rectangle, the position queries and the baked colour effects.
#include "display/scene_commands/graphic_commands.h"

#include <algorithm>

#include "core/system_data.h"
#include "display/command_support.h"
#include "display/image/blitter.h"
#include "display/scene/compose.h"
#include "display/scene/render_lock.h"

namespace quox {

namespace {

// ---- the load family ----

enum class LoadBlend { AsLoaded, Additive, Subtractive };

// One entry per load command: the six wrappers below differ only in these three values, and
// LoadFamily does the rest.
struct LoadForm {
  LoadBlend blend;
  bool shown;
  // Which argument counts only store the names while no-draw skip is on: 0 never, 1 every
  // form, 2 the 2-argument form.
  int namesOnlyUnderSkip;
};

// For the value 2, only a call with a number and a file name is put off. GraphicLoadSUB with an
// alpha name or a position still loads its picture while the skip is on.
bool NamesOnly(const LoadForm& form, int32_t argc) {
  return form.namesOnlyUnderSkip == 1 || (form.namesOnlyUnderSkip == 2 && argc == 2);
}

// The argument count selects the form: (number), (number, file), (number, file, alpha), (number,
// file, x, y) or (number, file, alpha, x, y). With one argument, or more than five, no picture is
// loaded, but the layer is still found or created, its colour effects are cleared and its
// visibility is set.
std::optional<ScriptValue> LoadFamily(ScriptContext& ctx, int32_t argc, const ScriptArg* args,
                                      const LoadForm& form) {
  LayerManager* layers = ctx.layerList;
  if (!layers || argc < 1) return std::nullopt;
  SystemData& sd = CommandSettings(ctx);
  const int32_t number = args[0].Int();
  {
    // One lock spans everything from the lookup to the final visibility, so other code that takes
    // the RenderLock never meets a layer with a new picture but an old position or blend type.
    RenderLockGuard lock(RenderLock());
    Layer* l = layers->FindLayer(number);
    if (l) {
      // A reused layer loses the colour effects of its earlier picture; they must be set again
      // after each load.
      l->addColour = 0;
      l->subtractColour = 0;
      l->sepia = l->monochrome = l->negative = 0;
    } else {
      l = layers->CreateLayer(number);
    }
    // The plain hidden form hides before loading, so the old picture goes at once.
    if (form.blend == LoadBlend::AsLoaded && !form.shown) l->SetVisible(0);

    if (argc >= 2 && argc <= 5) {
      const char* file = args[1].CStr();
      // With four arguments args[2] is the x position, so only the 3- and 5-argument forms have an
      // alpha name. An argument there that is not a string gives neither an alpha image nor a
      // colour key.
      const ScriptArg* alpha = (argc == 3 || argc == 5) ? &args[2] : nullptr;
      // An alpha name given as "" asks for a colour-keyed picture, without an alpha image.
      const bool colourKey = alpha && alpha->IsString() && alpha->Text().empty();
      const char* alphaName = alpha && alpha->IsString() && !colourKey ? alpha->CStr() : nullptr;
      int32_t blendType = 0;
      if (form.blend == LoadBlend::Additive) blendType = kGraphicAdditive;
      if (form.blend == LoadBlend::Subtractive) blendType = kGraphicSubtractive;
      // While the skip is on, only the names and the wanted type are stored. The type goes into
      // deferredType because there is no loaded image yet whose type could be changed.
      if (sd.SkipNoDraw.load() && NamesOnly(form, argc)) {
        l->SetGraphicNames(file, alphaName);
        l->deferredType = colourKey ? kGraphicColourKey : blendType;
      } else {
        l->LoadGraphic(file, alphaName);
        // The additive or subtractive type replaces only the alpha type, so a picture loaded as
        // some other type keeps it. The colour key comes second and without a condition, so it
        // wins over the blend, as it does in the deferred branch.
        if (blendType != 0 && l->image.type == kGraphicAlpha) l->image.type = blendType;
        if (colourKey) l->image.type = kGraphicColourKey;
      }
      // The position is always the last two arguments: args[2] and args[3] of four, args[3] and
      // args[4] of five. Shorter forms set no position here.
      if (argc >= 4) l->SetPosition(args[argc - 2].Int(), args[argc - 1].Int());
    }
    l->SetVisible(form.shown ? 1 : 0);
    // Layers whose number is in this settings list get the flag on every load. It is only ever set
    // here, so a number outside the list leaves the flag as it was.
    const auto& list = sd.SpriteWithoutGraphicAttribute;
    if (std::find(list.begin(), list.end(), number) != list.end())
      l->spritesIgnoreTransmittance = 1;
  }
  RedrawAfterChange(ctx);
  return std::nullopt;
}

// The third value of the form is namesOnlyUnderSkip; 1 lets every argument form of this command be
// put off.
std::optional<ScriptValue> CmdGraphicLoad(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return LoadFamily(c, n, a, {LoadBlend::AsLoaded, true, 1});
}
std::optional<ScriptValue> CmdGraphicLoadAdd(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return LoadFamily(c, n, a, {LoadBlend::Additive, true, 0});
}
std::optional<ScriptValue> CmdGraphicLoadSub(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return LoadFamily(c, n, a, {LoadBlend::Subtractive, true, 2});
}
std::optional<ScriptValue> CmdGraphicLoadHide(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return LoadFamily(c, n, a, {LoadBlend::AsLoaded, false, 1});
}
std::optional<ScriptValue> CmdGraphicLoadHideAdd(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return LoadFamily(c, n, a, {LoadBlend::Additive, false, 0});
}
std::optional<ScriptValue> CmdGraphicLoadHideSub(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return LoadFamily(c, n, a, {LoadBlend::Subtractive, false, 0});
}

// ---- placing and showing ----

std::optional<ScriptValue> CmdGraphicMove(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  // Arguments after the third are ignored, and a missing layer ends the command without waiting
  // for a frame.
  if (argc < 3) return std::nullopt;
  Layer* l = CommandLayer(ctx, args[0].Int());
  if (!l) return std::nullopt;
  l->SetPosition(args[1].Int(), args[2].Int());
  WaitForFrameUnlessQuarterMode(ctx);
  return std::nullopt;
}

// Shared by GraphicShow and GraphicHide. Unlike the load family it creates nothing: a number
// without a layer is ignored and causes no redraw.
std::optional<ScriptValue> SetShown(ScriptContext& ctx, int32_t argc, const ScriptArg* args,
                                    uint8_t on) {
  if (argc < 1) return std::nullopt;
  Layer* l = CommandLayer(ctx, args[0].Int());
  if (!l) return std::nullopt;
  l->SetVisible(on);
  RedrawAfterChange(ctx);
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicShow(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return SetShown(c, n, a, 1);
}
std::optional<ScriptValue> CmdGraphicHide(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return SetShown(c, n, a, 0);
}

// Works as query and setter: one argument only reads, a second one first shows (non-zero) or hides
// (0) the layer. The result is the state after that change, 1 or 0, while -1 means that no number
// was given or no such layer exists.
std::optional<ScriptValue> CmdGraphicVisible(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  if (argc < 1) return ScriptValue::Integer(-1);
  Layer* l = CommandLayer(ctx, args[0].Int());
  if (!l) return ScriptValue::Integer(-1);
  if (argc >= 2) {
    l->SetVisible(args[1].Int() != 0 ? 1 : 0);
    RedrawAfterChange(ctx);
  }
  return ScriptValue::Integer(l->visible ? 1 : 0);
}

std::optional<ScriptValue> CmdGraphicDelete(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  if (argc < 1 || !ctx.layerList) return std::nullopt;
  const int32_t number = args[0].Int();
  // The lock is held from the lookup to the deletion, so the layer found is still the one being
  // hidden and deleted.
  RenderLockGuard lock(RenderLock());
  Layer* l = ctx.layerList->FindLayer(number);
  if (!l) return std::nullopt;
  // The hide and the redraw must come before DeleteLayer, while the layer still exists to be
  // hidden.
  l->SetVisible(0);
  RedrawAfterChange(ctx);
  ctx.layerList->DeleteLayer(number);
  return std::nullopt;
}

// Exchanges the places of two different layers in the list; first and last follow.
void SwapPlaces(LayerManager& m, Layer* a, Layer* b) {
  // Neighbours are brought into the one order a, b, so the block below has to handle a single
  // case.
  if (b->next == a) std::swap(a, b);
  // Neighbours need their own relinking. The general exchange below would copy b->previous, which
  // is a itself, into a->previous and leave a linked to itself.
  if (a->next == b) {
    // p a b n -> p b a n
    Layer* p = a->previous;
    Layer* n = b->next;
    b->previous = p;
    b->next = a;
    a->previous = b;
    a->next = n;
    (p ? p->next : m.first) = b;
    (n ? n->previous : m.last) = a;
    return;
  }
  // All four links are read before any is written, since each write destroys a value the other
  // layer still needs. A null neighbour means the end of the list, where first or last is updated
  // instead.
  Layer* ap = a->previous;
  Layer* an = a->next;
  Layer* bp = b->previous;
  Layer* bn = b->next;
  a->previous = bp;
  a->next = bn;
  b->previous = ap;
  b->next = an;
  (ap ? ap->next : m.first) = b;
  (an ? an->previous : m.last) = b;
  (bp ? bp->next : m.first) = a;
  (bn ? bn->previous : m.last) = a;
}

// Swaps both the places and the numbers, so the sequence of numbers along the list stays the same
// and only the layers behind them change. With A as 3 and B as 7, the list 3(A) 5 7(B) becomes
// 3(B) 5 7(A).
std::optional<ScriptValue> CmdGraphicSwap(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  LayerManager* layers = ctx.layerList;
  if (argc < 2 || !layers) return std::nullopt;
  const int32_t na = args[0].Int(), nb = args[1].Int();
  {
    RenderLockGuard lock(RenderLock());
    Layer* a = layers->FindLayer(na);
    Layer* b = layers->FindLayer(nb);
    // With both layers missing there is nothing to move, and the command ends without a redraw.
    // From here on at most one of the two has to be created.
    if (!a && !b) return std::nullopt;
    // A missing one stands in for the moment, so the other moves to its number.
    Layer* standIn = nullptr;
    if (!a) a = standIn = layers->CreateLayer(na);
    if (!b) b = standIn = layers->CreateLayer(nb);
    // Equal numbers find the same layer twice; it is then only invalidated.
    if (a != b) {
      SwapPlaces(*layers, a, b);
      std::swap(a->number, b->number);
    }
    a->Invalidate();
    b->Invalidate();
    if (standIn) layers->DeleteLayer(standIn->number);
  }
  RedrawAfterChange(ctx);
  return std::nullopt;
}

// ---- snapshot, refresh, filter layers ----

std::optional<ScriptValue> CmdGraphicCache(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  if (argc < 1 || !ctx.layerList) return std::nullopt;
  const SystemData& sd = CommandSettings(ctx);
  // The snapshot is made at the window size held in the settings, not at the size of any layer.
  ctx.layerList->CreateSnapshot(args[0].Int(), sd.WindowSize[0], sd.WindowSize[1]);
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicCacheDelete(ScriptContext& ctx, int32_t, const ScriptArg*) {
  if (ctx.layerList) ctx.layerList->DropSnapshot();
  return std::nullopt;
}

// Has text sprites refreshed before the redraw, so that the redraw already shows them in their new
// form.
std::optional<ScriptValue> CmdGraphicRefresh(ScriptContext& ctx, int32_t, const ScriptArg*) {
  if (!ctx.layerList) return std::nullopt;
  ctx.layerList->RefreshTextSprites();
  RedrawAfterChange(ctx);
  return std::nullopt;
}

// Puts a filter layer in the place of whatever layer had this number. The filter is an ordinary
// layer whose image type names the effect.
std::optional<ScriptValue> CmdGraphicFilter(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  LayerManager* layers = ctx.layerList;
  if (argc != 2 || !layers) return std::nullopt;
  const int32_t number = args[0].Int(), kind = args[1].Int();
  {
    RenderLockGuard lock(RenderLock());
    if (Layer* old = layers->FindLayer(number)) {
      // The old layer's area has to be marked before the deletion, because afterwards its
      // rectangle is no longer known.
      old->Invalidate();
      layers->DeleteLayer(number);
    }
    // With a second layer of that number the filter is not made.
    if (!layers->FindLayer(number)) {
      Layer* l = layers->CreateLayer(number);
      // Kinds 1 to 4 map to four consecutive type values from kFilterSepia: kind 1 gives
      // kFilterSepia, kind 4 gives kFilterSepia + 3. Any other kind still makes a visible layer
      // but leaves its type as created.
      if (kind >= 1 && kind <= 4) l->image.type = kFilterSepia - 1 + kind;
      l->visible = 1;
      l->Invalidate();
    }
  }
  // The wait stands outside the locked block, so a frame that needs the RenderLock can be made
  // meanwhile.
  WaitForFrame();
  return std::nullopt;
}

// ---- copies between layers ----

// Blits the source rectangle of src's picture into dst's at (x, y) and adds the written
// rectangle, at the destination layer's place on screen, to the dirty rectangle.
void CopyBetweenLayers(ScriptContext& ctx, int32_t dstNumber, int32_t x, int32_t y,
                       int32_t srcNumber, const Rect& source) {
  LayerManager* layers = ctx.layerList;
  if (!layers) return;
  RenderLockGuard lock(RenderLock());
  Layer* dst = layers->FindLayer(dstNumber);
  Layer* src = layers->FindLayer(srcNumber);
  if (dst && src)
    BlitGraphic(dst->image, x, y, src->image, source.left, source.top, source.right, source.bottom,
                0);
  // The sums are made in 64 bits, since a script's coordinates plus the layer position can pass
  // the int range. For a destination layer at (100, 50), a copy to (10, 20) of the source 0, 0,
  // 64, 32 marks 110, 70, 174, 102. Without a destination layer the rectangle is taken at (x, y)
  // itself.
  int64_t left = x, top = y;
  if (dst) left += TruncToInt(dst->x), top += TruncToInt(dst->y);
  layers->AddDirtyRect(RectFrom64(left, top, left + int64_t(source.right) - source.left,
                                  top + int64_t(source.bottom) - source.top));
}

// The last four arguments are the edges of the source rectangle: left, top, right, bottom.
std::optional<ScriptValue> CmdGraphicCopy(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc != 8) return std::nullopt;
  CopyBetweenLayers(ctx, args[0].Int(), args[1].Int(), args[2].Int(), args[3].Int(),
                    Rect{args[4].Int(), args[5].Int(), args[6].Int(), args[7].Int()});
  WaitForFrameUnlessQuarterMode(ctx);
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicCopy2(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  if (argc != 8) return std::nullopt;
  // Here the last four arguments are left, top, width and height, turned into edges: 16, 0, 32, 32
  // becomes 16, 0, 48, 32. The 64-bit sums keep left plus width from overflowing.
  const int64_t sx = args[4].Int(), sy = args[5].Int();
  CopyBetweenLayers(ctx, args[0].Int(), args[1].Int(), args[2].Int(), args[3].Int(),
                    RectFrom64(sx, sy, sx + args[6].Int(), sy + args[7].Int()));
  WaitForFrameUnlessQuarterMode(ctx);
  return std::nullopt;
}

// ---- text rectangle and text waits ----

std::optional<ScriptValue> CmdGraphicTextRect(ScriptContext& ctx, int32_t argc,
                                              const ScriptArg* args) {
  if (argc < 5) return std::nullopt;
  Layer* l = CommandLayer(ctx, args[0].Int());
  if (!l) return std::nullopt;
  RenderLockGuard lock(RenderLock());
  for (int i = 0; i < 4; ++i) l->textRect[i] = args[1 + i].Int();
  // The text cursor belongs to the old rectangle, so it is reset under the same lock that stores
  // the new one.
  l->ResetTextCursor();
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicTextNoWait(ScriptContext& ctx, int32_t argc,
                                                const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  Layer* l = CommandLayer(ctx, args[0].Int());
  if (!l) return std::nullopt;
  // A lone layer number switches the flag on; a second argument sets it explicitly, with 0
  // switching it off.
  l->textNoWait = argc == 1 ? 1 : (args[1].Int() != 0 ? 1 : 0);
  return std::nullopt;
}

// ---- queries ----

std::optional<ScriptValue> Position(ScriptContext& ctx, int32_t argc, const ScriptArg* args,
                                    bool vertical) {
  // A wrong argument count or a missing layer gives None instead of a number, because 0 and
  // negative values are valid positions.
  if (argc != 1) return ScriptValue::None();
  Layer* l = CommandLayer(ctx, args[0].Int());
  if (!l) return ScriptValue::None();
  RenderLockGuard lock(RenderLock());
  // A layer in motion can stand between pixels; scripts get the position as a whole number.
  return ScriptValue::Integer(TruncToInt(vertical ? l->y : l->x));
}

std::optional<ScriptValue> CmdGraphicPositionX(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return Position(c, n, a, false);
}
std::optional<ScriptValue> CmdGraphicPositionY(ScriptContext& c, int32_t n, const ScriptArg* a) {
  return Position(c, n, a, true);
}

// ---- baked colour effects ----

template <bool (Layer::*Setter)(uint32_t)>
std::optional<ScriptValue> SetColour(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc != 2) return std::nullopt;
  // The setter is a template argument, so each instantiation is a plain function that fits the
  // command table. The script's signed integer is reinterpreted as 32 unsigned bits, so -1 arrives
  // as 0xFFFFFFFF.
  if (Layer* l = CommandLayer(ctx, args[0].Int())) (l->*Setter)(uint32_t(args[1].Int()));
  return std::nullopt;
}

template <bool (Layer::*Setter)(uint8_t)>
std::optional<ScriptValue> SetEffect(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc != 2) return std::nullopt;
  // The value is reduced to 0 or 1 before it becomes a uint8_t; a direct conversion would turn 256
  // into 0 and switch the effect off.
  if (Layer* l = CommandLayer(ctx, args[0].Int())) (l->*Setter)(args[1].Int() != 0 ? 1 : 0);
  return std::nullopt;
}

// The strings are the names scripts call, so changing one breaks the scripts that use it. A new
// command needs an entry here to be reachable.
const CommandBinding kGraphicCommands[] = {
    {"GraphicLoad", CmdGraphicLoad},
    {"GraphicLoadADD", CmdGraphicLoadAdd},
    {"GraphicLoadSUB", CmdGraphicLoadSub},
    {"GraphicLoadHide", CmdGraphicLoadHide},
    {"GraphicLoadHideADD", CmdGraphicLoadHideAdd},
    {"GraphicLoadHideSUB", CmdGraphicLoadHideSub},
    {"GraphicMove", CmdGraphicMove},
    {"GraphicShow", CmdGraphicShow},
    {"GraphicHide", CmdGraphicHide},
    {"GraphicVisible", CmdGraphicVisible},
    {"GraphicDelete", CmdGraphicDelete},
    {"GraphicSwap", CmdGraphicSwap},
    {"GraphicCache", CmdGraphicCache},
    {"GraphicCacheDelete", CmdGraphicCacheDelete},
    {"GraphicRefresh", CmdGraphicRefresh},
    {"GraphicFilter", CmdGraphicFilter},
    {"GraphicCopy", CmdGraphicCopy},
    {"GraphicCopy2", CmdGraphicCopy2},
    {"GraphicTextRect", CmdGraphicTextRect},
    {"GraphicTextNoWait", CmdGraphicTextNoWait},
    {"GraphicPositionX", CmdGraphicPositionX},
    {"GraphicPositionY", CmdGraphicPositionY},
    {"GraphicAddColor", SetColour<&Layer::SetAddColor>},
    {"GraphicSubColor", SetColour<&Layer::SetSubColor>},
    {"GraphicSepia", SetEffect<&Layer::SetSepia>},
    {"GraphicMonochrome", SetEffect<&Layer::SetMonochrome>},
    {"GraphicNegaposi", SetEffect<&Layer::SetNegaposi>},
};

}  // namespace

void BindGraphicCommands(CommandTable& table) { BindCommandList(table, kGraphicCommands); }

}  // namespace quox
