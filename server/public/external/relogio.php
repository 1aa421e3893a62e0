<?php
// The clock reply: marker, date and time that the client's local clock should show, written
// in the client's regional date and time format (Brazilian by default).
require __DIR__ . '/../../service_config.php';

$body = corvane_setting('clock_body');
if ($body !== null) {
    corvane_answer(200, $body);
    return;
}
try {
    $zone = new DateTimeZone(corvane_setting('clock_timezone', 'America/Sao_Paulo'));
    $fixed = corvane_setting('clock_fixed');
    $moment = new DateTime($fixed !== null && $fixed !== '' ? $fixed : 'now', $zone);
    $offset = (int)corvane_setting('clock_offset_seconds', '0');
    if ($offset !== 0) {
        $moment->modify(sprintf('%+d seconds', $offset));
    }
} catch (Exception $e) {
    corvane_answer(500, "clock misconfigured\n");
    return;
}
corvane_answer(200, '#,' . corvane_reply_item($moment->format(corvane_setting('clock_date_format', 'd/m/Y'))) . ','
                        . corvane_reply_item($moment->format(corvane_setting('clock_time_format', 'H:i:s'))));
