/*
 * Loads a shared library with dlopen, checks the version of the function table it hands back, and
 * keeps the outcome in one process-wide record. The start-up thread and ordinary callers both go
 * through MediaModule, where a once flag lets one of them load while the others block until it
 * ends. ExpectMediaModuleLoad has an effect only on MediaModule calls that come after it: they
 * give the announced thread time to appear.
 */
#include "platform/media/media_module.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dev_log.h"
#include "platform/library.h"

namespace quox {

namespace {

bool HostSoundLogEnabled() { return LogEnabled(LogChannel::kSound); }
void HostSoundLog(const char* line) { Log(LogChannel::kSound, "%s", line); }

const MediaHost kHost = {HostSoundLogEnabled, HostSoundLog};

struct ModuleLoad {
  std::once_flag once;
  const MediaModuleTable* table = nullptr;
  std::string reason;

  std::mutex m;  // the three below
  std::condition_variable startedChanged;
  bool expected = false;
  std::thread thread;
  // The load started at start-up ends before the rest goes.
  ~ModuleLoad() {
    // Destroying a std::thread that is still joinable would terminate the program.
    if (thread.joinable()) thread.join();
  }
};

ModuleLoad& Load() {
  static ModuleLoad load;
  return load;
}

void LoadProgramModule(ModuleLoad& load) {
  const std::string path = FindProgramPart(kMediaModuleFileName);
  if (!path.empty()) {
    std::string why;
    load.table = LoadMediaModuleFile(path, &why);
    if (!load.table) load.reason = why;
    return;
  }
  const std::string folder = ProgramFolder();
  if (folder.empty())
    load.reason = "the media module cannot be found: the program's folder is unknown";
  else
    load.reason =
        std::string("the media module ") + kMediaModuleFileName + " is missing beside " + folder;
}

}  // namespace

const MediaModuleTable* LoadMediaModuleFile(const std::string& path, std::string* reason) {
  auto fail = [reason](std::string why) -> const MediaModuleTable* {
    if (reason) *reason = std::move(why);
    return nullptr;
  };
  // Every symbol bound now, on this thread: nothing binds later on the audio thread.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror also clears it, so the one result is kept for both uses.
    const char* e = dlerror();
    return fail(std::string("the media module cannot be loaded: ") + (e ? e : path.c_str()));
  }
  auto entry = reinterpret_cast<MediaModuleEntry>(dlsym(handle, kMediaModuleEntryName));
  const MediaModuleTable* table = entry ? entry(&kHost) : nullptr;
  if (!table || table->version != kMediaModuleVersion) {
    dlclose(handle);
    return fail("the media module " + path + " is of another version");
  }
  // The module stays loaded: its libraries keep threads and state until the end.
  return table;
}

void StartMediaModuleLoad() {
  ModuleLoad& load = Load();
  {
    std::lock_guard<std::mutex> g(load.m);
    if (load.thread.joinable()) return;
    // Assigned under m: the new thread's own MediaModule call cannot test the wait condition
    // before the thread counts as joinable, so it does not wait for itself.
    load.thread = std::thread([] { MediaModule(nullptr); });
  }
  load.startedChanged.notify_all();
}

void ExpectMediaModuleLoad() {
  ModuleLoad& load = Load();
  std::lock_guard<std::mutex> g(load.m);
  load.expected = true;
}

const MediaModuleTable* MediaModule(std::string* reason) {
  ModuleLoad& load = Load();
  {
    std::unique_lock<std::mutex> l(load.m);
    // A timeout is no failure: the caller goes on and loads on its own thread, and a start-up
    // thread that comes later finds the once flag used.
    load.startedChanged.wait_for(l, std::chrono::milliseconds(kMediaModuleStartWaitMs),
                                 [&load] { return !load.expected || load.thread.joinable(); });
  }
  std::call_once(load.once, [&load] { LoadProgramModule(load); });
  // Needs no lock, because call_once returns only when the load has finished and its writes are
  // visible.
  if (!load.table && reason) *reason = load.reason;
  return load.table;
}

}  // namespace quox
