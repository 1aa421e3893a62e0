<?php
// The fleet page: the PCs seen, their versions, the current release's adoption, failures and
// what patches saved, from fleet storage (fleet_page.php); ?csv=<table> gives one table as CSV.
// With release folders, the rollout too, and its controls as POSTed forms
// (fleet_rollout_page.php). Behind the credentials fleet_page.php describes.
require __DIR__ . '/../../fleet_page.php';

header('Cache-Control: no-store');
header('X-Content-Type-Options: nosniff');
header('Referrer-Policy: no-referrer');
header("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'self';"
       . " frame-ancestors 'none'");
$access = fleet_page_access(corvane_setting('fleet_password_hash'), corvane_setting('fleet_user_name'),
                            (string)($_SERVER['REMOTE_ADDR'] ?? ''), fleet_request_credentials());
if ($access !== 200) {
    if ($access === 401) {
        header('WWW-Authenticate: Basic realm="Corvane fleet", charset="UTF-8"');
    }
    http_response_code($access);
    header('Content-Type: text/plain; charset=utf-8');
    echo $access === 401 ? "credentials required\n" : "the fleet page is answered on loopback alone\n";
    return;
}
$releases = corvane_setting('releases_dir');
$releases = $releases === null || $releases === '' ? null : $releases;
$method = $_SERVER['REQUEST_METHOD'] ?? '';
if (!in_array($method, $releases === null ? ['GET', 'HEAD'] : ['GET', 'HEAD', 'POST'], true)) {
    header('Allow: ' . ($releases === null ? 'GET, HEAD' : 'GET, HEAD, POST'));
    http_response_code(405);
    return;
}
function fleet_plain_answer(int $status, string $text): void {
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    echo $text, "\n";
}

if ($releases !== null) {
    require __DIR__ . '/../../fleet_rollout_page.php';
    // A releases folder the settings may not name is the publisher's to mend: the page says why,
    // as update.php does, rather than blame the store.
    try {
        release_dir();
    } catch (RuntimeException $e) {
        fleet_plain_answer(500, $e->getMessage());
        return;
    }
}

// A control of the rollout: its token checked against the credentials the page was answered
// to, then carried out and logged; 303 back to the page.
if ($method === 'POST') {
    $fields = rollout_post_fields();
    if (!is_array($fields)) {
        fleet_plain_answer($fields === null ? 413 : 400, $fields === null ? 'body too large' : 'bad field');
        return;
    }
    try {
        $dsn = fleet_dsn();
        if ($dsn === null) {
            throw new RuntimeException('fleet storage is off');
        }
        $dir = release_dir();
        $db = fleet_open($dsn);
        $credentials = fleet_request_credentials();
        $token = $fields['token'] ?? '';
        if (!hash_equals(rollout_token($db, $credentials), $token)) {
            fleet_plain_answer(403, 'the form is stale or not this page\'s: load the page again');
            return;
        }
        $refused = rollout_apply($db, $dir, $fields, rollout_who(corvane_setting('fleet_password_hash'),
                                                                 $credentials), time());
    } catch (Throwable $e) {
        fleet_log_failure($e);
        fleet_plain_answer(503, 'fleet storage unavailable');
        return;
    }
    if ($refused !== null) {
        fleet_plain_answer(400, $refused);
        return;
    }
    http_response_code(303);
    header('Location: ./');
    return;
}
$csv = $_GET['csv'] ?? null;
if ($csv !== null && !in_array($csv, FLEET_TABLES, true)) {
    http_response_code(404);
    header('Content-Type: text/plain; charset=utf-8');
    echo "no such table\n";
    return;
}
try {
    $dsn = fleet_dsn();
    if ($dsn === null) {
        throw new RuntimeException('fleet storage is off');
    }
    $db = fleet_open($dsn);
    $now = time();
    $current = $releases === null ? fleet_current_release()
                                  : fleet_reply_version((string)release_reply(release_dir(),
                                                                              release_state($db, $now)['current']));
    $tables = [];
    foreach ($csv === null ? FLEET_TABLES : [$csv] as $name) {
        $tables[$name] = fleet_table($name, $db, $now, $current);
    }
    $rollout = $releases === null || $csv !== null
        ? '' : rollout_section_html($db, release_dir(), rollout_token($db, fleet_request_credentials()), $now);
} catch (Throwable $e) {
    fleet_log_failure($e);
    http_response_code(503);
    header('Content-Type: text/plain; charset=utf-8');
    echo "fleet storage unavailable\n";
    return;
}
if ($csv !== null) {
    header('Content-Type: text/csv; charset=utf-8');
    header('Content-Disposition: attachment; filename="fleet-' . $csv . '.csv"');
    echo fleet_csv($tables[$csv]);
    return;
}
header('Content-Type: text/html; charset=utf-8');
echo fleet_page_html($tables, $now, $rollout);
