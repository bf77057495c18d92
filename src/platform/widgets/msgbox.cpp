/*
 * Turns a message box call into a request and passes it to the installed handler, or to a stderr
 * line with a safe answer when there is none. The handler is one per process and guarded by a
 * mutex. RecordingMessageBoxes plugs into the same place: it swaps itself in when constructed,
 * answers from its queue, and puts the previous handler back when destroyed.
 */
#include "platform/widgets/msgbox.h"

#include <cstdio>

#include "platform/text.h"

namespace quox {

namespace {

std::mutex g_handlerMutex;
MessageBoxHandler g_handler;

}  // namespace

int SafeDefaultAnswer(uint32_t type) {
  // The mask leaves only the button set, so icon and other flags do not matter. Each answer given
  // here also passes IsAnswerOf for the same type, and unknown sets count as a plain OK box in
  // both.
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return IDOK;
    case MB_OKCANCEL:
      return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return IDIGNORE;
    case MB_YESNOCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    case MB_RETRYCANCEL:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

bool IsAnswerOf(uint32_t type, int answer) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return answer == IDOK || answer == IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL:
      return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO:
      return answer == IDYES || answer == IDNO;
    case MB_RETRYCANCEL:
      return answer == IDRETRY || answer == IDCANCEL;
    default:
      return answer == IDOK;
  }
}

int StderrMessageBox(const MessageBoxRequest& request) {
  // One line: line breaks inside the text become single spaces.
  std::string text = Cp932ToUtf8(request.text);
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      // "a\r\nb" becomes "a b": the \r adds the space and the \n finds it already there. Breaks at
      // the start add nothing.
      if (!line.empty() && line.back() != ' ') line.push_back(' ');
    } else {
      line.push_back(c);
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::string out = "quox: " + Cp932ToUtf8(request.title) + ": " + line + "\n";
  // Written in one call so that lines from several threads do not mix.
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  return SafeDefaultAnswer(request.type);
}

int MessageBox(WindowHandle owner, std::string_view text, std::string_view title, uint32_t type) {
  MessageBoxRequest r{owner, std::string(text), std::string(title), type};
  MessageBoxHandler h;
  {
    // Only the copy is made under the lock. The handler may block until the player answers, and
    // other threads must still be able to show boxes.
    std::lock_guard<std::mutex> g(g_handlerMutex);
    h = g_handler;
  }
  if (h) return h(r);
  return StderrMessageBox(r);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> g(g_handlerMutex);
  MessageBoxHandler old = std::move(g_handler);
  g_handler = std::move(handler);
  return old;
}

RecordingMessageBoxes::RecordingMessageBoxes() {
  // The handler holds a bare this, so nested recorders must be destroyed in reverse order, or a
  // handler pointing at a dead recorder would be put back.
  previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) { return Handle(r); });
}

RecordingMessageBoxes::~RecordingMessageBoxes() { SetMessageBoxHandler(std::move(previous_)); }

int RecordingMessageBoxes::Handle(const MessageBoxRequest& r) {
  std::lock_guard<std::mutex> g(m_);
  boxes_.push_back(r);
  // Queued answers are returned as they are, without checking that the box has such a button.
  if (!answers_.empty()) {
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  return SafeDefaultAnswer(r.type);
}

void RecordingMessageBoxes::QueueAnswer(int answer) {
  std::lock_guard<std::mutex> g(m_);
  answers_.push_back(answer);
}

std::vector<MessageBoxRequest> RecordingMessageBoxes::Boxes() {
  std::lock_guard<std::mutex> g(m_);
  return boxes_;
}

size_t RecordingMessageBoxes::Count() {
  std::lock_guard<std::mutex> g(m_);
  return boxes_.size();
}

void RecordingMessageBoxes::Clear() {
  std::lock_guard<std::mutex> g(m_);
  boxes_.clear();
  answers_.clear();
}

std::string RecordingMessageBoxes::TextUtf8(size_t i) {
  std::lock_guard<std::mutex> g(m_);
  // An index past the end gives an empty string, the same as a box with an empty text.
  return i < boxes_.size() ? Cp932ToUtf8(boxes_[i].text) : std::string();
}

std::string RecordingMessageBoxes::TitleUtf8(size_t i) {
  std::lock_guard<std::mutex> g(m_);
  return i < boxes_.size() ? Cp932ToUtf8(boxes_[i].title) : std::string();
}

}  // namespace quox
