<?php
// Release folders: which release's reply each PC's update request gets. `corvane-publish
// release` lays out every release in a folder of its own under the releases folder, each with
// `reply`, the update reply body for that release; the kit answers a PC with the current
// release's reply when the PC's place is below the rollout's share, else with the previous
// release's (docs/deploying.md, "Rolling out a release").
//
//   releases_dir        the releases folder, outside the document root. Not set: update.php
//                       answers update_reply_file as ever and nothing here is read.
//   release_current     the current release's folder
//   release_previous    the previous release's folder (default none)
//   rollout             the current release's share: "10%" (down to 0.01%), or a schedule
//                       "1% at 0h, 10% at 24h, 100% at 72h" counted from the moment the kit
//                       first saw that release as current (default 100%)
//   halt_min_pcs        the automatic stop: at least this many distinct PCs failed (default 3)
//   halt_failure_share  ... in at least this share of the release's reports (default 20%)
//
// The fleet page sets current, previous and rollout too: the latest change wins. A value set
// on the page holds over the settings' until the settings' value for that key changes, which
// the kit notices at the next request and logs as "settings". The state lives in the fleet
// store (tables release_settings, releases, offers, pins, release_log; fleet_store.php).
require_once __DIR__ . '/fleet_store.php';

const RELEASE_FOLDER_PATTERN = '/^(?!\.\.?\z)[A-Za-z0-9._-]{1,64}\z/';
const RELEASE_PLACES = 10000;
const RELEASE_REPLY_LIMIT = 65536;
const RELEASE_KEYS = ['current' => 'release_current', 'previous' => 'release_previous', 'rollout' => 'rollout'];
// The failures the automatic stop counts: a result and a stage of fetching or installing.
const RELEASE_STOP_RESULTS = ['failed', 'partial', 'reverted'];
const RELEASE_STOP_STAGES = ['library', 'product', 'first-start'];
const RELEASE_TEXT_LIMIT = 400;

function release_folder_ok($name): bool {
    return is_string($name) && preg_match(RELEASE_FOLDER_PATTERN, $name) === 1;
}

// A PC's place among RELEASE_PLACES for the release in FOLDER: the first 4 bytes of SHA-256
// over the folder's name and the install id, big-endian, modulo 10000. The folder is the salt,
// so that each release reaches another first share of the fleet.
function release_place(string $folder, string $id): int {
    return unpack('N', hash('sha256', $folder . $id, true))[1] % RELEASE_PLACES;
}

// A share as "10%" or "0.25%", in places (10% is 1000); null when it is not one.
function release_share_text(string $text): ?int {
    if (!preg_match('/^ *([0-9]{1,3})(?:\.([0-9]{1,2}))? *% *\z/', $text, $m)) {
        return null;
    }
    $places = (int)$m[1] * 100 + (int)str_pad($m[2] ?? '', 2, '0');
    return $places <= RELEASE_PLACES ? $places : null;
}

function release_share_shown(int $places): string {
    return sprintf('%d.%02d%%', intdiv($places, 100), $places % 100);
}

// A rollout as [[seconds since the release became current, places], ...], its steps in
// ascending time and never falling; null when the text is not one. An empty text is 100%.
// "10%" alone is [[0, 1000]].
function release_parse_rollout(string $text): ?array {
    if (trim($text) === '') {
        return [[0, RELEASE_PLACES]];
    }
    $steps = [];
    foreach (explode(',', $text) as $part) {
        if (!preg_match('/^ *([0-9.]+ *%)(?: +at +([0-9]{1,6}) *h)? *\z/', $part, $m)) {
            return null;
        }
        $share = release_share_text($m[1]);
        $at = isset($m[2]) ? (int)$m[2] * 3600 : null;
        if ($share === null || ($at === null && count(explode(',', $text)) > 1)) {
            return null;
        }
        $at = $at ?? 0;
        if ($steps && ($at <= end($steps)[0] || $share < end($steps)[1])) {
            return null;
        }
        $steps[] = [$at, $share];
    }
    return $steps;
}

// The share in places ELAPSED seconds after the release became current: that of the last step
// begun, none before the first.
function release_share_at(array $steps, int $elapsed): int {
    $share = 0;
    foreach ($steps as [$at, $places]) {
        if ($at <= $elapsed) {
            $share = $places;
        }
    }
    return $share;
}

