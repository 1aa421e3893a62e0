/*
 * Builds a fixed-size modal window around one measured text and an OK button. The constructor
 * settles the line ends, measures text and caption, sizes the window from them and centres it, but
 * leaves it hidden until Show. The button and the window's own callback both end in Dismiss, which
 * only clears open_; the window stays up until Close or the destructor hides it. A caller
 * therefore has to keep FLTK's events running while Open() holds, then call Close.
 */
#include "platform/posix/ui/message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <utility>

#include "platform/posix/ui/widgets.h"

namespace corvane::platform::fltk {
namespace {

constexpr Fl_Font kTextFont = FL_HELVETICA;
constexpr int kTextSize = 12;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMinimumWidth = 180;
// Room the caption needs beside the title bar's buttons, so that it is not cut short.
constexpr int kCaptionAllowance = 96;

// Lines of text drawn as they are: no '@' symbols, no '&' underlines.
class TextBlock : public Fl_Widget {
 public:
  TextBlock(int x, int y, int w, int h, std::string text) : Fl_Widget(x, y, w, h), text_(std::move(text)) {
    box(FL_NO_BOX);
  }
  void draw() override {
    fl_font(kTextFont, kTextSize);
    fl_color(WindowTextColour());
    fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
  }

 private:
  std::string text_;
};

// The default and cancel button in one: Enter presses it here, and FLTK hands Esc to the
// box's own callback, which does the same.
class OkButton : public Fl_Button {
 public:
  OkButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h, "OK") {}
  int handle(int event) override {
    // A key that the focused widget leaves unused comes round again as FL_SHORTCUT; returning 1
    // ends its delivery.
    if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }
};

}  // namespace

std::string MessageBox::DisplayText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines += '\n';
      // Skips the LF of a CR LF pair, so "a\r\n\rb" becomes "a\n\nb": two breaks, not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

MessageBox::MessageBox(const std::string& caption, const std::string& text) : text_(DisplayText(text)) {
  fl_font(kTextFont, kTextSize);
  int text_width = 0;
  int text_height = 0;
  // Needs the font set above, the one draw() uses; a starting width of 0 means no wrapping, and
  // the last 0 leaves symbols off as in draw().
  fl_measure(text_.c_str(), text_width, text_height, 0);
  const int caption_width = static_cast<int>(fl_width(caption.c_str())) + kCaptionAllowance;
  // The widest need wins: a text 100 wide and a caption 60 wide give max(132, 107, 156, 180) =
  // 180.
  const int width = std::max({text_width + 2 * kMargin, kButtonWidth + 2 * kMargin, caption_width, kMinimumWidth});
  const int height = kMargin + text_height + kMargin + kButtonHeight + kMargin / 2 + 4;

  window_ = std::make_unique<Fl_Double_Window>(width, height);
  window_->copy_label(caption.c_str());
  window_->color(ButtonFaceColour());
  // The open window is the current group, so it adopts this widget and the button and deletes them
  // with itself.
  new TextBlock(kMargin, kMargin, text_width, text_height, text_);
  auto* button = new OkButton((width - kButtonWidth) / 2, kMargin + text_height + kMargin, kButtonWidth, kButtonHeight);
  button->color(ButtonFaceColour());
  button->labelsize(kTextSize);
  button->callback(Dismiss, this);
  window_->end();
  window_->callback(Dismiss, this);  // the close box and Esc
  window_->set_modal();
  // Equal minimum and maximum sizes keep the user from resizing the window.
  window_->size_range(width, height, width, height);

  int screen_x = 0, screen_y = 0, screen_w = 0, screen_h = 0;
  Fl::screen_xywh(screen_x, screen_y, screen_w, screen_h, 0);
  window_->position(screen_x + (screen_w - width) / 2, screen_y + (screen_h - height) / 2);
}

MessageBox::~MessageBox() { Close(); }

void MessageBox::Show() {
  open_ = true;
  window_->show();
}

void MessageBox::Close() {
  open_ = false;
  if (window_ && window_->shown()) window_->hide();
}

void MessageBox::Dismiss(Fl_Widget*, void* data) { static_cast<MessageBox*>(data)->open_ = false; }

}  // namespace corvane::platform::fltk
