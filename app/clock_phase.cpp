/*
 * Compares the service's date and time with the local clock and hands the service's moment to the
 * effects when they disagree. The reply is split into the shared memo, read back as two texts, and
 * tested by date, then for a clock that is ahead, then for one that is behind. Errors from the
 * request or the conversions pass out to the caller.
 */
#include "app/clock_phase.h"

#include <optional>
#include <string>

#include "app/authenticated_service.h"
#include "platform/errors.h"
#include "service/conversions.h"
#include "service/date_time.h"
#include "service/reply_items.h"

namespace corvane::app {
namespace {

constexpr double kMillisecondsPerDay = 86400000.0;

service::TDateTime TodaysDate(LocalClock& clock) {
  const platform::SystemTime now = clock.ReadLocalClock();
  service::TDateTime date = 0;
  if (!service::TryEncodeDate(now.wYear, now.wMonth, now.wDay, date)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return date;
}

service::TDateTime LocalTimeOfDay(LocalClock& clock) {
  const platform::SystemTime now = clock.ReadLocalClock();
  const long milliseconds = now.wHour * 3600000L + now.wMinute * 60000L + now.wSecond * 1000L + now.wMilliseconds;
  // A TDateTime counts days, so a time of day is a fraction: 06:00 is 21600000 ms, which gives
  // 0.25.
  return milliseconds / kMillisecondsPerDay;
}

}  // namespace

void ClockPhase(PhaseContext& context) {
  const platform::RegionalSettings& settings = context.regional_settings;
  LocalClock& clock = context.local_clock;
  components::TMemo& items = context.reply_items;

  service::SplitReply(FetchServiceReply(context, kClockRequestTarget, nullptr), items);
  const std::optional<service::ClockReply> reply = service::ReadClockReply(items);
  if (!reply) return;

  // The tests run in this order and each reads the clock anew; the first that holds sets it.
  bool set_clock = false;
  const service::TDateTime reply_date =
      service::TextToDate(reply->date, settings, clock.CurrentYear());
  // A different date decides whatever the distance: 23:59 here against 00:01 tomorrow sets the
  // clock, though only two minutes lie between.
  if (reply_date != TodaysDate(clock)) set_clock = true;

  if (!set_clock) {
    const service::TDateTime reply_time = service::TextToTime(reply->time, settings);
    const double ahead = LocalTimeOfDay(clock) - reply_time;
    // Ten minutes is about 0.00694 of a day, so 10:15 here against 10:00 (0.0104) sets the clock.
    // A clock that is behind gives a negative value and is left to the next test.
    if (ahead > service::TextToTime(kClockTolerance, settings)) set_clock = true;
  }
  if (!set_clock) {
    const service::TDateTime reply_time = service::TextToTime(reply->time, settings);
    const double behind = reply_time - LocalTimeOfDay(clock);
    if (behind > service::TextToTime(kClockTolerance, settings)) set_clock = true;
  }
  if (!set_clock) return;

  const std::string server_date_time = reply->date + " " + reply->time;
  const service::TDateTime server_moment = service::TextToDateTime(server_date_time, settings, clock.CurrentYear());
  // A moment before the launcher was built cannot be the time: such a reply is ignored, as one
  // that says nothing is.
  if (server_moment < context.deployment.clock_floor) return;
  context.effects.SetLocalDateTime(server_moment);
}

}  // namespace corvane::app
