// Decoding the splash picture needs no display.
#include "platform/jpeg/jpeg_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/splash.h"

namespace corvane::platform::fltk {
namespace {

TEST(DecodeJpeg, TheBuiltInSplashIsA560By420ColourPicture) {
  const std::optional<DecodedImage> image = DecodeJpeg(resources::kSplashJpeg, resources::kSplashJpegSize);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 560);
  EXPECT_EQ(image->height, 420);
  ASSERT_EQ(image->pixels.size(), 560u * 420u * 3u);
  // The file itself: a baseline (SOF0) JFIF JPEG.
  const std::string bytes(reinterpret_cast<const char*>(resources::kSplashJpeg), resources::kSplashJpegSize);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);
  EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos) << "not progressive";
  // Colour, not grey: some pixel has channels that differ.
  bool coloured = false;
  for (std::size_t i = 0; i + 2 < image->pixels.size() && !coloured; i += 3) {
    coloured = image->pixels[i] != image->pixels[i + 1] || image->pixels[i + 1] != image->pixels[i + 2];
  }
  EXPECT_TRUE(coloured);
}

TEST(DecodeJpeg, BytesThatAreNoPictureGiveNothingInsteadOfEndingTheProgram) {
  const std::vector<unsigned char> splash(resources::kSplashJpeg, resources::kSplashJpeg + resources::kSplashJpegSize);
  const std::string garbage = "GIF89a not a jpeg at all";
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"another format", std::vector<unsigned char>(garbage.begin(), garbage.end())},
      {"start of image marker only", {0xFF, 0xD8}},
      {"header cut short", std::vector<unsigned char>(splash.begin(), splash.begin() + 40)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeJpeg(c.bytes.data(), c.bytes.size()).has_value()) << c.what;
  }
}

TEST(DecodeJpeg, APictureCutShortKeepsItsSize) {
  // libjpeg pads a truncated scan rather than failing; the window then shows what there is.
  const std::optional<DecodedImage> image = DecodeJpeg(resources::kSplashJpeg, resources::kSplashJpegSize / 2);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 560);
  EXPECT_EQ(image->height, 420);
}

}  // namespace
}  // namespace corvane::platform::fltk
