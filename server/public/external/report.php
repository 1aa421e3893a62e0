<?php
// A fleet report: what a launcher built with fleet reports says after its update phase, posted
// as application/x-www-form-urlencoded (fleet_store.php reads and keeps it; with release
// folders, fleet_release.php then sees whether the current release must stop). Answers 204 when
// it is kept; 405 to anything but POST, 413 to a body over 2 KiB, 400 to a field missing or
// not as it must be, 429 once the install id has sent 60 reports in the hour, 404 with fleet
// storage off, 503 when the storage fails.
require __DIR__ . '/../../fleet_store.php';

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    header('Allow: POST');
    corvane_answer(405, "POST only\n");
    return;
}
$dsn = fleet_dsn();
if ($dsn === null) {
    corvane_answer(404, "fleet reports are not kept here\n");
    return;
}
// The declared length, then what is read: never more than the limit and one byte, whatever
// PHP's own limits.
$length = $_SERVER['CONTENT_LENGTH'] ?? '';
if ($length !== '' && (!ctype_digit($length) || strlen($length) > 6 || (int)$length > FLEET_BODY_LIMIT)) {
    corvane_answer(413, "report over 2 KiB\n");
    return;
}
$input = fopen('php://input', 'rb');
$body = $input === false ? '' : stream_get_contents($input, FLEET_BODY_LIMIT + 1);
if ($body === false || strlen($body) > FLEET_BODY_LIMIT) {
    corvane_answer(413, "report over 2 KiB\n");
    return;
}
[$report, $bad] = fleet_parse_report($body);
if ($report === null) {
    corvane_answer(400, "bad field: $bad\n");
    return;
}
try {
    $db = fleet_open($dsn);
    $kept = fleet_store_report($db, $report, time());
} catch (Throwable $e) {
    fleet_log_failure($e);
    corvane_answer(503, "fleet storage unavailable\n");
    return;
}
if (!$kept) {
    header('Retry-After: 3600');
    corvane_answer(429, "too many reports from this install\n");
    return;
}
// With release folders, a report for the current release may halt its rollout (the automatic
// stop); the report is kept whatever that check does.
$releases = corvane_setting('releases_dir');
if ($releases !== null && $releases !== '') {
    require __DIR__ . '/../../fleet_release.php';
    try {
        release_check_report($db, release_dir(), $report, time());
    } catch (Throwable $e) {
        fleet_log_failure($e);
    }
}
corvane_answer(204, '');
