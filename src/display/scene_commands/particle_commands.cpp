/*
 * Parses the script arguments of the particle effects and hands them to the start and stop
 * functions of the display layer. The argument count picks the action: with no arguments the
 * effect stops, with enough of them it starts, and any count between does neither. Without a layer
 * list a command does nothing. The handlers return no value to the script, and BindSceneCommands
 * makes them reachable by entering the table of names.
 */
#include "display/scene_commands/particle_commands.h"

#include <algorithm>
#include <vector>

#include "display/scene/layer_manager.h"
#include "display/scene/layer_tick.h"
#include "display/scene/render_lock.h"

namespace quox {

namespace {

// Collects the trailing layer numbers. Arguments past kEffectSlotCount numbers are ignored, and
// the result is empty when the script names no layer.
std::vector<int32_t> LayerArguments(int32_t argc, const ScriptArg* args, int32_t from) {
  std::vector<int32_t> numbers;
  for (int32_t i = from; i < argc && int32_t(numbers.size()) < kEffectSlotCount; ++i)
    numbers.push_back(args[i].Int());
  return numbers;
}

// "SnowEffect" and "Snow": none, or file, interval, left, top, right, bottom, layer...
std::optional<ScriptValue> CmdSnowEffect(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  LayerManager* layers = ctx.layerList;
  if (!layers) return std::nullopt;
  layers->FreeWorkBuffers();
  if (argc == 0) {
    StopSnowEffect();
  } else if (argc >= 7) {
    // Arguments 2 to 5 are the area in the order left, top, right, bottom.
    const int32_t area[4] = {args[2].Int(), args[3].Int(), args[4].Int(), args[5].Int()};
    const std::vector<int32_t> numbers = LayerArguments(argc, args, 6);
    StartSnowEffect(*layers, args[0].CStr(), args[1].Int(), area, numbers.data(),
                    int32_t(numbers.size()));
  }
  return std::nullopt;
}

// "SakuraEffect": none, or file, interval, layer...
std::optional<ScriptValue> CmdSakuraEffect(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  LayerManager* layers = ctx.layerList;
  if (!layers) return std::nullopt;
  layers->FreeWorkBuffers();
  if (argc == 0) {
    StopSakuraEffect(*layers);
  } else if (argc >= 3) {
    const std::vector<int32_t> numbers = LayerArguments(argc, args, 2);
    StartSakuraEffect(*layers, args[0].CStr(), args[1].Int(), numbers.data(),
                      int32_t(numbers.size()));
  }
  return std::nullopt;
}

const CommandBinding kParticleCommands[] = {
    {"SnowEffect", CmdSnowEffect},
    {"Snow", CmdSnowEffect},
    {"SakuraEffect", CmdSakuraEffect},
};

}  // namespace

void BindSceneCommands(CommandTable& table) { BindCommandList(table, kParticleCommands); }

}  // namespace quox
