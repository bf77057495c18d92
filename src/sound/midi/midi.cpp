/*
 * Plays one piece of MIDI music at a time through the platform synth and remembers its name.
 * Playing, stopping, shutdown, a SoundFont change and the name query all take the same mutex, so
 * they cannot interleave across threads. A play request stops the old piece before it looks at the
 * new file, so a refused file leaves silence and an empty name.
 */
#include "sound/midi/midi.h"

#include <mutex>
#include <vector>

#include "platform/dev_log.h"
#include "platform/files.h"
#include "platform/media/midi.h"
#include "script/script_context.h"
#include "sound/commands/sound_commands.h"

namespace quox {

namespace {

struct MidiFrontEnd {
  std::mutex m;
  std::string name;  // the piece playing
};

MidiFrontEnd& FrontEnd() {
  static MidiFrontEnd f;
  return f;
}

// The caller holds f.m; std::mutex is not recursive, so locking it here again would deadlock.
void StopLocked(MidiFrontEnd& f) {
  MidiSynthStop();
  f.name.clear();
}

}  // namespace

bool PlayMidi(std::string_view file) {
  MidiFrontEnd& f = FrontEnd();
  std::lock_guard<std::mutex> lock(f.m);
  StopLocked(f);
  const std::string name(file);
  // Read from disk only, never from the archives.
  std::vector<uint8_t> bytes;
  if (!ReadDiskFile(file, bytes)) {
    LogRefusedFile("MIDI file", name, "not found");
    return false;
  }
  // The size test comes first, so a file under four bytes is refused without reading past its end.
  if (bytes.size() < 4 || bytes[0] != 'M' || bytes[1] != 'T' || bytes[2] != 'h' ||
      bytes[3] != 'd') {
    LogRefusedFile("MIDI file", name, "not a Standard MIDI File (no \"MThd\")");
    return false;
  }
  std::string reason;
  if (!MidiSynthPlay(bytes, &reason)) {
    LogRefusedFile("MIDI file", name, reason);
    return false;
  }
  // Set only once the synth has accepted the piece, so PlayingMidiName does not report a refused
  // one.
  f.name = name;
  return true;
}

void StopMidi() {
  MidiFrontEnd& f = FrontEnd();
  std::lock_guard<std::mutex> lock(f.m);
  StopLocked(f);
}

void ShutdownMidi() {
  MidiFrontEnd& f = FrontEnd();
  std::lock_guard<std::mutex> lock(f.m);
  StopLocked(f);
  MidiSynthShutdown();
}

void SetMidiSoundFont(const std::string& path) {
  MidiFrontEnd& f = FrontEnd();
  std::lock_guard<std::mutex> lock(f.m);
  StopLocked(f);
  SetMidiSoundFontPath(path);
}

std::string PlayingMidiName() {
  MidiFrontEnd& f = FrontEnd();
  std::lock_guard<std::mutex> lock(f.m);
  return f.name;
}

namespace {

std::optional<ScriptValue> CmdMidiPlay(ScriptContext&, int32_t argc, const ScriptArg* args) {
  // Without an argument the current piece plays on.
  if (argc >= 1) PlayMidi(args[0].Text());
  return std::nullopt;
}

std::optional<ScriptValue> CmdMidiStop(ScriptContext&, int32_t, const ScriptArg*) {
  StopMidi();
  return std::nullopt;
}

const CommandBinding kMidiCommands[] = {
    {"MIDIPlay", CmdMidiPlay},
    {"MIDIStop", CmdMidiStop},
};

}  // namespace

void BindMidiCommands(CommandTable& table) { BindCommandList(table, kMidiCommands); }

}  // namespace quox
