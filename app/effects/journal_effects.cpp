/*
 * Writes the launcher's outward effects to a text journal in place of carrying them out. Each
 * event becomes one line of tab-separated fields, its kind first, and goes through sink_, which
 * the constructor picks once. MessageBoxInterceptor wraps a real toolkit and diverts its message
 * boxes to a handler, leaving the rest to the toolkit.
 */
#include "app/effects/journal_effects.h"

#include <cstdio>
#include <cstdlib>

#include "support/windows_api.h"

namespace corvane::app {
namespace {

// Started, as WinExec reports it.
constexpr unsigned kWinExecStarted = 33;

}  // namespace

// Opened per line so that every line is on disk even if the process dies after it.
JournalEffects::JournalEffects(const std::string& journal_path) {
  if (journal_path.empty()) {
    sink_ = [](const std::string&) {};
    return;
  }
  // The path is captured by value because the sink outlives the constructor's argument. Mode "ab"
  // adds to an existing journal and keeps "\n" untranslated; a line is dropped when the file
  // cannot be opened.
  sink_ = [journal_path](const std::string& line) {
    if (std::FILE* file = std::fopen(journal_path.c_str(), "ab")) {
      std::fputs((line + "\n").c_str(), file);
      std::fclose(file);
    }
  };
}

void JournalEffects::Message(const std::string& caption, const std::string& text) {
  sink_("message\t" + EscapeJournalText(caption) + "\t" + EscapeJournalText(text));
}

unsigned JournalEffects::WinExec(const std::string& command_line, int show_state) {
  sink_("exec\t" + EscapeJournalText(command_line) + "\t" + std::to_string(show_state));
  // No process is started. WinExec reports success by a value above 31, so a caller that tests the
  // result sees a start.
  return kWinExecStarted;
}

bool JournalEffects::SetLocalDateTime(service::TDateTime value) {
  // The callback receives the converted time, records it and sets no clock; its true stands for a
  // clock that was set.
  return support::SetLocalDateTime(value, [this](const platform::SystemTime& time) {
    char line[96];
    std::snprintf(line, sizeof line, "setclock\t%04u-%02u-%02u %02u:%02u:%02u.%03u\t%u", unsigned{time.wYear},
                  unsigned{time.wMonth}, unsigned{time.wDay}, unsigned{time.wHour}, unsigned{time.wMinute},
                  unsigned{time.wSecond}, unsigned{time.wMilliseconds}, unsigned{time.wDayOfWeek});
    sink_(line);
    return true;
  });
}

void JournalEffects::ProgressChanged(std::int32_t minimum, std::int32_t maximum, std::int32_t position) {
  sink_("progress\t" + std::to_string(minimum) + "\t" + std::to_string(maximum) + "\t" + std::to_string(position));
}

void JournalEffects::Exit(int code) { sink_("exit\t" + std::to_string(code)); }

std::string EscapeJournalText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\r': escaped += "\\r"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      // Backslashes are doubled so the text can be recovered: the path "C:\new" becomes "C:\\new",
      // while a real line feed becomes "\n".
      case '\\': escaped += "\\\\"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

MessageBoxInterceptor::MessageBoxInterceptor(std::unique_ptr<platform::NativeApplication> toolkit,
                                             MessageHandler on_message)
    : toolkit_(std::move(toolkit)), on_message_(std::move(on_message)) {
  // The handler is looked up when the event fires, not copied here, because
  // TApplication::Initialize assigns it only after this object is built.
  toolkit_->on_settings_change = [this] {
    if (on_settings_change) on_settings_change();
  };
}

std::unique_ptr<platform::NativeWindow> MessageBoxInterceptor::CreateMainWindow(const platform::WindowLayout& layout,
                                                                                platform::WindowEvents& events) {
  return toolkit_->CreateMainWindow(layout, events);
}

void MessageBoxInterceptor::Run() { toolkit_->Run(); }

void MessageBoxInterceptor::ProcessMessages() { toolkit_->ProcessMessages(); }

void MessageBoxInterceptor::Terminate() { toolkit_->Terminate(); }

bool MessageBoxInterceptor::Terminated() const { return toolkit_->Terminated(); }

// The toolkit's box is not opened, so the call returns as soon as the handler does.
void MessageBoxInterceptor::ShowMessage(const std::string& caption, const std::string& text) {
  on_message_(caption, text);
}

std::shared_ptr<JournalEffects> CreateJournalFromEnvironment() {
  const char* path = std::getenv(kJournalVariable);
  // An unset variable is passed as an empty path, which selects the sink that discards lines, so
  // the caller gets a usable object either way.
  return std::make_shared<JournalEffects>(path != nullptr ? path : "");
}

}  // namespace corvane::app
