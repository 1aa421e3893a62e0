// The launcher window as designed, at 96 pixels per inch.
#include "resources/form1_layout.h"

#include "resources/splash.h"

namespace corvane::resources {

platform::WindowLayout Form1Layout() {
  platform::WindowLayout layout;
  layout.caption = "Corvane";
  layout.left = 238;
  layout.top = 133;
  layout.client_width = 538;
  layout.client_height = 336;
  layout.image = {8, 8, 521, 273};
  layout.splash_jpeg = kSplashJpeg;
  // The array is declared without a bound, so sizeof cannot give its length here.
  layout.splash_jpeg_size = kSplashJpegSize;
  // The notice lies over the picture's lower right corner: both end 281 pixels down, 256 + 25 and
  // 8 + 273.
  layout.label = {416, 256, 108, 25};
  layout.label_text = "Aguarde...";
  layout.label_font = "Tahoma";
  layout.label_font_height = -21;
  layout.label_bold = true;
  layout.progress = {9, 287, 520, 17};
  return layout;
}

}  // namespace corvane::resources
