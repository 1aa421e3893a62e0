// The launcher window as designed, at 96 pixels per inch.
#include "app/Unit1.h"
#include "resources/splash.h"

namespace corvane::app {

platform::WindowLayout Form1Layout() {
  platform::WindowLayout layout;
  layout.caption = "Corvane";
  layout.left = 238;
  layout.top = 133;
  layout.client_width = 538;
  layout.client_height = 336;
  layout.image = {8, 8, 521, 273};
  layout.splash_jpeg = resources::kSplashJpeg;
  layout.splash_jpeg_size = resources::kSplashJpegSize;
  layout.label = {416, 256, 108, 25};
  layout.label_text = "Aguarde...";
  layout.label_font = "Tahoma";
  layout.label_font_height = -21;
  layout.label_bold = true;
  layout.progress = {9, 287, 520, 17};
  return layout;
}

void ApplyForm1Design(TForm1& form) {
  const platform::WindowLayout layout = Form1Layout();
  form.Image1.bounds = layout.image;
  form.Image1.jpeg = layout.splash_jpeg;
  form.Image1.jpeg_size = layout.splash_jpeg_size;
  form.Label1.bounds = layout.label;
  form.Label1.caption = layout.label_text;
  form.Label1.font_name = layout.label_font;
  form.Label1.font_height = layout.label_font_height;
  form.Label1.bold = layout.label_bold;
  // Memo1: hidden, word wrap off, at 9,304 (32 x 24); its lines hold the reply items.
  form.Timer1.SetEnabled(false);
  form.Timer1.SetInterval(3000);
}

}  // namespace corvane::app
