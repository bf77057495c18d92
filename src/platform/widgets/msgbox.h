// Message boxes. Shown by the calling thread; texts are CP932 and converted at this
// boundary. Without a display the box is one stderr line "quox: <title>: <text>" answered
// with the safe default. Tests install a recording handler.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winapi.h"

namespace quox {

using WindowHandle = void*;

struct MessageBoxRequest {
  WindowHandle owner = nullptr;
  std::string text;   // CP932
  std::string title;  // CP932
  uint32_t type = MB_OK;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

int MessageBox(WindowHandle owner, std::string_view text, std::string_view title, uint32_t type);

// Installs a handler for every box of the process (empty restores the default);
// returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The answer a box without a display gives: OK, Cancel (OK/Cancel, Retry/Cancel,
// Yes/No/Cancel), No (Yes/No), Ignore (Abort/Retry/Ignore).
int SafeDefaultAnswer(uint32_t type);
// True when answer is one of the buttons a box of the type has.
bool IsAnswerOf(uint32_t type, int answer);
// Writes the box to stderr as one line and returns the safe default.
int StderrMessageBox(const MessageBoxRequest& request);

// Records every box and answers from a queue (then the safe default). Installs itself for
// its lifetime. Thread-safe.
class RecordingMessageBoxes {
 public:
  RecordingMessageBoxes();
  ~RecordingMessageBoxes();
  RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
  RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

  void QueueAnswer(int answer);
  std::vector<MessageBoxRequest> Boxes();
  size_t Count();
  void Clear();
  // The text and title of box i converted to UTF-8, for readable assertions.
  std::string TextUtf8(size_t i);
  std::string TitleUtf8(size_t i);

 private:
  int Handle(const MessageBoxRequest& r);
  std::mutex m_;
  std::vector<MessageBoxRequest> boxes_;
  std::deque<int> answers_;
  MessageBoxHandler previous_;
};

}  // namespace quox
