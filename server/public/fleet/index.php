<?php
// The fleet page: the PCs seen, their versions, the current release's adoption, failures and
// what patches saved, from fleet storage (fleet_page.php); ?csv=<table> gives one table as CSV.
// Behind the credentials fleet_page.php describes.
require __DIR__ . '/../../fleet_page.php';

header('Cache-Control: no-store');
header('X-Content-Type-Options: nosniff');
header('Referrer-Policy: no-referrer');
header("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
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
if (!in_array($_SERVER['REQUEST_METHOD'] ?? '', ['GET', 'HEAD'], true)) {
    header('Allow: GET, HEAD');
    http_response_code(405);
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
    $current = fleet_current_release();
    $tables = [];
    foreach ($csv === null ? FLEET_TABLES : [$csv] as $name) {
        $tables[$name] = fleet_table($name, $db, $now, $current);
    }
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
echo fleet_page_html($tables, $now);
