// The effects of a test-hooks launcher: each outward effect is appended as one tab-separated
// line to the file that CORVANE_TEST_JOURNAL names (nothing is written without it):
//   message <caption> <text>              the box is dismissed at once, never shown
//   exec <command line> <show state>      the product is not started
//   setclock <YYYY-MM-DD HH:MM:SS.mmm> <weekday 0=Sunday>   the clock is never set; success
//   progress <minimum> <maximum> <position>   each change of the bar
//   exit <code>
// In texts a CR is written as \r, a LF as \n, a tab as \t and a backslash as \\.
#pragma once

#include <memory>
#include <string>

#include "app/environment.h"

namespace corvane::app {

inline constexpr const char* kJournalVariable = "CORVANE_TEST_JOURNAL";

// Records into journal_path; an empty path records nothing.
std::shared_ptr<Effects> CreateJournalEffects(const std::string& journal_path);

std::string EscapeJournalText(const std::string& text);

}  // namespace corvane::app
