<?php
// The fleet page (public/fleet/): who may read it, the tables it shows, and their forms as
// HTML and as CSV. Every table is a title, its column heads and rows of cells; an int cell is
// a count or a time the page made, a string cell may hold what a report carried and is
// escaped wherever it is shown.
//
//   fleet_password_hash  password_hash() of the page's password: the page is then answered to
//                        HTTP Basic credentials that password_verify takes, 401 to others.
//                        Not set: answered only to requests from 127.0.0.1 or ::1, 403 to others.
//   fleet_user_name      the user name the credentials must carry (default: any)
require_once __DIR__ . '/fleet_store.php';

const FLEET_LOOPBACK = ['127.0.0.1', '::1', '::ffff:127.0.0.1'];
const FLEET_STREAK = 3;
const FLEET_CHART_DAYS = 90;
const FLEET_CSV_GUARDED = ['=', '+', '-', '@', "\t", "\r"];

// 200, 401 or 403 for a request from REMOTE carrying CREDENTIALS ([user, password], or null).
function fleet_page_access(?string $hash, ?string $user_name, string $remote, ?array $credentials): int {
    if ($hash === null || $hash === '') {
        return in_array($remote, FLEET_LOOPBACK, true) ? 200 : 403;
    }
    if ($credentials === null) {
        return 401;
    }
    [$user, $password] = $credentials;
    $password_right = password_verify($password, $hash);
    $user_right = $user_name === null || $user_name === '' || hash_equals($user_name, $user);
    return $password_right && $user_right ? 200 : 401;
}

// The Basic credentials of this request, as the server handed them over: PHP_AUTH_* (Apache's
// module), else the Authorization header (PHP-FPM, PHP's built-in server).
function fleet_request_credentials(): ?array {
    if (isset($_SERVER['PHP_AUTH_USER'], $_SERVER['PHP_AUTH_PW'])) {
        return [(string)$_SERVER['PHP_AUTH_USER'], (string)$_SERVER['PHP_AUTH_PW']];
    }
    $header = $_SERVER['HTTP_AUTHORIZATION'] ?? '';
    if (!is_string($header) || !preg_match('/^Basic +([A-Za-z0-9+\/]+={0,2})\z/i', $header, $m)) {
        return null;
    }
    $pair = base64_decode($m[1], true);
    if ($pair === false || !str_contains($pair, ':')) {
        return null;
    }
    return explode(':', $pair, 2);
}

function fleet_day_text(int $day): string {
    return gmdate('Y-m-d', $day * 86400);
}

function fleet_time_text(int $time): string {
    return gmdate('Y-m-d H:i', $time) . ' UTC';
}

function fleet_percent(int $part, int $whole): string {
    return $whole === 0 ? '' : sprintf('%.1f%%', 100.0 * $part / $whole);
}

function fleet_table_seen(PDO $db, int $now): array {
    $rows = [];
    foreach ([1, 7, 28] as $days) {
        $count = fleet_rows($db, 'SELECT COUNT(*) FROM pcs WHERE last_seen >= ?', [$now - $days * 86400]);
        $rows[] = [$days === 1 ? 'last 24 hours' : "last $days days", (int)$count[0][0]];
    }
    return ['PCs seen', ['period', 'PCs'], $rows];
}

// The version each PC seen in the last 24 hours ran after its latest report; a PC that has
// asked for updates but never reported counts as "no report".
function fleet_table_versions(PDO $db, int $now): array {
    $found = fleet_rows($db, 'SELECT installed_version, COUNT(*) FROM pcs WHERE last_seen >= ?'
                             . ' GROUP BY installed_version ORDER BY COUNT(*) DESC, installed_version',
                        [$now - 86400]);
    $total = array_sum(array_map(fn($row) => (int)$row[1], $found));
    $rows = [];
    foreach ($found as [$version, $count]) {
        $rows[] = [$version ?? '(no report)', (int)$count, fleet_percent((int)$count, $total)];
    }
    return ['Installed versions, PCs seen in the last 24 hours', ['version', 'PCs', 'share'], $rows];
}

