#include "sound/movie/movie_commands.h"

#include "display/scene/render_lock.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "script/script_context.h"
#include "sound/movie/movie.h"

namespace quox {

namespace {

// "MoviePlay": file. The frame thread stops composing while the movie covers the picture;
// afterwards the whole scene is drawn again. A script record that may not skip makes the
// movie one that a click or a key does not end.
std::optional<ScriptValue> CmdMoviePlay(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  classWindow* window = GetDisplayHost().window;
  if (!window) return std::nullopt;
  const ScriptRecord* record = ExecutingRecord(ctx);
  const bool skippable = record && record->skipMode != 0;
  window->drawingSuspended = 1;
  Movie().Play(*window, args[0].Text(), skippable);
  window->drawingSuspended = 0;
  {
    RenderLockGuard lock(RenderLock());
    if (window->layerManager) window->layerManager->InvalidateScreen();
  }
  window->RedrawLocked();
  return std::nullopt;
}

// "MovieVolumeSet", "MovieVolumeGet": [v].
std::optional<ScriptValue> CmdMovieVolume(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc == 1) Movie().volume = args[0].Int();
  return ScriptValue::Integer(Movie().volume.load());
}

const CommandBinding kMovieCommands[] = {
    {"MoviePlay", CmdMoviePlay},
    {"MovieVolumeSet", CmdMovieVolume},
    {"MovieVolumeGet", CmdMovieVolume},
};

}  // namespace

void BindMovieCommands(CommandTable& table) { BindCommandList(table, kMovieCommands); }

}  // namespace quox
