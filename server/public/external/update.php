<?php
// The update reply: marker, version text and CRC-32 of the current product executable, as
// `corvane-publish reply` wrote them. Answered byte for byte.
require __DIR__ . '/../../service_config.php';

if (($_GET['sistema'] ?? '') !== 'M') {
    corvane_answer(404, "unknown system\n");
    return;
}
$file = corvane_setting('update_reply_file');
if ($file === null || $file === '' || !is_readable($file)) {
    corvane_answer(503, "no update published\n");
    return;
}
corvane_answer(200, file_get_contents($file));