// The releases folder the settings name, or null when release folders are not used. Throws
// RuntimeException when it lies inside the web server's document root, which may serve it.
function release_dir(): ?string {
    $dir = corvane_setting('releases_dir');
    if ($dir === null || $dir === '') {
        return null;
    }
    $real = realpath($dir);
    $root = realpath($_SERVER['DOCUMENT_ROOT'] ?? '');
    if ($real !== false && $root !== false && $root !== ''
        && str_starts_with($real . DIRECTORY_SEPARATOR, rtrim($root, '/\\') . DIRECTORY_SEPARATOR)) {
        throw new RuntimeException("the releases folder lies inside the web server's document root, which may"
                                   . ' serve it; move it out');
    }
    return $dir;
}

// The update reply of the release in FOLDER, or null when the name is not a folder's or it
// has no readable reply.
function release_reply(string $dir, ?string $folder): ?string {
    if (!release_folder_ok($folder)) {
        return null;
    }
    $path = $dir . '/' . $folder . '/reply';
    $reply = is_file($path) && is_readable($path) ? file_get_contents($path, false, null, 0, RELEASE_REPLY_LIMIT)
                                                  : false;
    return $reply === false ? null : $reply;
}

// The folders under DIR that hold a reply, newest name first (500 at most).
function release_folders(string $dir): array {
    $names = is_dir($dir) ? scandir($dir) : false;
    $found = [];
    foreach ($names === false ? [] : $names as $name) {
        if (release_folder_ok($name) && is_file($dir . '/' . $name . '/reply')) {
            $found[] = $name;
        }
    }
    usort($found, fn($a, $b) => strnatcmp($b, $a));
    return array_slice($found, 0, 500);
}

// A text fit for the log and the store: valid UTF-8 with no control character, cut to LIMIT
// bytes on a character's edge.
function release_clean_text(string $text, int $limit = RELEASE_TEXT_LIMIT): string {
    $text = preg_replace('/[\x00-\x1f\x7f]/', ' ', iconv('UTF-8', 'UTF-8//IGNORE', $text));
    if (strlen($text) <= $limit) {
        return $text;
    }
    // A cut inside a character leaves at most 3 of its bytes.
    $text = substr($text, 0, $limit);
    while (!preg_match('//u', $text)) {
        $text = substr($text, 0, -1);
    }
    return $text;
}

function release_log(PDO $db, string $who, string $what, int $now): void {
    $db->prepare('INSERT INTO release_log (seq, at, who, what) VALUES (?, ?, ?, ?)')
       ->execute([(int)(microtime(true) * 1000000), $now, release_clean_text($who, 64),
                  release_clean_text($what, 600)]);
}

// Sets NAME's value in release_settings, its row made if need be.
function release_store_value(PDO $db, string $name, string $value): void {
    $update = $db->prepare('UPDATE release_settings SET value = ? WHERE name = ?');
    $update->execute([$value, $name]);
    if ($update->rowCount() === 0
        && !fleet_insert_once($db, 'INSERT INTO release_settings (name, value) VALUES (?, ?)', [$name, $value])) {
        $update->execute([$value, $name]);
    }
}

function release_settings_value(string $key): string {
    return release_clean_text((string)corvane_setting(RELEASE_KEYS[$key], ''));
}

// The settings' current, previous and rollout, each noticed when it changed since the kit last
// saw it: recorded, logged as "settings", and the page's value for that key dropped.
function release_follow_settings(PDO $db, array $stored, int $now): array {
    foreach (array_keys(RELEASE_KEYS) as $key) {
        $value = release_settings_value($key);
        $seen = $stored['settings:' . $key] ?? null;
        if ($seen === $value) {
            continue;
        }
        if ($seen === null) {
            $changed = fleet_insert_once($db, 'INSERT INTO release_settings (name, value) VALUES (?, ?)',
                                         ['settings:' . $key, $value]);
        } else {
            $update = $db->prepare('UPDATE release_settings SET value = ? WHERE name = ? AND value = ?');
            $update->execute([$value, 'settings:' . $key, $seen]);
            $changed = $update->rowCount() > 0;
        }
        if ($changed) {
            $db->prepare('DELETE FROM release_settings WHERE name = ?')->execute([$key]);
            unset($stored[$key]);
            if ($seen !== null || $value !== '') {
                release_log($db, 'settings', RELEASE_KEYS[$key] . ' = ' . ($value === '' ? '(none)' : $value), $now);
            }
        }
        $stored['settings:' . $key] = $value;
    }
    return $stored;
}

