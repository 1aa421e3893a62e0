// The clock phase by rows: the clock reply, the local clock's readings in the order the phase
// takes them (today's date, then the time of day for the ahead test and again for the behind
// test), and the clock value set, if any.
#include "app/clock_phase.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "components/memo.h"

namespace corvane::app::testing {
namespace {

// The reply's time and the phase's own tolerance are both read under these settings. "11.00.00"
// converts with '.' as the separator while the tolerance does not, so a same-day reply raises, but
// a reply for another day is set before the tolerance is needed.
platform::RegionalSettings DotTimeSettings() {
  platform::RegionalSettings settings = BrazilianSettings();
  settings.time_separator = '.';
  return settings;
}

// The rows fill this struct by position, so a new field belongs at the end with a default; one
// placed in the middle would shift the values of the rows below.
struct ClockRow {
  const char* name;
  std::string reply;
  // Handed out one per read. A row with a single reading still has to serve up to three reads, so
  // that one value stands for a clock that does not move during the phase.
  std::vector<platform::SystemTime> readings;
  std::string set_to;  // "" when the clock is left alone; else the record and its weekday (0 = Sunday)
  // True when the phase must raise; set_to then stays empty, because the clock must also be left
  // alone.
  bool fails = false;
  platform::RegionalSettings settings = BrazilianSettings();
  // The default 0 is 30/12/1899 in TDateTime, so it holds back none of the rows that leave it out.
  service::TDateTime clock_floor = 0;  // the deployment's earliest moment
};

void PrintTo(const ClockRow& row, std::ostream* out) { *out << row.name; }

// Defined above kRows because objects in one source file are initialized from top to bottom, and
// the rows copy this value into their readings.
const platform::SystemTime kNoon = At(2024, 3, 25, 12, 0, 0, 0);

// Runs while kRows is being initialized, before the tests start. The value is a whole day, so the
// floor falls at midnight: with Day(2024, 3, 22), a reply of 21/03 23:59:59 is ignored and 22/03
// 00:00:00 is set.
service::TDateTime Day(int year, int month, int day) {
  service::TDateTime date = 0;
  EXPECT_TRUE(service::TryEncodeDate(year, month, day, date));
  return date;
}

const ClockRow kRows[] = {
    {"same time", "#,25/03/2024,12:00:00", {kNoon}, ""},
    {"local four minutes behind", "#,25/03/2024,12:00:00", {At(2024, 3, 25, 11, 56, 0, 0)}, ""},
    {"local four minutes ahead", "#,25/03/2024,12:00:00", {At(2024, 3, 25, 12, 4, 0, 0)}, ""},
    {"ahead by ten minutes and a millisecond", "#,25/03/2024,12:00:00", {At(2024, 3, 25, 12, 10, 0, 1)},
     "2024-03-25 12:00:00.000\t1"},
    {"ahead by a millisecond less than ten minutes", "#,25/03/2024,12:00:00", {At(2024, 3, 25, 12, 9, 59, 999)}, ""},
    {"behind by ten minutes and a millisecond", "#,25/03/2024,12:00:00", {At(2024, 3, 25, 11, 49, 59, 999)},
     "2024-03-25 12:00:00.000\t1"},
    {"behind by a millisecond less than ten minutes", "#,25/03/2024,12:00:00", {At(2024, 3, 25, 11, 50, 0, 1)}, ""},
    {"eleven minutes ahead", "#,25/03/2024,14:07:33", {At(2024, 3, 25, 14, 18, 33, 0)}, "2024-03-25 14:07:33.000\t1"},
    {"the behind test reads the clock anew", "#,25/03/2024,12:00:00",
     {kNoon, kNoon, At(2024, 3, 25, 11, 45, 0, 0)}, "2024-03-25 12:00:00.000\t1"},
    {"midnight crossing: another day although five minutes apart", "#,15/12/2024,00:03:00",
     {At(2024, 12, 14, 23, 58, 0, 0)}, "2024-12-15 00:03:00.000\t0"},
    {"one day back, same time", "#,24/03/2024,12:00:00", {kNoon}, "2024-03-24 12:00:00.000\t0"},
    {"two-digit year in the window", "#,24/03/24,12:00:00", {kNoon}, "2024-03-24 12:00:00.000\t0"},
    {"day and month only: the current year", "#,24/03,12:00:00", {kNoon}, "2024-03-24 12:00:00.000\t0"},
    {"another day without a time: its midnight", "#,24/03/2024", {kNoon}, "2024-03-24 00:00:00.000\t0"},
    {"items after the time are not read", "#,24/03/2024,12:00:00,5", {kNoon}, "2024-03-24 12:00:00.000\t0"},
    {"marker alone: date does not convert", "#", {kNoon}, "", true},
    {"marker with a character after it", "#!,24/03/2024,12:00:00", {kNoon}, ""},
    {"same day, time missing", "#,25/03/2024", {kNoon}, "", true},
    {"same day, time not a time", "#,25/03/2024,noon", {kNoon}, "", true},
    {"another day, time not a time", "#,24/03/2024,noon", {kNoon}, "", true},
    {"date not a date", "#,2024-03-25,12:00:00", {kNoon}, "", true},
    {"time separator '.': the tolerance does not convert", "#,25/03/2024,11.00.00",
     {kNoon}, "", true, DotTimeSettings()},
    {"time separator '.': another day is still set", "#,24/03/2024,11.00.00", {kNoon}, "2024-03-24 11:00:00.000\t0",
     false, DotTimeSettings()},
    // A moment before the launcher can have been built is ignored, as a reply that says nothing
    // is; the floor itself is set.
    {"a failed server clock's 30/12/1899", "#,30/12/1899,00:00:00", {kNoon}, "", false, BrazilianSettings(),
     Day(2024, 3, 22)},
    {"a second before the floor", "#,21/03/2024,23:59:59", {kNoon}, "", false, BrazilianSettings(), Day(2024, 3, 22)},
    {"the floor itself", "#,22/03/2024,00:00:00", {kNoon}, "2024-03-22 00:00:00.000\t5", false, BrazilianSettings(),
     Day(2024, 3, 22)},
};

class ClockPhaseTest : public ::testing::TestWithParam<ClockRow> {};

TEST_P(ClockPhaseTest, SetsTheClockAsTheRowSays) {
  const ClockRow& row = GetParam();
  TempFolder root;
  Deployment deployment = TestDeployment(root / "corvane");
  deployment.clock_floor = row.clock_floor;
  FakeServices services;
  // Keyed by the plain target, which is what is requested when the deployment has no service key;
  // with a key the target would end in a fresh nonce that a fixed entry could not name.
  services.replies[kClockRequestTarget] = row.reply;
  RecordingEffects effects;
  effects.clock_readings = row.readings;
  components::TMemo memo;
  // The same recorder fills two places in the context, so the readings it hands out and the clock
  // changes it receives can be checked on one object.
  PhaseContext context{services, memo, deployment, effects, effects, row.settings, [] {}};

  if (row.fails) {
    EXPECT_THROW(ClockPhase(context), Exception);
  } else {
    EXPECT_NO_THROW(ClockPhase(context));
  }
  // Checked for failing rows too: a phase that set the clock and then raised would not pass.
  const std::vector<std::string> expected =
      row.set_to.empty() ? std::vector<std::string>{} : std::vector<std::string>{"setclock\t" + row.set_to};
  EXPECT_EQ(effects.Lines("setclock"), expected);
  // Only an upper bound, since a row may stop at the date or raise earlier;
  // ReadsTheClockOncePerTestReached checks exact counts.
  EXPECT_LE(effects.clock_reads, 3);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClockPhaseTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ClockRow>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and requires them to be unique, so two rows must not differ in
                           // punctuation alone. The cast is needed because isalnum is undefined
                           // for a negative char.
                           for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(ClockPhase, ReadsTheClockOncePerTestReached) {
  struct Case {
    std::string reply;
    platform::SystemTime local;
    int reads;
  };
  // With noon as the local time, a reply for 24/03 ends after the date read, 11:00 ends at the
  // ahead test's read, and 13:00 needs the behind test's read as well. A clock left alone also
  // costs all three, as both tests must fail first.
  for (const Case& c : {Case{"#,24/03/2024,12:00:00", kNoon, 1},                       // date differs
                        Case{"#,25/03/2024,11:00:00", kNoon, 2},                       // ahead
                        Case{"#,25/03/2024,13:00:00", kNoon, 3},                       // behind
                        Case{"#,25/03/2024,12:00:00", kNoon, 3}}) {                    // left alone
    TempFolder root;
    const Deployment deployment = TestDeployment(root / "corvane");
    FakeServices services;
    services.replies[kClockRequestTarget] = c.reply;
    RecordingEffects effects;
    effects.clock_readings = {c.local};
    components::TMemo memo;
    const platform::RegionalSettings settings = BrazilianSettings();
    PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
    ClockPhase(context);
    EXPECT_EQ(effects.clock_reads, c.reads) << c.reply;
  }
}

// No reply is registered for the clock request, so the fake service raises. The error must leave
// ClockPhase as it is, and zero clock reads show that the request comes before the first look at
// the local clock.
TEST(ClockPhase, RequestFailureRaisesWithoutTouchingTheClock) {
  TempFolder root;
  const Deployment deployment = TestDeployment(root / "corvane");
  FakeServices services;
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  EXPECT_THROW(ClockPhase(context), ESocketError);
  // The whole journal is compared, not just its setclock lines, so a message shown by the phase
  // itself would fail here as well.
  EXPECT_TRUE(effects.journal.empty());
  EXPECT_EQ(effects.clock_reads, 0);
}

}  // namespace
}  // namespace corvane::app::testing
