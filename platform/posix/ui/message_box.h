// The plain modal message box: caption, text, one "OK" button, no icon, centred on the screen.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <memory>
#include <string>

namespace corvane::platform::fltk {

class MessageBox {
 public:
  MessageBox(const std::string& caption, const std::string& text);
  ~MessageBox();
  MessageBox(const MessageBox&) = delete;
  MessageBox& operator=(const MessageBox&) = delete;

  void Show();
  // Until the button is pressed (also by Enter or Esc) or the box is closed.
  bool Open() const { return open_; }
  void Close();

  // The text as the box lays it out: CR LF, CR and LF each start a new line.
  static std::string DisplayText(const std::string& text);

 private:
  static void Dismiss(Fl_Widget* widget, void* data);

  std::unique_ptr<Fl_Double_Window> window_;
  std::string text_;
  bool open_ = false;
};

}  // namespace corvane::platform::fltk