// The rollout as it stands at NOW, from the store (DB) or, with none, the settings alone, taken
// as halted: a kit that cannot read its state offers no new PC the release.
//   current, previous  folders ('' none); rollout, its text; rollout_source 'page' or 'settings';
//   steps (null: the rollout is not understood, and the share is 0); became_current (null: no
//   current); share, in places now; halted, halted_at, halted_by, halt_reason.
function release_state(?PDO $db, int $now): array {
    $stored = [];
    if ($db !== null) {
        foreach (fleet_rows($db, 'SELECT name, value FROM release_settings', []) as [$name, $value]) {
            $stored[$name] = $value;
        }
        $stored = release_follow_settings($db, $stored, $now);
    }
    $state = ['halted' => $db === null, 'halted_at' => null, 'halted_by' => null,
              'halt_reason' => $db === null ? 'the fleet store cannot be read' : null, 'became_current' => null];
    foreach (array_keys(RELEASE_KEYS) as $key) {
        $state[$key] = $stored[$key] ?? release_settings_value($key);
        $state[$key . '_source'] = array_key_exists($key, $stored) ? 'page' : 'settings';
    }
    $state['steps'] = release_parse_rollout($state['rollout']);
    if ($db !== null && release_folder_ok($state['current'])) {
        $row = release_row($db, $state['current']);
        if ($row === null) {
            fleet_insert_once($db, 'INSERT INTO releases (folder, became_current, halted) VALUES (?, ?, 0)',
                              [$state['current'], $now]);
            $row = release_row($db, $state['current']);
        }
        [$state['became_current'], $halted, $state['halted_at'], $state['halted_by'], $state['halt_reason']] = $row;
        $state['became_current'] = (int)$state['became_current'];
        $state['halted'] = (int)$halted !== 0;
    }
    $elapsed = $now - ($state['became_current'] ?? $now);
    $state['share'] = $state['steps'] === null ? 0 : release_share_at($state['steps'], $elapsed);
    return $state;
}

function release_row(PDO $db, string $folder): ?array {
    $rows = fleet_rows($db, 'SELECT became_current, halted, halted_at, halted_by, halt_reason FROM releases'
                            . ' WHERE folder = ?', [$folder]);
    return $rows ? $rows[0] : null;
}

// The reply for an update request carrying ID (null: none well-formed): [body, folder], the
// folder null for the plain update_reply_file, the body null when nothing is published (503).
// A pin wins; then an id offered the current release keeps it, halted or not; then a new id
// whose place is below the share, unless halted; a request without an id gets it at 100% alone.
// Everyone else gets the previous release, or with none named the plain update_reply_file.
// Each (id, release) answered is recorded.
function release_choose(?PDO $db, array $state, string $dir, ?string $id, int $now): array {
    $offered = [];
    $chosen = null;
    if ($db !== null && $id !== null) {
        $offered = array_column(fleet_rows($db, 'SELECT folder FROM offers WHERE install_id = ?', [$id]), 0);
        $chosen = release_pinned($db, $dir, $id);
    }
    $current = $state['current'];
    if ($chosen === null && release_reply($dir, $current) !== null) {
        if ($id !== null && in_array($current, $offered, true)) {
            $chosen = $current;
        } elseif (!$state['halted'] && ($id === null ? $state['share'] >= RELEASE_PLACES
                                                   : release_place($current, $id) < $state['share'])) {
            $chosen = $current;
        }
    }
    if ($chosen === null && release_reply($dir, $state['previous']) !== null) {
        $chosen = $state['previous'];
    }
    if ($chosen === null) {
        $file = corvane_setting('update_reply_file');
        $reply = $file === null || $file === '' || !is_readable($file) ? false : file_get_contents($file);
        return [$reply === false ? null : $reply, null];
    }
    if ($db !== null && $id !== null && !in_array($chosen, $offered, true)) {
        fleet_insert_once($db, 'INSERT INTO offers (install_id, folder, offered_at) VALUES (?, ?, ?)',
                          [$id, $chosen, $now]);
    }
    return [release_reply($dir, $chosen), $chosen];
}

// The release ID is pinned at, if its folder has a reply: a pin of the id itself, else the
// first pin of a share (by the time it was made) whose place range holds the id's place for
// the pinned release.
function release_pinned(PDO $db, string $dir, string $id): ?string {
    $pins = fleet_rows($db, 'SELECT folder, place_from, place_to, install_id FROM pins'
                            . ' WHERE install_id = ? OR install_id IS NULL ORDER BY pinned_at, pin_key', [$id]);
    usort($pins, fn($a, $b) => ($a[3] === null) <=> ($b[3] === null));
    foreach ($pins as [$folder, $from, $to, $pin_id]) {
        $place = release_place($folder, $id);
        if (($pin_id !== null || ((int)$from <= $place && $place < (int)$to))
            && release_reply($dir, $folder) !== null) {
            return $folder;
        }
    }
    return null;
}

