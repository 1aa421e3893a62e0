// How the message box lays out its text; needs no display.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/ui/message_box.h"

namespace corvane::platform::fltk {
namespace {

// Feeds raw texts to the static MessageBox::DisplayText and compares the results, so no box is
// created. CR LF counts as one break but LF CR as two, which turns "one\n\rtwo" into "one\n\ntwo".
TEST(MessageBoxText, EachLineBreakConventionStartsOneNewLine) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Falha ao atualizar o sistema.\rTente inicializar o sistema novamente.",
       "Falha ao atualizar o sistema.\nTente inicializar o sistema novamente."},
      {"one\r\ntwo", "one\ntwo"},
      {"one\ntwo", "one\ntwo"},
      {"one\r\rtwo", "one\n\ntwo"},
      {"one\n\rtwo", "one\n\ntwo"},
      {"ends with CR\r", "ends with CR\n"},
      {"50% @ 100 & more", "50% @ 100 & more"},
      {"", ""},
  };
  // The input doubles as the failure message, since the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(MessageBox::DisplayText(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace corvane::platform::fltk
