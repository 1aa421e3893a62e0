// The effect journal of a test-hooks launcher: the exact line format that outside checks read.
#include "app/effects/journal_effects.h"

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "platform/headless/headless_ui.h"
#include "service/date_time.h"

namespace corvane::app::testing {
namespace {

// The file is seeded with a line that must survive, since the journal appends. The interceptor
// turns the message box into a journal line, so the headless toolkit behind it records no message.
TEST(JournalEffects, WritesOneTabSeparatedLinePerEffect) {
  TempFolder folder;
  const std::string journal = folder / "journal.tsv";
  WriteWhole(journal, "earlier\n");
  auto effects = std::make_shared<JournalEffects>(journal);
  auto headless = std::make_unique<platform::headless::HeadlessApplication>();
  // Taken before the move below; the toolkit then owns the object, so the reference holds as long
  // as the toolkit does.
  const platform::headless::HeadlessApplication& ui = *headless;
  MessageBoxInterceptor toolkit(std::move(headless), [effects](const std::string& caption, const std::string& text) {
    effects->Message(caption, text);
  });

  toolkit.ShowMessage("Atualizador", "Falha ao atualizar o sistema.\rTente inicializar o sistema novamente.");
  // WinExec reports success by a value above 31, so callers see a started program though only a
  // line is written.
  EXPECT_EQ(effects->WinExec("/opt/corvane/corvane.exe", 3), 33u);
  service::TDateTime noon = 0;
  ASSERT_TRUE(service::TryEncodeDate(2008, 12, 14, noon));
  EXPECT_TRUE(effects->SetLocalDateTime(noon + 0.5));
  // This is 0.4 ms before the end of day 0, 1899-12-30. Rounding to whole milliseconds has to
  // carry into the date, giving 1899-12-31 00:00:00.000 and not an hour of 24.
  EXPECT_TRUE(effects->SetLocalDateTime(1.0 - 0.4 / 86400000.0));
  effects->ProgressChanged(0, 98304, 65536);
  effects->Exit(0);

  EXPECT_EQ(ReadWhole(journal),
            "earlier\n"
            "message\tAtualizador\tFalha ao atualizar o sistema.\\rTente inicializar o sistema novamente.\n"
            "exec\t/opt/corvane/corvane.exe\t3\n"
            "setclock\t2008-12-14 12:00:00.000\t0\n"
            "setclock\t1899-12-31 00:00:00.000\t0\n"
            "progress\t0\t98304\t65536\n"
            "exit\t0\n");
  EXPECT_TRUE(ui.Messages().empty()) << "the box is never shown";
}

TEST(JournalEffects, ValueWithoutARecordIsNotSet) {
  TempFolder folder;
  const std::string journal = folder / "journal.tsv";
  auto effects = std::make_shared<JournalEffects>(journal);
  // A billion days lies far past the years a system time can hold, so the call fails and leaves no
  // line.
  EXPECT_FALSE(effects->SetLocalDateTime(1e9));
  EXPECT_EQ(ReadWhole(journal), "");
}

TEST(JournalEffects, WithoutAJournalNothingIsWritten) {
  // An empty path turns writing off, but the effects still report success.
  auto effects = std::make_shared<JournalEffects>("");
  EXPECT_EQ(effects->WinExec("/opt/corvane/corvane.exe", 3), 33u);
  EXPECT_TRUE(effects->SetLocalDateTime(40000.5));
}

TEST(JournalEffects, EscapesControlCharactersAndBackslash) {
  // The backslash is doubled too, so that an escaped control character differs from the same two
  // characters in the text.
  EXPECT_EQ(EscapeJournalText("a\rb\nc\td\\e"), "a\\rb\\nc\\td\\\\e");
}

}  // namespace
}  // namespace corvane::app::testing