// update.php's answer with release folders in DIR: [status, body, version the body names].
// The store failing leaves the settings alone, read as halted.
function release_answer(string $dir, $id, int $now): array {
    $id = fleet_is_install_id($id) ? $id : null;
    $db = null;
    try {
        $dsn = fleet_dsn();
        $db = $dsn === null ? null : fleet_open($dsn);
        $state = release_state($db, $now);
        [$reply] = release_choose($db, $state, $dir, $id, $now);
    } catch (Throwable $e) {
        fleet_log_failure($e);
        [$reply] = release_choose(null, release_state(null, $now), $dir, $id, $now);
    }
    return $reply === null ? [503, "no update published\n", null] : [200, $reply, fleet_reply_version($reply)];
}

function release_halt_setting(): array {
    $pcs = corvane_setting('halt_min_pcs', '3');
    $share = release_share_text((string)corvane_setting('halt_failure_share', '20%'));
    return [ctype_digit((string)$pcs) && (int)$pcs >= 1 ? (int)$pcs : 3, $share ?? 2000];
}

// Halts the current release if it is not halted already; true when this call halted it.
function release_halt(PDO $db, string $folder, string $who, string $reason, int $now): bool {
    $update = $db->prepare('UPDATE releases SET halted = 1, halted_at = ?, halted_by = ?, halt_reason = ?'
                           . ' WHERE folder = ? AND halted = 0');
    $update->execute([$now, release_clean_text($who, 64), release_clean_text($reason), $folder]);
    if ($update->rowCount() === 0) {
        return false;
    }
    release_log($db, $who, "halted $folder" . ($reason === '' ? '' : ": $reason"), $now);
    return true;
}

function release_resume(PDO $db, string $folder, string $who, int $now): bool {
    $update = $db->prepare('UPDATE releases SET halted = 0, halted_at = NULL, halted_by = NULL, halt_reason = NULL'
                           . ' WHERE folder = ? AND halted = 1');
    $update->execute([$folder]);
    if ($update->rowCount() === 0) {
        return false;
    }
    release_log($db, $who, "resumed $folder", $now);
    return true;
}

// The current release's reports since it became current: [reports, failing reports, distinct
// PCs with a failing report]. A failing report is one of RELEASE_STOP_RESULTS at one of
// RELEASE_STOP_STAGES.
function release_failures(PDO $db, string $version, int $since): array {
    $failing = 'result IN (' . fleet_marks(RELEASE_STOP_RESULTS) . ') AND stage IN ('
             . fleet_marks(RELEASE_STOP_STAGES) . ')';
    $row = fleet_rows($db, "SELECT COUNT(*), SUM(CASE WHEN $failing THEN 1 ELSE 0 END),"
                           . " COUNT(DISTINCT CASE WHEN $failing THEN install_id END)"
                           . ' FROM reports WHERE to_version = ? AND received_at >= ?',
                      array_merge(RELEASE_STOP_RESULTS, RELEASE_STOP_STAGES, RELEASE_STOP_RESULTS,
                                  RELEASE_STOP_STAGES, [$version, $since]))[0];
    return [(int)$row[0], (int)$row[1], (int)$row[2]];
}

// report.php's check after a report for the release named "to" was stored: the automatic stop.
// Anyone who reaches the service can post reports, so the stop errs toward stopping: a
// publisher resumes a stop made by forged reports on the page.
function release_check_report(PDO $db, string $dir, array $report, int $now): void {
    $state = release_state($db, $now);
    if ($state['halted'] || $state['became_current'] === null) {
        return;
    }
    $version = fleet_reply_version((string)release_reply($dir, $state['current']));
    if ($version === null || $report['to'] !== $version) {
        return;
    }
    [$min_pcs, $min_share] = release_halt_setting();
    [$reports, $failing, $pcs] = release_failures($db, $version, $state['became_current']);
    if ($pcs < $min_pcs || $failing * RELEASE_PLACES < $min_share * $reports) {
        return;
    }
    release_halt($db, $state['current'], 'kit', sprintf(
        'automatic stop: %d of %d reports for %s since it became current (%.1f%%) failed at %s, from %d PCs',
        $failing, $reports, $version, 100.0 * $failing / $reports, implode(', ', RELEASE_STOP_STAGES), $pcs), $now);
}
