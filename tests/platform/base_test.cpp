/*
 * Pins down the behaviour that the platform layer's random numbers, clock, events, worker threads,
 * lock and message boxes must keep. The thread tests start small routines on a WorkerThread and
 * check how Stop, the routine's result and the holder's destruction work together. g_loops is the
 * state shared between a routine and its test. The message box tests cover the default answers, a
 * recorder that takes the calls in place of a user, and the text printed to stderr.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/widgets/msgbox.h"

namespace quox {
namespace {

TEST(Random, FollowsTheClassicRuntimeFormula) {
  // The state becomes state * 214013 + 2531011 and bits 16 to 30 are returned: seed 1 gives
  // 2745024, and 2745024 >> 16 is 41.
  SRand(1);
  EXPECT_EQ(Rand(), 41);
  EXPECT_EQ(Rand(), 18467);
  EXPECT_EQ(Rand(), 6334);
  EXPECT_EQ(Rand(), 26500);
}

TEST(Clock, StartsFarFromZeroAndCanBeFaked) {
  uint32_t now = TimeGetTime();
  EXPECT_GT(now, 0x10000000u);
  FakeTimeSource fake(0xFFFFFFF0u);
  {
    ScopedTimeSource scope(&fake);
    EXPECT_EQ(TimeGetTime(), 0xFFFFFFF0u);
    // With the fake source in place Sleep moves its time: 0xFFFFFFF0 + 0x20 is 0x10 modulo 2^32.
    Sleep(0x20);  // wraps
    EXPECT_EQ(TimeGetTime(), 0x10u);
  }
  EXPECT_GE(TimeGetTime() - now, 0u);
  // The unsigned difference stays small only if the real source is back once the scope has ended.
  EXPECT_LT(TimeGetTime() - now, 100000u);
}

TEST(Event, WaitReturnsZeroOrTimeout) {
  Event manual(true, false);
  EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
  EXPECT_EQ(manual.Wait(10), 258u);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), 0u);
  EXPECT_EQ(manual.Wait(0), 0u);  // stays set
  manual.Reset();
  EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);

  Event autoReset(false, true);
  EXPECT_EQ(autoReset.Wait(0), 0u);
  EXPECT_EQ(autoReset.Wait(0), WAIT_TIMEOUT);  // taken by the first wait
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  Event e(false, false);
  std::atomic<bool> woke{false};
  // Set may run before this thread reaches Wait; the event then stays set until the wait takes it,
  // so either order passes.
  std::thread t([&] { woke = e.Wait(5000) == WAIT_OBJECT_0; });
  e.Set();
  t.join();
  EXPECT_TRUE(woke);
}

std::atomic<int> g_loops{0};

uint32_t PollingRoutine(WorkerThread* self) {
  while (!self->StopRequested()) {
    ++g_loops;
    Sleep(1);
  }
  return 5;
}

uint32_t StubbornRoutine(WorkerThread*) {
  // Ignores the stop byte for a while, like a routine stuck in a long call.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 0;
}

TEST(WorkerThread, StopsAPollingRoutineAndKeepsItsResult) {
  WorkerThread w;
  ASSERT_TRUE(w.StartRoutine(&PollingRoutine));
  while (g_loops.load() == 0) Sleep(1);
  // The loop above has seen g_loops move, so the routine is known to be inside its polling loop
  // here.
  EXPECT_TRUE(w.IsRunning());
  EXPECT_TRUE(w.Stop(1000));
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(w.result, 5u);
  EXPECT_NE(w.threadId.load(), 0u);
  // It can be started again.
  ASSERT_TRUE(w.Start());
  EXPECT_TRUE(w.Stop(1000));
}

TEST(WorkerThread, StopWaitsOnlyTheTimeOut) {
  static WorkerThread w;  // outlives the detached thread
  ASSERT_TRUE(w.StartRoutine(&StubbornRoutine));
  uint32_t before = TimeGetTime();
  EXPECT_FALSE(w.Stop(20));
  // The bound lies below the routine's 300 ms sleep, so a Stop that waited for the routine to end
  // would fail.
  EXPECT_LT(TimeGetTime() - before, 250u);
}

uint32_t EndlessRoutine(WorkerThread*) {
  // Never looks at the stop byte, like a routine blocked for good.
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A holder destroyed while its thread still runs, by exit() (a static) or in scope, ends
// the process with a line instead of freeing the object under the thread.
TEST(WorkerThreadDeathTest, DestroyedWhileRunningEndsTheProcess) {
  // This style runs the test binary anew for each death test child, since a plain fork is
  // unreliable once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body asks for exit code 0, so code 1 shows that the static's destructor ended the process.
  EXPECT_EXIT(
      {
        static WorkerThread holder;
        holder.StartRoutine(&EndlessRoutine);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "worker thread did not stop");
  EXPECT_EXIT(
      {
        WorkerThread w;
        w.StartRoutine(&EndlessRoutine);
        w.Stop(10);  // detached, still running
      },
      ::testing::ExitedWithCode(1), "worker thread did not stop");
}

TEST(CriticalSection, IsReentrant) {
  CriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
  cs.Leave();
  // Compiles only while CriticalSection also offers the lowercase lock and unlock.
  std::lock_guard<CriticalSection> g(cs);
}

TEST(MessageBox, SafeDefaultsAndRecording) {
  struct Case {
    uint32_t type;
    int answer;
  } cases[] = {{MB_OK, IDOK},    {MB_OKCANCEL, IDCANCEL},         {MB_RETRYCANCEL, IDCANCEL},
               {MB_YESNO, IDNO}, {MB_ABORTRETRYIGNORE, IDIGNORE}, {MB_YESNOCANCEL, IDCANCEL}};
  // The icon bit is mixed in to show that only the button type decides the answer.
  for (const auto& c : cases) EXPECT_EQ(SafeDefaultAnswer(c.type | MB_ICONSTOP), c.answer);

  RecordingMessageBoxes boxes;
  boxes.QueueAnswer(IDRETRY);
  EXPECT_EQ(MessageBox(nullptr, "a", "T", MB_RETRYCANCEL), IDRETRY);
  // The queued answer is used up, so this box gets the default for its type; the bytes are CP932
  // and are read back as UTF-8 below.
  EXPECT_EQ(MessageBox(nullptr, "\x83\x65\x83\x58\x83\x67", "T2", MB_YESNO), IDNO);
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.TextUtf8(1), "テスト");
  EXPECT_EQ(boxes.TitleUtf8(1), "T2");
}

TEST(MessageBox, StderrFallbackIsOneLine) {
  testing::internal::CaptureStderr();
  int r = StderrMessageBox({nullptr, "filename:x\nerrorcode:2\n\nerrorcomment:gone\n",
                            "File Access Error", MB_ABORTRETRYIGNORE});
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, IDIGNORE);
  // A run of newlines becomes one space and the trailing one is dropped.
  EXPECT_EQ(out, "quox: File Access Error: filename:x errorcode:2 errorcomment:gone\n");
}

}  // namespace
}  // namespace quox