// Day by day since CURRENT was first reported installed (the last FLEET_CHART_DAYS days at
// most): the PCs that reported that day, and those of them that ran CURRENT after their run.
function fleet_table_adoption(PDO $db, int $now, ?string $current): array {
    $heads = ['day', 'PCs reporting', 'on ' . ($current ?? 'the current release'), 'share'];
    if ($current === null) {
        return ['Adoption of the current release', $heads, []];
    }
    $first = fleet_rows($db, 'SELECT MIN(day) FROM reports WHERE installed_version = ?', [$current])[0][0];
    if ($first === null) {
        return ['Adoption of ' . $current, $heads, []];
    }
    $from = max((int)$first, intdiv($now, 86400) - FLEET_CHART_DAYS + 1);
    $found = fleet_rows($db, 'SELECT day, COUNT(DISTINCT install_id),'
                             . ' COUNT(DISTINCT CASE WHEN installed_version = ? THEN install_id END)'
                             . ' FROM reports WHERE day >= ? GROUP BY day', [$current, $from]);
    $counts = [];
    foreach ($found as [$day, $pcs, $on]) {
        $counts[(int)$day] = [(int)$pcs, (int)$on];
    }
    // Every day up to the last report's, those without a report too.
    $rows = [];
    for ($day = $from; $day <= max(array_keys($counts) ?: [$from]); $day++) {
        [$pcs, $on] = $counts[$day] ?? [0, 0];
        $rows[] = [fleet_day_text($day), $pcs, $on, fleet_percent($on, $pcs)];
    }
    return ['Adoption of ' . $current, $heads, $rows];
}

function fleet_table_failures(PDO $db, int $now): array {
    $found = fleet_rows($db, 'SELECT result, stage, code, COUNT(*), COUNT(DISTINCT install_id), MAX(happened_at)'
                             . ' FROM reports WHERE result IN (' . fleet_marks(FLEET_FAILED_RESULTS)
                             . ') AND happened_at >= ?'
                             . ' GROUP BY result, stage, code ORDER BY COUNT(*) DESC, result, stage, code',
                        array_merge(FLEET_FAILED_RESULTS, [$now - 7 * 86400]));
    $rows = [];
    foreach ($found as [$result, $stage, $code, $count, $pcs, $last]) {
        $rows[] = [$result, $stage, $code, (int)$count, (int)$pcs, fleet_time_text((int)$last)];
    }
    return ['Failures of the last 7 days', ['result', 'stage', 'code', 'reports', 'PCs', 'last'], $rows];
}

function fleet_table_streaks(PDO $db): array {
    $found = fleet_rows($db, 'SELECT id, fail_streak, installed_version, last_stage, last_code, reported_at FROM pcs'
                             . ' WHERE fail_streak >= ? ORDER BY fail_streak DESC, id LIMIT 500', [FLEET_STREAK]);
    $rows = [];
    foreach ($found as [$id, $streak, $version, $stage, $code, $reported]) {
        $rows[] = [$id, (int)$streak, $version ?? '', $stage ?? '', $code ?? '',
                   $reported === null ? '' : fleet_time_text((int)$reported)];
    }
    return ['PCs that failed ' . FLEET_STREAK . ' or more starts in a row (500 at most)',
            ['install id', 'failed starts', 'installed', 'last stage', 'last code', 'last report'], $rows];
}

