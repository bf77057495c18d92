// Runs the quox program on small games in a temporary directory, headless (SDL's dummy
// video and audio drivers), and checks what it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/instance_lock.h"
#include "core/font_records.h"
#include "core/system_data.h"
#include "core/system_file.h"
#include "platform/text.h"
#include "player/save/save_file.h"
#include "script/already_read.h"
#include "support/image_writers.h"
#include "support/qxs_writer.h"
#include "support/sound_writers.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::QxsBuilder;

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A game directory (the current directory of the test), a private runtime folder for the
// instance lock, and a place for the program's stderr outside the game.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = fs::path(temp_.path());
    runtime_ = game_.string() + ".run";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    // A system picture, so that start-up reports nothing about it.
    test::BmpFixture bmp;
    bmp.width = 2;
    bmp.height = 2;
    bmp.data = test::PackBmpRows({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2, 2, 24);
    WriteBytes(game_ / "system.qxg", test::BuildBmp(bmp));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(runtime_, ec);
    for (auto& f : stderrFiles_) fs::remove(f, ec);
  }

  struct Run {
    pid_t pid = -1;
    std::string stderrPath;
  };

  // Starts the program with the headless video driver, or with the given environment
  // changes instead (a name alone removes that variable; "NAME=value" sets it). The audio
  // driver is "dummy" unless a change names another.
  Run Start(std::vector<std::string> videoEnv = {"SDL_VIDEODRIVER=dummy"}) {
    Run r;
    r.stderrPath = game_.string() + ".stderr" + std::to_string(stderrFiles_.size());
    stderrFiles_.push_back(r.stderrPath);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("SDL_AUDIODRIVER=", 0) == 0 ||
          v.rfind("XDG_RUNTIME_DIR=", 0) == 0)
        continue;
      bool replaced = false;
      for (const std::string& change : videoEnv) {
        const std::string name = change.substr(0, change.find('='));
        if (v.rfind(name + "=", 0) == 0) replaced = true;
      }
      if (!replaced) env.push_back(v);
    }
    bool audioChosen = false;
    for (const std::string& change : videoEnv) {
      if (change.find('=') != std::string::npos) env.push_back(change);
      if (change.rfind("SDL_AUDIODRIVER=", 0) == 0) audioChosen = true;
    }
    if (!audioChosen) env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string binary = binary_;
    char* argv[] = {binary.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, r.stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&r.pid, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << binary;
    if (rc != 0) r.pid = -1;
    return r;
  }

  // The exit status, or -1 when the program did not end in time (it is killed).
  int Wait(const Run& r, int timeoutMs = 30000) {
    if (r.pid < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      pid_t w = waitpid(r.pid, &status, WNOHANG);
      if (w == r.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (std::chrono::steady_clock::now() > deadline) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Whether some process holds the game's instance lock now.
  bool LockHeld() {
    fs::path lock = runtime_ / InstanceLockName(game_.string());
    int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held) flock(fd, LOCK_UN);
    close(fd);
    return held;
  }

  void AddScript(const QxsBuilder& b) { WriteBytes(game_ / "start.qxs", b.Build()); }

  std::unique_ptr<SystemData> ParsedSystemFile() {
    auto data = std::make_unique<SystemData>();
    data->SetDefaults(nullptr);
    FontRecordTable fonts;
    ResetFontRecords(fonts);
    ParseSystemFile(ReadBytes(game_ / "System.cn"), *data, fonts);
    return data;
  }

  test::ScopedTempDir temp_;
  fs::path game_, runtime_;
  std::vector<std::string> stderrFiles_;
  std::string binary_ = QUOX_BINARY;  // the program Start runs
};

// GlobalFlag[5] = value; then optionally a wait; ScriptExit(1). The code words are
// 0 target, 1-3 "=", then the rest; returns the word index of each instruction.
std::vector<int32_t> BuildExitScript(QxsBuilder& b, int32_t value, int32_t waitMs) {
  std::vector<int32_t> starts;
  starts.push_back(b.Here());  // the target word
  b.Expr(b.GlobalFlag(5), {b.IntConst(value)});
  starts.push_back(starts.back() + 1);  // "="
  if (waitMs > 0) {
    starts.push_back(b.Here());
    b.Command("Wait", {b.IntConst(waitMs)});
  }
  starts.push_back(b.Here());
  b.Command("ScriptExit", {b.IntConst(1)});
  return starts;
}

TEST_F(ProgramTest, ScriptExitEndsCleanlyAndWritesBothFiles) {
  QxsBuilder b;
  std::vector<int32_t> starts = BuildExitScript(b, 42, 0);
  AddScript(b);

  Run r = Start();
  ASSERT_EQ(Wait(r), 0) << ReadText(r.stderrPath);
  EXPECT_EQ(ReadText(r.stderrPath), "");
  // Nothing but the game's files and the two the program keeps (no scratch or backup files).
  EXPECT_EQ(Listing(game_),
            (std::set<std::string>{"start.qxs", "system.qxg", "System.cn", "Already.dat"}));

  auto sys = ParsedSystemFile();
  EXPECT_EQ(sys->GlobalFlag[5], 42);
  EXPECT_EQ(sys->GlobalFlag[4], 0);
  EXPECT_EQ(sys->FullScreen.load(), 0);

  // The already-read marks of start.qxs: one byte per code word, 1 where an instruction ran.
  AlreadyReadStore store;
  ASSERT_TRUE(ParseAlreadyRead(store, ReadBytes(game_ / "Already.dat")));
  ASSERT_EQ(store.nodes.size(), 1u);
  const AlreadyReadNode& node = *store.nodes[0];
  EXPECT_EQ(node.name, "start.qxs");
  ASSERT_EQ(node.size, static_cast<uint32_t>(b.Here()));
  std::vector<uint8_t> expected(node.size, 0);
  for (int32_t s : starts) expected[s] = 1;
  EXPECT_EQ(std::vector<uint8_t>(node.data.get(), node.data.get() + node.size), expected);
  EXPECT_FALSE(LockHeld());
}

TEST_F(ProgramTest, AFontSlotRedefinedByTheScriptIsKeptInTheSystemFile) {
  const std::string face = Cp932Literal("ＭＳ 明朝");
  QxsBuilder b;
  b.Command("DefaultFontSet",
            {b.IntConst(3), b.StrConst(face), b.IntConst(30), b.IntConst(20), b.IntConst(700)});
  b.Command("DefaultFontSet", {b.IntConst(16), b.StrConst("x"), b.IntConst(9), b.IntConst(400)});
  b.Command("ScriptExit", {b.IntConst(1)});
  AddScript(b);
  Run r = Start();
  ASSERT_EQ(Wait(r), 0) << ReadText(r.stderrPath);
  EXPECT_EQ(ReadText(r.stderrPath), "");
  auto data = std::make_unique<SystemData>();
  data->SetDefaults(nullptr);
  FontRecordTable fonts;
  ResetFontRecords(fonts);
  ParseSystemFile(ReadBytes(game_ / "System.cn"), *data, fonts);
  EXPECT_EQ(fonts[3].font.height, 30);
  EXPECT_EQ(fonts[3].font.width, 20);
  EXPECT_EQ(fonts[3].font.weight, 700);
  EXPECT_EQ(std::string(fonts[3].font.faceName), face);
  EXPECT_EQ(fonts[3].cellWidth, 30);
  EXPECT_EQ(fonts[3].cellHeight, 20);
  EXPECT_EQ(fonts[2].font.height, kDefaultFontHeight);
}

TEST_F(ProgramTest, SecondInstanceIsRefusedAndLeavesTheFirstOnesFilesAlone) {
  QxsBuilder b;
  BuildExitScript(b, 43, 2500);
  AddScript(b);

  Run first = Start();
  // The first instance holds the lock and has written its start-up System.cn.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(LockHeld() && fs::exists(game_ / "System.cn")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(LockHeld());
  const std::vector<uint8_t> systemBefore = ReadBytes(game_ / "System.cn");
  const auto timeBefore = fs::last_write_time(game_ / "System.cn");
  const std::set<std::string> listingBefore = Listing(game_);

  Run second = Start();
  EXPECT_EQ(Wait(second), 0);
  const std::string err = ReadText(second.stderrPath);
  EXPECT_NE(err.find("quox: 起動エラー: このゲームは既に起動しています。"), std::string::npos)
      << err;
  EXPECT_EQ(ReadBytes(game_ / "System.cn"), systemBefore);
  EXPECT_EQ(fs::last_write_time(game_ / "System.cn"), timeBefore);
  EXPECT_EQ(Listing(game_), listingBefore);

  ASSERT_EQ(Wait(first), 0) << ReadText(first.stderrPath);
  EXPECT_EQ(ParsedSystemFile()->GlobalFlag[5], 43);
  EXPECT_TRUE(fs::exists(game_ / "Already.dat"));
}

TEST_F(ProgramTest, RestartGoesThroughTheGameWindowAndRunsTheNamedScriptOnce) {
  // start.qxs counts its runs in GlobalFlag[1] and ends once other.qxs has run; other.qxs
  // counts in GlobalFlag[2] and returns to the title without naming a script.
  QxsBuilder start;
  start.Expr(start.GlobalFlag(1), {start.GlobalFlag(1), start.Token("+"), start.IntConst(1)});
  start.Command("If", {start.GlobalFlag(2)});
  uint32_t open = start.OpenBrace();
  start.Command("ScriptExit", {start.IntConst(1)});
  start.CloseBrace(open);
  start.Command("Restart", {start.IntConst(1), start.StrConst("other.qxs")});
  QxsBuilder other;
  other.Expr(other.GlobalFlag(2), {other.GlobalFlag(2), other.Token("+"), other.IntConst(1)});
  other.Command("Restart", {other.IntConst(1)});
  AddScript(start);
  WriteBytes(game_ / "other.qxs", other.Build());

  Run r = Start();
  ASSERT_EQ(Wait(r), 0) << ReadText(r.stderrPath);
  EXPECT_EQ(ReadText(r.stderrPath), "");
  auto sys = ParsedSystemFile();
  EXPECT_EQ(sys->GlobalFlag[1], 2);
  EXPECT_EQ(sys->GlobalFlag[2], 1);
  AlreadyReadStore store;
  ASSERT_TRUE(ParseAlreadyRead(store, ReadBytes(game_ / "Already.dat")));
  EXPECT_EQ(store.nodes.size(), 2u);
}

TEST_F(ProgramTest, MissingStartScriptShowsTheLoadersBoxAndExits) {
  Run r = Start();
  ASSERT_EQ(Wait(r), 0);
  const std::string err = ReadText(r.stderrPath);
  EXPECT_NE(err.find("quox: File Access Error: filename:start.qxs"), std::string::npos) << err;
  // Settings are kept; nothing was read, so there are no already-read marks to keep.
  EXPECT_TRUE(fs::exists(game_ / "System.cn"));
  EXPECT_FALSE(fs::exists(game_ / "Already.dat"));
  EXPECT_FALSE(LockHeld());
}

// The system's display libraries leak on their failed and offscreen start paths; the leak
// check stays on for every other run.
constexpr const char* kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";

// Without a display the program says so and stops before it writes anything, unless a
// headless driver was chosen.
TEST_F(ProgramTest, WithoutADisplayItSaysSoAndExitsBeforeWritingAnything) {
  QxsBuilder b;
  BuildExitScript(b, 1, 0);
  AddScript(b);
  const std::set<std::string> before = Listing(game_);
  const std::vector<std::vector<std::string>> cases = {
      {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", kNoLeakCheck},  // no display at all
      {"SDL_VIDEODRIVER=x11", "DISPLAY=:8999", "WAYLAND_DISPLAY", kNoLeakCheck},  // unopenable
  };
  for (const auto& env : cases) {
    Run r = Start(env);
    EXPECT_EQ(Wait(r), 1) << env[1] << ReadText(r.stderrPath);
    const std::string err = ReadText(r.stderrPath);
    EXPECT_EQ(err.rfind("quox: cannot open a display (", 0), 0u) << err;
    EXPECT_NE(err.find("); set DISPLAY, or SDL_VIDEODRIVER=dummy to run without a window\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(Listing(game_), before);
  }
  // The headless driver the user chose runs the game as before.
  for (const char* driver : {"SDL_VIDEODRIVER=dummy", "SDL_VIDEODRIVER=offscreen"}) {
    Run r = Start({driver, "DISPLAY", "WAYLAND_DISPLAY", kNoLeakCheck});
    EXPECT_EQ(Wait(r), 0) << driver;
    EXPECT_EQ(ReadText(r.stderrPath).find("cannot open a display"), std::string::npos);
    EXPECT_TRUE(fs::exists(game_ / "System.cn")) << driver;
  }
}

TEST_F(ProgramTest, WithoutAnAudioDeviceTheGameRunsSilentAfterOneBox) {
  QxsBuilder b;
  BuildExitScript(b, 7, 0);
  AddScript(b);
  Run r = Start({"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=no-such-driver"});
  ASSERT_EQ(Wait(r), 0) << ReadText(r.stderrPath);
  EXPECT_EQ(ReadText(r.stderrPath),
            "quox: 確認: DirectSoundが使用出来ませんでした。サウンドオフにて起動します\n");
  EXPECT_EQ(ParsedSystemFile()->GlobalFlag[5], 7);
  EXPECT_FALSE(LockHeld());
}

// A game whose pictures include containers without a colour image (the system picture
// among them): they load as empty pictures, quietly, also as a sprite source and under an
// alpha image.
// A program without its media module beside it starts and plays the rest of the game; a
// movie and a MIDI say why they cannot play, and the movie shows its box.
TEST_F(ProgramTest, WithoutTheMediaModuleMoviesAndMidiAreRefusedAndTheGameGoesOn) {
  const fs::path bin = game_.string() + ".bin";
  fs::create_directory(bin);
  fs::copy_file(QUOX_BINARY, bin / "quox");
  binary_ = (bin / "quox").string();
  WriteBytes(game_ / "op.mpg", {0, 0, 1, 0xBA});
  WriteBytes(game_ / "tune.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
  QxsBuilder b;
  b.Command("MoviePlay", {b.StrConst("op.mpg")});
  b.Command("MIDIPlay", {b.StrConst("tune.mid")});
  BuildExitScript(b, 7, 0);
  AddScript(b);

  Run r = Start();
  const int status = Wait(r);
  std::error_code ec;
  fs::remove_all(bin, ec);
  const std::string err = ReadText(r.stderrPath);
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(err.find("refused movie \"op.mpg\": the movie decoder cannot be started: the media "
                     "module quox-media.so is missing"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("refused MIDI file \"tune.mid\": the MIDI synthesiser cannot be started"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("quox: Error: "), std::string::npos) << err;
  EXPECT_EQ(ParsedSystemFile()->GlobalFlag[5], 7);
}

TEST_F(ProgramTest, ContainersWithoutAColourImageLoadQuietly) {
  test::QxgFixture none;
  WriteBytes(game_ / "system.qxg", test::BuildQxg(none));
  test::QxgFixture shortHeader;
  test::BmpFixture bmp;
  bmp.width = 1;
  bmp.height = 1;
  bmp.data = test::PackBmpRows({0x808080}, 1, 1, 24);
  shortHeader.colour = test::BuildBmp(bmp);
  shortHeader.headerSize = 40;
  shortHeader.cells = test::CellBytes({GraphicCell{0, 0, 1, 1, 0, 1, 0, 0}});
  WriteBytes(game_ / "empty.qxg", test::BuildQxg(shortHeader));
  WriteBytes(game_ / "mask.bmp", test::BuildBmp(bmp));
  QxsBuilder b;
  b.Command("GraphicLoad", {b.IntConst(10), b.StrConst("empty.qxg")});
  b.Command("GraphicLoad", {b.IntConst(11), b.StrConst("empty.qxg"), b.StrConst("mask.bmp")});
  b.Command("SpriteCreate", {b.IntConst(12), b.IntConst(1), b.IntConst(0), b.IntConst(0),
                             b.IntConst(10), b.IntConst(0)});
  b.Command("Wait", {b.IntConst(100)});
  b.Command("ScriptExit", {b.IntConst(1)});
  AddScript(b);
  Run r = Start();
  ASSERT_EQ(Wait(r), 0) << ReadText(r.stderrPath);
  EXPECT_EQ(ReadText(r.stderrPath), "");  // no box, no refused-file line
  EXPECT_FALSE(fs::exists(game_ / "error.log"));
}

// At start the program removes the temporaries that its killed writes left (here, of
// System.cn) and nothing else.
TEST_F(ProgramTest, StaleTemporaryFilesOfKilledWritesAreRemovedAtStart) {
  QxsBuilder b;
  BuildExitScript(b, 3, 0);
  AddScript(b);
  WriteBytes(game_ / ".System.cn.tmp.Ab12Cd", {1, 2, 3});
  WriteBytes(game_ / ".save.dat.tmp.XYZ789", {4});
  WriteBytes(game_ / ".notes.tmp.1", {5});
  WriteBytes(game_ / "memo.tmp.ABCDEF", {6});
  Run r = Start();
  ASSERT_EQ(Wait(r), 0) << ReadText(r.stderrPath);
  EXPECT_EQ(Listing(game_),
            (std::set<std::string>{"start.qxs", "system.qxg", "System.cn", "Already.dat",
                                   ".notes.tmp.1", "memo.tmp.ABCDEF"}));
}

// The real output, recorded by SDL's disk driver (raw 16-bit stereo at 44.1 kHz): a 1 kHz
// tone played at "SoundVolume" 500 and then at 1000 differ by the volume's gain, linear or
// logarithmic as "SoundVolumeType" says.
TEST_F(ProgramTest, SoundVolumeScalesTheRecordedOutput) {
  test::WavFixture tone;
  tone.data = test::SamplesToBytes(test::SineSamples(22050, 2, 44100, 1000.0, 32000.0));
  WriteBytes(game_ / "tone.wav", test::BuildWav(tone));
  QxsBuilder b;
  b.Command("SoundLoad", {b.IntConst(1), b.StrConst("tone.wav")});
  for (int32_t volume : {500, 1000}) {
    b.Command("SoundVolume", {b.IntConst(1), b.IntConst(volume)});
    b.Command("SoundPlay", {b.IntConst(1)});
    b.Command("Wait", {b.IntConst(800)});
  }
  b.Command("ScriptExit", {b.IntConst(1)});
  AddScript(b);

  struct Case {
    const char* ini;
    double db;
  } cases[] = {{"", 20 * std::log10(207.0 / 65536.0)},  // -5000: gain 207/65536, -50.01 dB
               {"SoundVolumeType = 1\n", -7.52}};
  for (const Case& c : cases) {
    WriteBytes(game_ / "default.ini", std::vector<uint8_t>(c.ini, c.ini + std::strlen(c.ini)));
    const std::string recording = game_.string() + ".audio";
    Run r = Start({"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
                   "SDL_DISKAUDIOFILE=" + recording, "SDL_DISKAUDIODELAY"});
    ASSERT_EQ(Wait(r), 0) << ReadText(r.stderrPath);
    const std::vector<uint8_t> raw = ReadBytes(recording);
    std::error_code ec;
    fs::remove(recording, ec);

    // The RMS of each 10 ms block; the tones are the runs of blocks that are not silent.
    std::vector<double> blocks;
    const size_t blockBytes = 441 * 4;
    for (size_t at = 0; at + blockBytes <= raw.size(); at += blockBytes) {
      double sum = 0;
      for (size_t i = at; i < at + blockBytes; i += 2) {
        const double v = int16_t(raw[i] | (raw[i + 1] << 8));
        sum += v * v;
      }
      blocks.push_back(std::sqrt(sum / (blockBytes / 2)));
    }
    std::vector<std::vector<double>> runs;
    bool inRun = false;
    for (double v : blocks) {
      if (v > 0.0 && !inRun) runs.emplace_back();
      inRun = v > 0.0;
      if (inRun) runs.back().push_back(v);
    }
    ASSERT_EQ(runs.size(), 2u) << c.ini;
    // The middle of each tone, away from its first and last block.
    auto level = [](std::vector<double> run) {
      std::sort(run.begin(), run.end());
      return run[run.size() / 2];
    };
    ASSERT_GE(runs[0].size(), 40u);
    ASSERT_GE(runs[1].size(), 40u);
    const double db = 20 * std::log10(level(runs[0]) / level(runs[1]));
    EXPECT_NEAR(db, c.db, 0.1) << c.ini;
  }
}

// Saves are written whole or not at all: the program saves slots 1 and 2 over and over and
// is killed at random moments; every slot file left behind loads.
TEST_F(ProgramTest, SavesSurviveAKillAtAnyMoment) {
  QxsBuilder b;
  b.Label("top");
  b.Command("SaveDataSave", {b.IntConst(1), b.StrConst("one")});
  b.Command("SaveDataSave", {b.IntConst(2), b.StrConst("two")});
  b.Command("ScriptJump", {b.LabelRef("top")});
  AddScript(b);
  SystemData settings;
  settings.SetDefaults(nullptr);
  std::srand(24);
  int kills = 0, checked = 0;
  while (kills < 100) {
    Run r = Start();
    ASSERT_GE(r.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + std::rand() % 500));
    kill(r.pid, SIGKILL);
    int status = 0;
    waitpid(r.pid, &status, 0);
    ++kills;
    for (int slot : {1, 2}) {
      if (!fs::exists(game_ / ("savedata.00" + std::to_string(slot)))) continue;
      std::string why;
      EXPECT_TRUE(CheckSaveSlot(settings, slot, &why)) << "kill " << kills << ": " << why;
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);  // most runs got as far as saving
}

}  // namespace
}  // namespace quox
