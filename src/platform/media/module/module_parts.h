// Inside the media module: the operations its table points at, and the way back to the
// program's developer log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/media/media_module.h"

namespace quox {
namespace media_module {

// The program's callbacks, set once when the program takes the table.
void SetHost(const MediaHost* host);
bool SoundLogEnabled();
void SoundLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CopyReason(const std::string& why, char* reason, size_t reasonSize);

MediaMovie* MovieOpen(const char* path, bool wantAudio, char* reason, size_t reasonSize);
void MovieClose(MediaMovie* m);
int MovieWidth(const MediaMovie* m);
int MovieHeight(const MediaMovie* m);
bool MovieHasAudio(const MediaMovie* m);
bool MovieStep(MediaMovie* m);
bool MovieFinished(const MediaMovie* m);
size_t MovieQueuedPictures(const MediaMovie* m);
int64_t MoviePictureMs(const MediaMovie* m, size_t index);
bool MovieConvertNextPicture(MediaMovie* m, uint32_t* out);
void MovieDropNextPicture(MediaMovie* m);
size_t MovieQueuedAudioFrames(const MediaMovie* m);
size_t MovieTakeAudio(MediaMovie* m, int16_t* out, size_t frames);

MediaSynth* SynthOpen(const char* soundFontPath, char* reason, size_t reasonSize);
void SynthClose(MediaSynth* s);
bool SynthPlay(MediaSynth* s, const uint8_t* smf, size_t size);
void SynthStopPiece(MediaSynth* s);
void SynthRender(MediaSynth* s, int16_t* out, uint32_t frames);

}  // namespace media_module
}  // namespace quox
