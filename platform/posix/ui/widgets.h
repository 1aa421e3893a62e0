// The launcher window's controls drawn with FLTK: the splash picture, the transparent label
// and the progress bar.
#pragma once

#include <FL/Fl_Widget.H>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/jpeg/jpeg_decode.h"

namespace corvane::platform::fltk {

// The picture at its own size from the control's top-left corner, cut off at the control's
// edges; nothing where the picture does not reach.
class SplashImage : public Fl_Widget {
 public:
  SplashImage(int x, int y, int w, int h, std::optional<DecodedImage> picture);
  void draw() override;

 private:
  std::optional<DecodedImage> picture_;
};

// One line of text drawn over whatever lies beneath it, the control sized to the text.
class TransparentLabel : public Fl_Widget {
 public:
  TransparentLabel(int x, int y, int w, int h, std::string text, Fl_Font font, int pixel_size);
  void draw() override;

 private:
  std::string text_;
  Fl_Font font_;
  int pixel_size_;
};

// A horizontal segmented bar with a 32-bit range. Any position is kept; the drawing clamps it
// to the range.
class ProgressBar : public Fl_Widget {
 public:
  ProgressBar(int x, int y, int w, int h);
  void draw() override;
  void SetRange(std::int32_t minimum, std::int32_t maximum);
  void SetPosition(std::int32_t position);
  // The filled share of the bar, 0 to 1.
  double FilledFraction() const;

 private:
  std::int32_t minimum_ = 0;
  std::int32_t maximum_ = 100;
  std::int32_t position_ = 0;
};

// Colours shared by the window and the message box.
Fl_Color ButtonFaceColour();
Fl_Color WindowTextColour();
Fl_Color HighlightColour();

}  // namespace corvane::platform::fltk