// What patches saved over the last 28 days, by the release they brought. A report carries only
// the bytes it received for all its files together, so the whole-file cost of a patched update
// is estimated: the mean bytes of the same release's updates whose route fetched the same files
// whole (each patch step of the route read as "whole"). Updates with a resumed step are left
// out on both sides, and a release with no such whole update is shown without an estimate.
function fleet_table_patches(PDO $db, int $now): array {
    $found = fleet_rows($db, 'SELECT to_version, route, COUNT(*), SUM(bytes) FROM reports'
                             . ' WHERE result = ? AND happened_at >= ? GROUP BY to_version, route',
                        ['updated', $now - 28 * 86400]);
    $whole = [];
    foreach ($found as [$version, $route, $count, $bytes]) {
        $whole[$version . "\n" . $route] = [(int)$count, (int)$bytes];
    }
    $rows = [];
    foreach ($found as [$version, $route, $count, $bytes]) {
        $steps = explode(',', $route);
        if (!array_intersect($steps, ['patch', 'patch-fallback']) || in_array('resumed', $steps, true)) {
            continue;
        }
        $whole_route = implode(',', array_fill(0, count($steps), 'whole'));
        $base = $whole[$version . "\n" . $whole_route] ?? null;
        $estimate = $base === null ? '' : intdiv($base[1], $base[0]) * (int)$count;
        $rows[] = [$version, $route, (int)$count, (int)$bytes, $base === null ? 0 : $base[0], $estimate,
                   $base === null ? 'no whole update to compare' : $estimate - (int)$bytes];
    }
    usort($rows, fn($a, $b) => [$a[0], $a[1]] <=> [$b[0], $b[1]]);
    return ['Bytes patches saved, last 28 days (estimated)',
            ['release', 'route', 'updates', 'bytes received', 'whole updates compared', 'whole estimate',
             'saved'], $rows];
}

// The page's tables, by the name the CSV link gives them.
const FLEET_TABLES = ['seen', 'versions', 'adoption', 'failures', 'streaks', 'patches'];

function fleet_table(string $name, PDO $db, int $now, ?string $current): array {
    switch ($name) {
        case 'seen':
            return fleet_table_seen($db, $now);
        case 'versions':
            return fleet_table_versions($db, $now);
        case 'adoption':
            return fleet_table_adoption($db, $now, $current);
        case 'failures':
            return fleet_table_failures($db, $now);
        case 'streaks':
            return fleet_table_streaks($db);
        default:
            return fleet_table_patches($db, $now);
    }
}

// The release the update reply names now, if any.
function fleet_current_release(): ?string {
    $file = corvane_setting('update_reply_file');
    $reply = $file === null || $file === '' || !is_readable($file) ? false : file_get_contents($file);
    return $reply === false ? null : fleet_reply_version($reply);
}

function fleet_html(string $text): string {
    return htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE | ENT_HTML5, 'UTF-8');
}

function fleet_csv_cell($cell): string {
    if (is_int($cell)) {
        return (string)$cell;
    }
    if ($cell !== '' && in_array($cell[0], FLEET_CSV_GUARDED, true)) {
        $cell = "'" . $cell;
    }
    return preg_match('/[",\r\n]/', $cell) ? '"' . str_replace('"', '""', $cell) . '"' : $cell;
}

function fleet_csv(array $table): string {
    [, $heads, $rows] = $table;
    $lines = [];
    foreach (array_merge([$heads], $rows) as $row) {
        $lines[] = implode(',', array_map('fleet_csv_cell', $row)) . "\r\n";
    }
    return implode('', $lines);
}

// One table in its section; with a FIGURE (the chart drawn from it), the table itself folded
// under the figure, to be opened without a script.
function fleet_html_table(string $name, array $table, string $figure = ''): string {
    [$title, $heads, $rows] = $table;
    $html = '<section id="' . $name . '"><h2>' . fleet_html($title) . '</h2>'
          . '<p><a href="?csv=' . $name . '">CSV</a></p>' . $figure;
    if (!$rows) {
        return $html . "<p>None.</p></section>\n";
    }
    $html .= $figure === '' ? '' : '<details><summary>Day by day</summary>';
    return $html . fleet_html_rows($heads, $rows) . ($figure === '' ? '' : '</details>') . "</section>\n";
}

