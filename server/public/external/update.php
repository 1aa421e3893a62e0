<?php
// The update reply: marker, version text and CRC-32 of the current product executable, as
// `corvane-publish reply` wrote them. Answered byte for byte.
//
// With releases_dir set, the reply is that of the release this PC gets (fleet_release.php):
// the current release's for the share of the fleet the rollout has reached, else the previous
// release's. Without it the update_reply_file is answered as ever.
//
// A launcher built with fleet reports adds i=<install id>: the PC is then recorded as seen,
// with the version the reply named, once the reply is answered. A request without a
// well-formed i never opens fleet storage for that record, and no failure of the storage
// touches the reply.
require __DIR__ . '/../../service_config.php';

if (($_GET['sistema'] ?? '') !== 'M') {
    corvane_answer(404, "unknown system\n");
    return;
}
$releases = corvane_setting('releases_dir');
if ($releases !== null && $releases !== '') {
    require __DIR__ . '/../../fleet_release.php';
    try {
        [$status, $body, $offered] = release_answer(release_dir(), $_GET['i'] ?? null, time());
    } catch (RuntimeException $e) {
        corvane_answer(500, $e->getMessage() . "\n");
        return;
    }
    corvane_answer($status, $body);
    if (isset($_GET['i'])) {
        fleet_record_seen($_GET['i'], $offered);
    }
    return;
}
$file = corvane_setting('update_reply_file');
$reply = $file === null || $file === '' || !is_readable($file) ? false : file_get_contents($file);
if ($reply === false) {
    corvane_answer(503, "no update published\n");
} else {
    corvane_answer(200, $reply);
}
if (isset($_GET['i'])) {
    require __DIR__ . '/../../fleet_store.php';
    fleet_record_seen($_GET['i'], $reply === false ? null : fleet_reply_version($reply));
}
