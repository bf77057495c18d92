// The rhythm minigame "GamePart_PlayMusic": notes of five colours fall along five slanted
// tracks towards a judge line while the music plays; the player presses Z, S, X, D or C
// when a note arrives (within 150 ms of its time), five characters react to each hit or
// miss, and a good or bad ending shows whether the hits reached the chart's border.
//
// The game runs on the engine thread in a private layer list that replaces the story's
// for its run; the story's layers are untouched and come back at the end. Drawing is
// left stopped afterwards: the script's next "Transition" shows the story again.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "player/minigame/music_chart.h"
#include "script/script_context.h"

namespace quox {

class classWindow;
struct Layer;
struct LayerManager;

// The private layer list for the scope of one game: made and installed in the game window
// and the context when constructed, the story's list given back on every path. Saving is
// off meanwhile (a save would write the private layers into the story's save), and
// transitions pace by the whole duration.
class MusicGameLayers {
 public:
  explicit MusicGameLayers(ScriptContext& ctx);
  ~MusicGameLayers();
  MusicGameLayers(const MusicGameLayers&) = delete;
  MusicGameLayers& operator=(const MusicGameLayers&) = delete;

  void Install();
  // Puts the story's list back in the window and the context and frees the private one.
  void Restore();
  void SaveSkipModes();
  void RestoreSkipModes();

  // Layer n of the private list, made when missing. The caller holds the RenderLock.
  Layer* GetLayer(int32_t n);
  // Redraws, then stops the drawing until the next transition.
  void HoldDrawingForTransition();
  void RunTransition(int32_t kind, int32_t ms);
  // Loads a picture into layer n, shown or hidden.
  void LoadLayerShown(int32_t n, const char* file);
  void LoadLayerHidden(int32_t n, const char* file);
  // Moves layer n to (x, y) over ms and waits for the move to end (or for a request).
  void MoveLayer(int32_t n, int32_t ms, int32_t x, int32_t y);

  ScriptContext& context() { return ctx_; }
  classWindow* window() { return window_; }

 private:
  ScriptContext& ctx_;
  classWindow* window_;
  bool installed_ = false;
  std::unique_ptr<LayerManager> private_;  // while not handed to the window
  LayerManager* list_ = nullptr;
  std::unique_ptr<LayerManager> savedWindowList_;
  LayerManager* savedContextList_ = nullptr;
  int32_t savedWaitType_ = 0;
  uint8_t savedSaveEnable_ = 0;
  uint8_t savedReadSkip_ = 0;
  uint8_t savedSkip_ = 0;
  bool skipModesSaved_ = false;
};

// Skip and read-skip off; the decide, window-erase, left and right presses acknowledged.
void ClearSkipModesAndInput(ScriptContext& ctx);

// One whole game: the chart, the border (-1: the chart's), the speed in ms per pixel (below
// 1: 1), the five character flags and the background (0: the chart's). The hit count.
int32_t PlayMusicGame(ScriptContext& ctx, const char* chart, int32_t border, int32_t speed,
                      const std::array<int32_t, kMusicTrackCount>& flags, int32_t background);
// The play from the click on the wait picture to the end of the music time; the hit count.
int32_t PlayMusicGameLoop(MusicGameLayers& layers, MusicGameData& game);

}  // namespace quox
