/*
 * Carries the settings, global script variables and fonts across runs in one binary file.
 * ParseSystemFile and BuildSystemFile translate between bytes and memory without touching the
 * disk, and the SystemData methods around them do the disk work with retries and error boxes. Two
 * flags steer saving: a save writes nothing until a load has run, and nothing after a load that
 * gave up on an existing file. Load, save and the write test hold one lock from start to end, so
 * their boxes and disk steps do not interleave.
 */
#include "core/system_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"

namespace quox {

namespace {

// Ten tries have nine pauses of 100 ms between them, so a file that is briefly held elsewhere gets
// about 0.9 seconds before the player is asked.
constexpr int kOpenAttempts = 10;
constexpr uint32_t kRetryDelayMs = 100;
constexpr char kFileAccessErrorTitle[] = "File Access Error";

// Set on every way out of LoadSystemFile, a missing file included. The unreadable flag below is
// set when a load gives up, and the next load clears it first.
std::atomic<uint8_t> g_systemFileLoaded{0};
std::atomic<uint8_t> g_systemFileUnreadable{0};

// std::_Exit runs no destructors and no atexit handlers, so no shutdown code gets a chance to
// save.
void DefaultAbort(int exitCode) { std::_Exit(exitCode); }
std::atomic<SystemFileAbortHook> g_abortHook{DefaultAbort};

std::mutex g_readerLock;
SystemFileReader g_reader;

// The reader is copied under the lock and called after its release, so a slow read does not block
// SetSystemFileReader, and a reader may itself replace the hook without a deadlock.
bool ReadSystemFileBytes(const std::string& path, std::vector<uint8_t>& out) {
  SystemFileReader reader;
  {
    std::lock_guard<std::mutex> guard(g_readerLock);
    reader = g_reader;
  }
  if (reader) return reader(path, out);
  return ReadDiskFile(path, out);
}

// "filename:%s\nerrorcode:%x\n\nerrorcomment:%s\n" for the path and an error code.
std::string FileAccessErrorText(const std::string& path, uint32_t code) {
  std::string comment = SystemErrorText(code);
  const char* format = "filename:%s\nerrorcode:%x\n\nerrorcomment:%s\n";
  // The first call only measures the text. The buffer has one byte more for the terminating zero,
  // which the returned string leaves out.
  int n = std::snprintf(nullptr, 0, format, path.c_str(), code, comment.c_str());
  if (n <= 0) return std::string();
  std::vector<char> buffer(size_t(n) + 1);
  std::snprintf(buffer.data(), buffer.size(), format, path.c_str(), code, comment.c_str());
  return std::string(buffer.data(), size_t(n));
}

// Runs a write attempt up to ten times 100 ms apart; then, unless giveUpAtOnce, asks
// Retry or Cancel about the named file. With giveUpAtOnce the first failure ends it.
template <typename Attempt>
bool WriteWithRetries(const std::string& shownPath, bool giveUpAtOnce, Attempt attempt) {
  // Each Retry starts a new round of ten attempts; any other answer returns false.
  for (;;) {
    for (int i = 0; i < kOpenAttempts; ++i) {
      if (i > 0) Sleep(kRetryDelayMs);
      if (attempt()) return true;
      if (giveUpAtOnce) return false;
    }
    // Fetched straight after the last failed attempt, before building the text or showing the box
    // can change the last error.
    uint32_t code = GetLastErrorCode();
    int answer = MessageBox(nullptr, FileAccessErrorText(shownPath, code), kFileAccessErrorTitle,
                            MB_ICONEXCLAMATION | MB_RETRYCANCEL);
    if (answer != IDRETRY) return false;
  }
}

// The text of a stored string: its bytes up to the first zero byte.
std::string TextAt(std::span<const uint8_t> bytes) {
  // Without a zero byte the search ends at the end of the span and the whole block becomes the
  // text.
  auto zero = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  return std::string(bytes.begin(), zero);
}

// A text as the file stores it: its bytes up to a zero byte.
std::string_view CText(const std::string& s) {
  // A std::string can hold zero bytes inside: "ab", a zero and "cd" is stored as "ab". The view
  // points into s, so it is valid only while s lives unchanged.
  return std::string_view(s.c_str(), std::strlen(s.c_str()));
}

// The size alone tells the two forms apart: exactly 600 bytes are ten bare 60-byte descriptions,
// while the current form starts with a 4-byte record size. In both, a height of 0 marks an empty
// slot and the font already in the table stays.
void ParseFontBlock(const ByteReader& file, uint32_t offset, uint32_t size,
                    FontRecordTable& fonts) {
  auto block = file.At(offset, size);
  if (!block) return;
  ByteReader reader(*block);
  if (size == kOldFontBlockSize) {
    for (int i = 0; i < kOldFontCount; ++i) {
      LogFontA font;
      if (!ReadLogFont(reader, font)) break;
      // The old form has no cell sizes, so just the description is replaced and the slot keeps its
      // cell width and height.
      if (font.height != 0) fonts[i].font = font;
    }
    return;
  }
  uint32_t recordSize = reader.U32();
  if (!reader.ok() || recordSize < kSystemFontRecordMinSize) return;
  for (int i = 0; i < kFontSlotCount; ++i) {
    // The stride comes from the file, so longer records are accepted and their extra bytes
    // skipped. With a stride of 76, record 2 starts at 4 + 2 * 76 = 156. The 64-bit product cannot
    // wrap for a large stored size.
    uint64_t start = 4 + uint64_t(i) * recordSize;
    auto record = reader.At(start, recordSize);
    if (!record) break;
    ByteReader r(*record);
    FontRecord rec;
    ReadLogFont(r, rec.font);
    rec.cellWidth = r.I32();
    rec.cellHeight = r.I32();
    if (rec.font.height != 0) fonts[i] = rec;
  }
}

}  // namespace

// The lock must be re-entrant: TestSystemFileWritable holds it while it calls SaveSystemFile,
// which takes it again on the same thread.
CriticalSection& SystemFileLock() {
  static CriticalSection lock;
  return lock;
}

bool IsSystemFileLoaded() { return g_systemFileLoaded.load() != 0; }
bool IsSystemFileUnreadable() { return g_systemFileUnreadable.load() != 0; }
// Resets the two flags only; an installed reader or abort hook stays in place.
void ResetSystemFileState() {
  g_systemFileLoaded = 0;
  g_systemFileUnreadable = 0;
}

// A null hook becomes DefaultAbort, so g_abortHook never holds null and LoadSystemFile can call it
// without a check.
SystemFileAbortHook SetSystemFileAbortHook(SystemFileAbortHook hook) {
  return g_abortHook.exchange(hook ? hook : DefaultAbort);
}

// The returned reader is empty when the disk reader was in use; passing it back restores that
// state.
SystemFileReader SetSystemFileReader(SystemFileReader reader) {
  std::lock_guard<std::mutex> guard(g_readerLock);
  SystemFileReader previous = std::move(g_reader);
  g_reader = std::move(reader);
  return previous;
}

// Block offsets count from the start of the file. The plain header fields are assigned in every
// case, so with a stored size of 100 VerticalSync and the sizes after it become 0. The strings,
// fonts and name keep their present values when their block is absent or out of range.
void ParseSystemFile(std::span<const uint8_t> bytes, SystemData& d, FontRecordTable& fonts) {
  ByteReader file(bytes);
  // The header: min(stored size, 124) bytes into a zero-filled 124-byte header.
  uint8_t header[kSystemFileHeaderSize] = {};
  // The stored size occupies bytes 16 to 19, hence the test for 20 bytes. Shorter input counts as
  // size 0 and leaves the whole header zero.
  uint32_t storedSize = bytes.size() >= 20 ? LoadU32LE(bytes.data() + 16) : 0;
  size_t take = std::min<size_t>({storedSize, kSystemFileHeaderSize, bytes.size()});
  if (take) std::memcpy(header, bytes.data(), take);
  auto u32 = [&](size_t at) { return LoadU32LE(header + at); };
  auto i32 = [&](size_t at) { return LoadI32LE(header + at); };
  auto flag = [&](size_t at) -> uint8_t { return u32(at) != 0 ? 1 : 0; };

  // GlobalFlag: cleared, then up to 40000 bytes of the block.
  d.GlobalFlag.fill(0);
  if (auto block = file.At(u32(24), u32(28))) {
    size_t n = std::min<size_t>(block->size(), kGlobalFlagBlockSize);
    if constexpr (std::endian::native == std::endian::little) {
      // The flags' own bytes are the stored form; a short block leaves the rest 0.
      if (n) std::memcpy(d.GlobalFlag.data(), block->data(), n);
    } else {
      uint8_t raw[kGlobalFlagBlockSize] = {};
      if (n) std::memcpy(raw, block->data(), n);
      for (int i = 0; i < kGlobalFlagCount; ++i) d.GlobalFlag[i] = LoadI32LE(raw + i * 4);
    }
  }

  // GlobalString: only with a table offset and size.
  uint32_t tableOffset = u32(80), tableSize = u32(84);
  // Unlike the flags, the strings are not cleared beforehand, so without a usable table they keep
  // what they had.
  if (tableOffset >= 1 && tableSize >= 1) {
    if (auto table = file.At(tableOffset, tableSize)) {
      // Every string is set from its entry or cleared, in one pass; most entries are empty.
      size_t count = std::min<size_t>(tableSize / 8, kGlobalStringCount);
      for (size_t i = 0; i < size_t(kGlobalStringCount); ++i) {
        std::string& text = d.GlobalString[i];
        const uint8_t* entry = table->data() + i * 8;
        uint64_t both = 0;
        // Past the end of a short table the value stays 0 and the string is cleared: a table of 80
        // bytes has 10 entries, so strings 10 to 9999 become empty. Testing both halves for zero
        // at once does not depend on byte order.
        if (i < count) std::memcpy(&both, entry, 8);
        if (both == 0) {
          text.clear();
          continue;
        }
        uint32_t offset = LoadU32LE(entry);
        uint32_t length = LoadU32LE(entry + 4);
        // Offset 0 lies in the header and cannot be a string body, so such an entry clears the
        // string, as does a range outside the file.
        auto body = offset != 0 && length != 0 ? file.At(offset, length) : std::nullopt;
        if (body)
          text = TextAt(*body);
        else
          text.clear();
      }
    }
  }

  if (u32(36) > 0) ParseFontBlock(file, u32(32), u32(36), fonts);

  d.FullScreen = flag(40);
  d.TextSpeed = i32(44);
  // -1 to 2 are the effect qualities; another stored value is read as full quality.
  const int32_t mode = i32(48);
  d.TransitionMode = mode >= -1 && mode <= 2 ? mode : 2;
  d.KeptValue1 = i32(52);
  d.KeptValue2 = i32(56);
  d.SelectionByte1 = flag(60);
  d.SelectionByte2 = flag(64);
  uint32_t nameLength = u32(72);
  // BuildSystemFile counts the terminating zero, so an empty name has length 1 and is restored as
  // empty, while length 0 leaves the current name.
  if (nameLength > 0) {
    if (auto name = file.At(u32(68), nameLength)) d.ProtagonistName = TextAt(*name);
  }
  d.DefaultKeyinSoundStop = flag(76);
  // PlayTimeStart is not touched, so the time since that stamp is added to these loaded seconds at
  // the next save.
  d.PlayTime = i32(88);
  d.KeptValue3 = i32(92);
  d.DisplayOption1 = flag(96);
  d.VerticalSync = flag(100);
  d.ChosenFullScreenWidth = i32(104);
  d.ChosenFullScreenHeight = i32(108);
  d.FullScreenSizeMode = i32(112);
  d.KeptClientWidth = i32(116);
  d.KeptClientHeight = i32(120);
}

// The header is written as zeros first and patched at the end, because the block offsets are known
// only once the bodies of varying length are in place.
std::vector<uint8_t> BuildSystemFile(const SystemData& d, const FontRecordTable& fonts,
                                     uint32_t now) {
  ByteWriter w;
  // The fixed blocks in one allocation (the strings and the name may add to it).
  w.Reserve(kSystemFileHeaderSize + kGlobalFlagBlockSize + kGlobalStringTableSize + 4 +
            kFontSlotCount * kSystemFontRecordSize + 1);
  w.Zeros(kSystemFileHeaderSize);
  w.PatchU32(16, kSystemFileHeaderSize);

  // The two large tables are laid out in one buffer each and written in one piece.
  uint32_t flagOffset = uint32_t(w.size());
  if constexpr (std::endian::native == std::endian::little) {
    w.Bytes(d.GlobalFlag.data(), kGlobalFlagBlockSize);
  } else {
    std::vector<uint8_t> flags(kGlobalFlagBlockSize);
    for (int i = 0; i < kGlobalFlagCount; ++i)
      StoreU32LE(&flags[size_t(i) * 4], uint32_t(d.GlobalFlag[i]));
    w.Bytes(flags.data(), kGlobalFlagBlockSize);
  }

  // The table is filled in a buffer of its own while the bodies go to the writer, since each entry
  // needs the offset of its body. If the first stored string is "abc", its body lies at 124 +
  // 40000 = 40124, and its length is 3 + 2 = 5 with the two zero bytes.
  std::vector<uint8_t> block(kGlobalStringTableSize);
  for (int i = 0; i < kGlobalStringCount; ++i) {
    if (d.GlobalString[i].empty()) continue;
    std::string_view text = CText(d.GlobalString[i]);
    if (text.empty()) continue;
    StoreU32LE(&block[size_t(i) * 8], uint32_t(w.size()));
    StoreU32LE(&block[size_t(i) * 8 + 4], uint32_t(text.size() + 2));
    w.Bytes(text.data(), text.size());
    w.Zeros(2);
  }
  uint32_t tableOffset = uint32_t(w.size());
  w.Bytes(block.data(), kGlobalStringTableSize);

  uint32_t fontOffset = uint32_t(w.size());
  w.U32(kSystemFontRecordSize);
  for (const FontRecord& rec : fonts) {
    // An empty slot still takes a full record, so that slot i stays at 4 + i * 76 within the
    // block.
    if (rec.font.height == 0) {
      w.Zeros(kSystemFontRecordSize);
      continue;
    }
    WriteLogFont(w, rec.font);
    w.I32(rec.cellWidth);
    w.I32(rec.cellHeight);
    w.Zeros(kSystemFontRecordSize - kSystemFontRecordMinSize);
  }
  uint32_t fontSize = uint32_t(w.size()) - fontOffset;

  uint32_t nameOffset = uint32_t(w.size());
  std::string_view name = CText(d.ProtagonistName);
  w.Bytes(name.data(), name.size());
  w.U8(0);

  // Seconds played: stored time plus the time since the start stamp (the clock wraps).
  uint32_t playTime = uint32_t(d.PlayTime) + (now - d.PlayTimeStart) / 1000;
  auto b = [](uint8_t v) -> uint32_t { return v != 0 ? 1 : 0; };
  // These positions must match the ones ParseSystemFile reads; a change has to be made in both.
  // The last field, at 120, fills the 124-byte header exactly.
  w.PatchU32(24, flagOffset);
  w.PatchU32(28, kGlobalFlagBlockSize);
  w.PatchU32(32, fontOffset);
  w.PatchU32(36, fontSize);
  w.PatchU32(40, b(d.FullScreen.load()));
  w.PatchU32(44, uint32_t(d.TextSpeed.load()));
  w.PatchU32(48, uint32_t(d.TransitionMode.load()));
  w.PatchU32(52, uint32_t(d.KeptValue1));
  w.PatchU32(56, uint32_t(d.KeptValue2));
  w.PatchU32(60, b(d.SelectionByte1));
  w.PatchU32(64, b(d.SelectionByte2));
  w.PatchU32(68, nameOffset);
  w.PatchU32(72, uint32_t(name.size() + 1));
  w.PatchU32(76, b(d.DefaultKeyinSoundStop));
  w.PatchU32(80, tableOffset);
  w.PatchU32(84, kGlobalStringTableSize);
  w.PatchU32(88, playTime);
  w.PatchU32(92, uint32_t(d.KeptValue3));
  w.PatchU32(96, b(d.DisplayOption1));
  w.PatchU32(100, b(d.VerticalSync.load()));
  w.PatchU32(104, uint32_t(d.ChosenFullScreenWidth));
  w.PatchU32(108, uint32_t(d.ChosenFullScreenHeight));
  w.PatchU32(112, uint32_t(d.FullScreenSizeMode));
  w.PatchU32(116, uint32_t(d.KeptClientWidth));
  w.PatchU32(120, uint32_t(d.KeptClientHeight));
  return w.Take();
}

std::string SystemData::SystemFilePath() const { return SaveDataDirectory + "System.cn"; }

// False means either no file or a read that was given up; IsSystemFileUnreadable tells them apart.
bool SystemData::LoadSystemFile() {
  std::lock_guard<CriticalSection> guard(SystemFileLock());
  // The destructor sets the flag on every return. It is declared after the guard and so runs
  // before the lock is released.
  struct MarkLoaded {
    ~MarkLoaded() { g_systemFileLoaded = 1; }
  } markLoaded;
  g_systemFileUnreadable = 0;
  const std::string path = SystemFilePath();
  // With no file the unreadable flag stays 0, so a later save may create it.
  if (GetDiskEntryKind(path) == DiskEntryKind::None) {
    GlobalFlag.fill(0);
    return false;
  }
  std::vector<uint8_t> bytes;
  bool read = false;
  while (!read) {
    for (int i = 0; i < kOpenAttempts && !read; ++i) {
      if (i > 0) Sleep(kRetryDelayMs);
      // Drops whatever a failed try left behind, so that a retry starts from an empty buffer.
      bytes.clear();
      read = ReadSystemFileBytes(path, bytes);
      if (!read && FileWriteFalseContinue) break;
    }
    if (read) break;
    int answer = IDIGNORE;
    if (!FileWriteFalseContinue) {
      uint32_t code = GetLastErrorCode();
      answer = MessageBox(nullptr, FileAccessErrorText(path, code), kFileAccessErrorTitle,
                          MB_ICONEXCLAMATION | MB_ABORTRETRYIGNORE);
      if (answer == IDRETRY) continue;
      // The default hook does not return. A replacement that does return falls through and is
      // handled like Ignore.
      if (answer == IDABORT) g_abortHook.load()(1);
    }
    // Given up: the defaults stand, and the file is left as it is for this run.
    GlobalFlag.fill(0);
    g_systemFileUnreadable = 1;
    return false;
  }
  ParseSystemFile(bytes, *this, FontRecords());
  return true;
}

bool SystemData::SaveSystemFile() {
  std::lock_guard<CriticalSection> guard(SystemFileLock());
  // Before the load, and while a file that could not be read is kept, nothing is written.
  if (!g_systemFileLoaded || g_systemFileUnreadable) return true;
  const std::string path = SystemFilePath();
  const std::string backup = path + ".bak";
  // The copy is made before the write and deleted only after it succeeds, so a failed save leaves
  // the .bak file behind. A copy that fails does not stop the save.
  bool haveBackup = GetDiskEntryKind(path) == DiskEntryKind::File && CopyDiskFile(path, backup);
  // Built once before the retries: every attempt writes the same state, and time spent in the
  // error box is not counted as play time.
  std::vector<uint8_t> bytes = BuildSystemFile(*this, FontRecords(), TimeGetTime());
  if (!WriteWithRetries(path, FileWriteFalseContinue != 0,
                        [&] { return AtomicWriteFile(path, bytes); }))
    return false;
  if (haveBackup) DeleteDiskFile(backup);
  return true;
}

bool SystemData::TestSystemFileWritable() {
  std::lock_guard<CriticalSection> guard(SystemFileLock());
  // With no unreadable file to protect, a real save is the test.
  if (!g_systemFileUnreadable) return SaveSystemFile();
  // The kept file is not touched: a scratch file beside it shows whether its directory
  // takes writes.
  const std::string path = SystemFilePath();
  const std::string probe = path + ".wtest";
  // The box names System.cn, although the attempts write the scratch file.
  return WriteWithRetries(path, FileWriteFalseContinue != 0, [&] {
    if (!AtomicWriteFile(probe, {})) return false;
    DeleteDiskFile(probe);
    return true;
  });
}

}  // namespace quox
