#include "platform/posix/ui/widgets.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <utility>

namespace corvane::platform::fltk {

Fl_Color ButtonFaceColour() { return fl_rgb_color(240, 240, 240); }
Fl_Color WindowTextColour() { return fl_rgb_color(0, 0, 0); }
Fl_Color HighlightColour() { return fl_rgb_color(0, 120, 215); }

SplashImage::SplashImage(int x, int y, int w, int h, std::optional<DecodedImage> picture)
    : Fl_Widget(x, y, w, h), picture_(std::move(picture)) {
  box(FL_NO_BOX);
}

void SplashImage::draw() {
  if (!picture_) return;
  const int visible_width = std::min(w(), picture_->width);
  const int visible_height = std::min(h(), picture_->height);
  if (visible_width <= 0 || visible_height <= 0) return;
  // The row length tells FLTK to step over the columns cut off at the right.
  fl_draw_image(picture_->pixels.data(), x(), y(), visible_width, visible_height, 3, picture_->width * 3);
}

TransparentLabel::TransparentLabel(int x, int y, int w, int h, std::string text, Fl_Font font, int pixel_size)
    : Fl_Widget(x, y, w, h), text_(std::move(text)), font_(font), pixel_size_(pixel_size) {
  box(FL_NO_BOX);
  // Sized to its text, whatever face fontconfig found for the name.
  fl_open_display();
  fl_font(font_, pixel_size_);
  int text_width = 0;
  int text_height = 0;
  fl_measure(text_.c_str(), text_width, text_height, 0);
  if (text_width > 0 && text_height > 0) size(text_width, text_height);
}

void TransparentLabel::draw() {
  fl_font(font_, pixel_size_);
  fl_color(WindowTextColour());
  // Without symbol interpretation: an '@' in the text is just a character.
  fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
}

ProgressBar::ProgressBar(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
  box(FL_THIN_DOWN_BOX);
  color(ButtonFaceColour());
}

void ProgressBar::SetRange(std::int32_t minimum, std::int32_t maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void ProgressBar::SetPosition(std::int32_t position) { position_ = position; }

double ProgressBar::FilledFraction() const {
  if (maximum_ <= minimum_) return 0.0;
  const double span = static_cast<double>(maximum_) - static_cast<double>(minimum_);
  const double done = static_cast<double>(position_) - static_cast<double>(minimum_);
  return std::clamp(done / span, 0.0, 1.0);
}

void ProgressBar::draw() {
  draw_box();
  const int inner_x = x() + Fl::box_dx(box()) + 1;
  const int inner_y = y() + Fl::box_dy(box()) + 1;
  const int inner_w = w() - Fl::box_dw(box()) - 2;
  const int inner_h = h() - Fl::box_dh(box()) - 2;
  if (inner_w <= 0 || inner_h <= 0) return;
  const int filled = static_cast<int>(FilledFraction() * inner_w + 0.5);
  // Blocks as wide as two thirds of the bar's height, two pixels apart; the last one may be
  // cut at the filled length.
  const int block = std::max(2, inner_h * 2 / 3);
  constexpr int kGap = 2;
  fl_color(HighlightColour());
  for (int left = 0; left < filled; left += block + kGap) {
    fl_rectf(inner_x + left, inner_y, std::min(block, filled - left), inner_h);
  }
}

}  // namespace corvane::platform::fltk
