// The effects of a test-hooks launcher: each outward effect is appended as one tab-separated
// line to the file that CORVANE_TEST_JOURNAL names (nothing is written without it):
//   message <caption> <text>              the box is dismissed at once, never shown
//   exec <command line> <show state>      the product is not started
//   setclock <YYYY-MM-DD HH:MM:SS.mmm> <weekday 0=Sunday>   the clock is never set; success
//   progress <minimum> <maximum> <position>   each change of the bar
//   exit <code>
// In texts a CR is written as \r, a LF as \n, a tab as \t and a backslash as \\.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/environment.h"
#include "platform/ui.h"

namespace corvane::app {

inline constexpr const char* kJournalVariable = "CORVANE_TEST_JOURNAL";

// Effects and run observer in one, with the message boxes that the toolkit hands it (see
// MessageBoxInterceptor): every line goes to the same sink, in order. The launcher's sink is
// the journal file; the app tests keep the lines in memory.
class JournalEffects : public Effects, public RunObserver {
 public:
  // Takes each line, without its line end.
  using Sink = std::function<void(const std::string& line)>;

  // Records into journal_path; an empty path records nothing.
  explicit JournalEffects(const std::string& journal_path);
  explicit JournalEffects(Sink sink) : sink_(std::move(sink)) {}

  // A message box, recorded and dismissed at once.
  void Message(const std::string& caption, const std::string& text);
  unsigned WinExec(const std::string& command_line, int show_state) override;
  // The clock itself is never touched: the record that would be set is written instead.
  bool SetLocalDateTime(service::TDateTime value) override;
  void ProgressChanged(std::int32_t minimum, std::int32_t maximum, std::int32_t position) override;
  void Exit(int code) override;

 private:
  Sink sink_;
};

// A window toolkit whose message box goes to on_message instead of the toolkit's own; every
// other call goes to the toolkit it wraps. A test-hooks launcher hands its boxes to the
// journal this way.
class MessageBoxInterceptor : public platform::NativeApplication {
 public:
  using MessageHandler = std::function<void(const std::string& caption, const std::string& text)>;
  MessageBoxInterceptor(std::unique_ptr<platform::NativeApplication> toolkit, MessageHandler on_message);

  std::unique_ptr<platform::NativeWindow> CreateMainWindow(const platform::WindowLayout& layout,
                                                           platform::WindowEvents& events) override;
  void Run() override;
  void ProcessMessages() override;
  void Terminate() override;
  bool Terminated() const override;
  void ShowMessage(const std::string& caption, const std::string& text) override;

 private:
  std::unique_ptr<platform::NativeApplication> toolkit_;
  MessageHandler on_message_;
};

// The journal that CORVANE_TEST_JOURNAL names.
std::shared_ptr<JournalEffects> CreateJournalFromEnvironment();

std::string EscapeJournalText(const std::string& text);

}  // namespace corvane::app
