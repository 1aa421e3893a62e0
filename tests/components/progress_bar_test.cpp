// The progress bar's range rules, with a view that records what the real bar would be told.
#include "components/progress_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"

namespace corvane::components {
namespace {

// Checks how a progress bar keeps its range and position and what it reports to an attached view.
// The recording view turns each report into a line of text, so one comparison of its list covers
// the values, their order and the absence of further calls. Tests clear the list after attaching,
// since attaching itself reports the range and then the position.
class RecordingView : public ProgressBarView {
 public:
  void SetRange(std::int32_t minimum, std::int32_t maximum) override {
    calls.push_back("range " + std::to_string(minimum) + ".." + std::to_string(maximum));
  }
  void SetPosition(std::int32_t position) override {
    calls.push_back("position " + std::to_string(position));
  }
  std::vector<std::string> calls;
};

TEST(ProgressBar, StartsAt0To100WithPosition0) {
  TProgressBar bar;
  RecordingView view;
  bar.AttachView(&view);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"range 0..100", "position 0"}));
}

// A bar at its start values with a view attached, the view's first report cleared.
class ViewedProgressBar : public ::testing::Test {
 protected:
  ViewedProgressBar() {
    bar.AttachView(&view);
    view.calls.clear();
  }
  TProgressBar bar;
  RecordingView view;
};

TEST_F(ViewedProgressBar, MaximumBelowMinimumRaisesAndChangesNothing) {
  bar.SetPosition(40);
  // The unary plus turns each lambda into a plain function pointer, giving the list one element
  // type. The three calls would leave a minimum above the maximum: 0 and -1, 101 and 100, 5 and 4.
  for (auto set : {+[](TProgressBar& b) { b.SetMax(-1); }, +[](TProgressBar& b) { b.SetMin(101); },
                   +[](TProgressBar& b) { b.SetRange(5, 4); }}) {
    try {
      set(bar);
      ADD_FAILURE() << "no failure";
    } catch (const EInvalidOperation& error) {
      EXPECT_STREQ(error.what(), "TProgressBar property out of range");
    }
  }
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.Position(), 40);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"position 40"}));
}

TEST(ProgressBar, RangeRules) {
  struct Row {
    const char* name;
    std::int32_t start_min, start_max, start_position;
    std::int32_t new_min, new_max;
    // The expected position afterwards. Raising the minimum from 0 to 60 leaves 50 alone although
    // it is now out of range, while lowering it from 10 to 0 moves 50 to the new minimum, 0.
    std::int32_t position;
    std::vector<std::string> calls;
  } rows[] = {
      {"equal_range_changes_nothing", 0, 100, 50, 0, 100, 50, {}},
      {"new_maximum_passed_on", 0, 100, 50, 0, 65536, 50, {"range 0..65536"}},
      {"empty_range_allowed", 0, 100, 50, 0, 0, 50, {"range 0..0"}},
      {"minimum_raised_keeps_position", 0, 100, 50, 60, 100, 50, {"range 60..100"}},
      {"minimum_lowered_moves_position", 10, 100, 50, 0, 100, 0, {"range 0..100", "position 0"}},
      {"negative_range", 0, 100, 50, -20, -10, -20, {"range -20..-10", "position -20"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TProgressBar bar;
    bar.SetRange(row.start_min, row.start_max);
    bar.SetPosition(row.start_position);
    RecordingView view;
    bar.AttachView(&view);
    // Drops what attaching reported, so the list holds the effect of the second SetRange alone.
    view.calls.clear();
    bar.SetRange(row.new_min, row.new_max);
    EXPECT_EQ(bar.Min(), row.new_min);
    EXPECT_EQ(bar.Max(), row.new_max);
    EXPECT_EQ(bar.Position(), row.position);
    EXPECT_EQ(view.calls, row.calls);
  }
}

TEST_F(ViewedProgressBar, PositionOutsideTheRangeIsPassedOnUnchanged) {
  bar.SetMax(10);
  // No clamping to 0..10: the view gets the value as given.
  bar.SetPosition(98304);
  bar.SetPosition(-7);
  EXPECT_EQ(bar.Position(), -7);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"range 0..10", "position 98304", "position -7"}));
}

}  // namespace
}  // namespace corvane::components
