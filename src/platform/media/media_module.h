// The media module: the code that calls the movie decoder's and the MIDI synthesiser's
// libraries, built as a shared library of its own and loaded when first needed (or on a
// thread after the first frame), so that loading those libraries, their relocations and
// their constructors stay off the way from exec to the first frame. The program and the
// module meet through one table of plain functions; the module calls nothing of the
// program but the few functions of MediaHost.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace quox {

constexpr uint32_t kMediaModuleVersion = 1;
constexpr const char* kMediaModuleFileName = "quox-media.so";
// The one symbol the module exports: MediaModuleEntry.
constexpr const char* kMediaModuleEntryName = "QuoxMediaModuleTable";

// What the module calls back: the developer log's sound channel.
struct MediaHost {
  bool (*soundLogEnabled)();
  void (*soundLog)(const char* line);
};

struct MediaMovie;  // one open movie file (MovieDecoder's state)
struct MediaSynth;  // the synthesiser with its SoundFont and the piece it plays

// Reasons are written, NUL-terminated and cut to reasonSize, into reason.
struct MediaModuleTable {
  uint32_t version;

  // MovieDecoder's operations, one for one (see platform/media/movie.h).
  MediaMovie* (*movieOpen)(const char* path, bool wantAudio, char* reason, size_t reasonSize);
  void (*movieClose)(MediaMovie* m);
  int (*movieWidth)(const MediaMovie* m);
  int (*movieHeight)(const MediaMovie* m);
  bool (*movieHasAudio)(const MediaMovie* m);
  bool (*movieStep)(MediaMovie* m);
  bool (*movieFinished)(const MediaMovie* m);
  size_t (*movieQueuedPictures)(const MediaMovie* m);
  int64_t (*moviePictureMs)(const MediaMovie* m, size_t index);
  bool (*movieConvertNextPicture)(MediaMovie* m, uint32_t* out);
  void (*movieDropNextPicture)(MediaMovie* m);
  size_t (*movieQueuedAudioFrames)(const MediaMovie* m);
  size_t (*movieTakeAudio)(MediaMovie* m, int16_t* out, size_t frames);

  // A synthesiser at the mixer's rate with the SoundFont loaded; null when it cannot load.
  MediaSynth* (*synthOpen)(const char* soundFontPath, char* reason, size_t reasonSize);
  void (*synthClose)(MediaSynth* s);
  // Plays the Standard MIDI File bytes from their start, repeating without end (the bytes
  // are copied). False when the player refuses them.
  bool (*synthPlay)(MediaSynth* s, const uint8_t* smf, size_t size);
  // Drops the piece and cuts every channel's sounds.
  void (*synthStopPiece)(MediaSynth* s);
  // Renders frames of interleaved 16-bit stereo (the audio thread).
  void (*synthRender)(MediaSynth* s, int16_t* out, uint32_t frames);
};

using MediaModuleEntry = const MediaModuleTable* (*)(const MediaHost* host);

// Loads the module file at path and checks its table; null, with the reason (the loader's
// message for a missing module or library).
const MediaModuleTable* LoadMediaModuleFile(const std::string& path, std::string* reason);

// Starts loading the program's module on a thread of its own; returns at once.
void StartMediaModuleLoad();
// Says that a StartMediaModuleLoad is on its way (queued behind the first frame's present):
// until it comes, at most kMediaModuleStartWaitMs, MediaModule waits for it instead of
// loading beside that present.
void ExpectMediaModuleLoad();
constexpr int kMediaModuleStartWaitMs = 500;
// The program's module, found beside the program (FindProgramPart): loaded by the
// first call, or waited for when StartMediaModuleLoad began it. Null, with the reason, when
// it or a library it needs is missing; that answer stays.
const MediaModuleTable* MediaModule(std::string* reason);

}  // namespace quox