// A table of HEADS and ROWS: an int cell is a number the page made, a cell given as
// ['html' => ...] markup the page made, any other text, escaped.
function fleet_html_rows(array $heads, array $rows): string {
    $html = '<table><thead><tr>';
    foreach ($heads as $head) {
        $html .= '<th>' . fleet_html($head) . '</th>';
    }
    $html .= '</tr></thead><tbody>';
    foreach ($rows as $row) {
        $html .= '<tr>';
        foreach ($row as $cell) {
            if (is_int($cell)) {
                $html .= '<td class="n">' . $cell . '</td>';
            } else {
                $html .= '<td>' . (is_array($cell) ? $cell['html'] : fleet_html((string)$cell)) . '</td>';
            }
        }
        $html .= '</tr>';
    }
    return $html . '</tbody></table>';
}

// The adoption table as a bar chart: one bar a day, its height the day's share.
function fleet_adoption_chart(array $table): string {
    $rows = $table[2];
    if (!$rows) {
        return '';
    }
    $width = 720;
    $height = 200;
    $left = 40;
    $top = 10;
    $step = ($width - $left) / count($rows);
    $svg = '<svg xmlns="http://www.w3.org/2000/svg" id="adoption-chart" width="' . $width . '" height="'
         . ($height + 40) . '" role="img" aria-label="' . fleet_html($table[0]) . '">'
         . '<rect x="' . $left . '" y="' . $top . '" width="' . ($width - $left) . '" height="' . $height
         . '" fill="#f2f4f7"/>';
    foreach ([0, 50, 100] as $percent) {
        $y = $top + $height - $height * $percent / 100;
        $svg .= sprintf('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#98a2b3"/>', $left, $y, $width, $y)
              . sprintf('<text x="%d" y="%.1f" font-size="11" text-anchor="end">%d%%</text>', $left - 4, $y + 4,
                        $percent);
    }
    foreach ($rows as $index => [$day, $pcs, $on]) {
        $bar = $pcs === 0 ? 0.0 : $height * $on / $pcs;
        $svg .= sprintf('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#1570ef"><title>%s</title></rect>',
                        $left + $index * $step + $step * 0.1, $top + $height - $bar, max($step * 0.8, 1.0), $bar,
                        fleet_html($day . ': ' . fleet_percent($on, $pcs)));
    }
    $last = $rows[count($rows) - 1][0];
    $svg .= '<text x="' . $left . '" y="' . ($top + $height + 18) . '" font-size="11">' . fleet_html($rows[0][0])
          . '</text><text x="' . $width . '" y="' . ($top + $height + 18) . '" font-size="11" text-anchor="end">'
          . fleet_html($last) . '</text></svg>';
    return '<figure>' . $svg . '</figure>';
}

// The page: its tables, after the rollout section ROLLOUT (markup the page made) if any.
function fleet_page_html(array $tables, int $now, string $rollout = ''): string {
    $html = '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Corvane fleet</title>'
          . '<style>body{font-family:sans-serif;margin:1.5em;color:#101828}table{border-collapse:collapse}'
          . 'th,td{border:1px solid #d0d5dd;padding:.2em .6em;text-align:left}td.n{text-align:right}'
          . 'h2{font-size:1.1em;margin-top:1.6em}h3{font-size:1em}form{margin:.3em 0}'
          . '#rollout-state.halted{border-left:.6em solid #d92d20;padding-left:.5em}'
          . '#rollout-state.rolling{border-left:.6em solid #12b76a;padding-left:.5em}</style></head><body>'
          . '<h1>Corvane fleet</h1><p>As of ' . fleet_html(fleet_time_text($now)) . ".</p>\n" . $rollout;
    foreach ($tables as $name => $table) {
        $html .= fleet_html_table($name, $table, $name === 'adoption' ? fleet_adoption_chart($table) : '');
    }
    return $html . "</body></html>\n";
}
