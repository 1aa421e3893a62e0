<?php
// The fleet page's rollout section and its controls (public/fleet/), with release folders in
// use: the state of the rollout, the pins, the change log, and HTML forms that change them.
// Each form is a POST carrying a CSRF token: an HMAC-SHA256, under a secret the kit draws once
// and keeps in the store (kit_secrets), of the credentials the page was answered to (or of
// "loopback" without fleet_password_hash), compared in constant time. A page of another site
// cannot read the token, and the browser's stored credentials alone do not make one.
require_once __DIR__ . '/fleet_page.php';
require_once __DIR__ . '/fleet_release.php';

const ROLLOUT_BODY_LIMIT = 65536;
const ROLLOUT_PIN_IDS_LIMIT = 1000;
const ROLLOUT_LOG_ROWS = 200;
const ROLLOUT_ACTIONS = ['set-current', 'set-previous', 'set-rollout', 'halt', 'resume', 'pin-ids', 'pin-share',
                         'unpin'];

function rollout_secret(PDO $db): string {
    $find = 'SELECT value FROM kit_secrets WHERE name = ?';
    $rows = fleet_rows($db, $find, ['csrf']);
    if (!$rows) {
        fleet_insert_once($db, 'INSERT INTO kit_secrets (name, value) VALUES (?, ?)',
                          ['csrf', bin2hex(random_bytes(32))]);
        $rows = fleet_rows($db, $find, ['csrf']);
    }
    return $rows[0][0];
}

function rollout_token(PDO $db, ?array $credentials): string {
    $subject = $credentials === null ? 'loopback' : "basic\0" . $credentials[0] . "\0" . $credentials[1];
    return hash_hmac('sha256', $subject, rollout_secret($db));
}

// Who the log names for a change made on the page: the user name the credentials carried, in
// printable ASCII, else "loopback".
function rollout_who(?string $hash, ?array $credentials): string {
    if ($hash === null || $hash === '' || $credentials === null) {
        return 'loopback';
    }
    $name = substr(preg_replace('/[^\x20-\x7e]/', '?', $credentials[0]), 0, 64);
    return $name === '' ? '(no user name)' : $name;
}

// Carries out one POSTed control, FIELDS as sent; null when done, else why it was refused (a
// 400). The token was checked before.
function rollout_apply(PDO $db, string $dir, array $fields, string $who, int $now): ?string {
    $action = $fields['action'] ?? '';
    $state = release_state($db, $now);
    switch ($action) {
        case 'set-current':
        case 'set-previous':
            $key = $action === 'set-current' ? 'current' : 'previous';
            $folder = $fields['folder'] ?? '';
            if (($folder !== '' || $key === 'current') && release_reply($dir, $folder) === null) {
                return 'no release folder of that name holds a reply';
            }
            release_store_value($db, $key, $folder);
            release_log($db, $who, "$key release: " . ($folder === '' ? '(none)' : $folder)
                        . ' (was ' . ($state[$key] === '' ? 'none' : $state[$key]) . ')', $now);
            release_state($db, $now);
            return null;
        case 'set-rollout':
            $rollout = trim($fields['rollout'] ?? '');
            // An empty field would be 100%, as a missing setting is: never taken from a form.
            if ($rollout === '' || strlen($rollout) > RELEASE_TEXT_LIMIT || release_parse_rollout($rollout) === null) {
                return 'a rollout is a share such as 10% or 0.5%, or steps such as 1% at 0h, 10% at 24h';
            }
            release_store_value($db, 'rollout', $rollout);
            release_log($db, $who, "rollout: $rollout (was " . ($state['rollout'] === '' ? '100%' : $state['rollout'])
                        . ')', $now);
            return null;
        case 'halt':
        case 'resume':
            if ($state['became_current'] === null) {
                return 'there is no current release';
            }
            $reason = trim($fields['reason'] ?? '');
            if (strlen($reason) > 200) {
                return 'the reason is longer than 200 bytes';
            }
            $action === 'halt' ? release_halt($db, $state['current'], $who, $reason, $now)
                               : release_resume($db, $state['current'], $who, $now);
            return null;
        case 'pin-ids':
            return rollout_pin_ids($db, $dir, $fields, $who, $now);
        case 'pin-share':
            return rollout_pin_share($db, $dir, $fields, $who, $now);
        case 'unpin':
            $key = $fields['pin'] ?? '';
            $delete = $db->prepare('DELETE FROM pins WHERE pin_key = ?');
            $delete->execute([$key]);
            if ($delete->rowCount() === 0) {
                return 'no such pin';
            }
            release_log($db, $who, "unpinned $key", $now);
            return null;
        default:
            return 'no such control';
    }
}

function rollout_pin_folder(string $dir, array $fields): ?string {
    $folder = $fields['folder'] ?? '';
    return release_reply($dir, $folder) === null ? null : $folder;
}

// Pins the install ids listed (blanks or commas between them) at a release; an id pinned
// before is moved to it.
function rollout_pin_ids(PDO $db, string $dir, array $fields, string $who, int $now): ?string {
    $folder = rollout_pin_folder($dir, $fields);
    $ids = preg_split('/[\s,]+/', trim($fields['ids'] ?? ''), -1, PREG_SPLIT_NO_EMPTY);
    if ($folder === null) {
        return 'no release folder of that name holds a reply';
    }
    if (!$ids || count($ids) > ROLLOUT_PIN_IDS_LIMIT) {
        return 'list 1 to ' . ROLLOUT_PIN_IDS_LIMIT . ' install ids';
    }
    foreach ($ids as $id) {
        if (!fleet_is_install_id($id)) {
            return 'not an install id: ' . release_clean_text($id, 40);
        }
    }
    $ids = array_values(array_unique($ids));
    $db->beginTransaction();
    try {
        $delete = $db->prepare('DELETE FROM pins WHERE pin_key = ?');
        $insert = $db->prepare('INSERT INTO pins (pin_key, install_id, folder, pinned_at, pinned_by)'
                               . ' VALUES (?, ?, ?, ?, ?)');
        foreach ($ids as $id) {
            $delete->execute(['id:' . $id]);
            $insert->execute(['id:' . $id, $id, $folder, $now, release_clean_text($who, 64)]);
        }
        $shown = implode(', ', array_slice($ids, 0, 10)) . (count($ids) > 10 ? ' and ' . (count($ids) - 10)
                                                                                   . ' more' : '');
        release_log($db, $who, 'pinned ' . count($ids) . " install ids at $folder: $shown", $now);
        $db->commit();
    } catch (Throwable $e) {
        $db->rollBack();
        throw $e;
    }
    return null;
}

// Pins the PCs whose place for the release lies in [from, to) as shares ("0%" to "5%").
function rollout_pin_share(PDO $db, string $dir, array $fields, string $who, int $now): ?string {
    $folder = rollout_pin_folder($dir, $fields);
    $from = release_share_text($fields['from'] ?? '');
    $to = release_share_text($fields['to'] ?? '');
    if ($folder === null) {
        return 'no release folder of that name holds a reply';
    }
    if ($from === null || $to === null || $from >= $to) {
        return 'a share pin runs from one share to a larger one, such as 0% to 5%';
    }
    $key = "share:$from-$to:" . substr(hash('sha256', $folder), 0, 16);
    $db->prepare('DELETE FROM pins WHERE pin_key = ?')->execute([$key]);
    $db->prepare('INSERT INTO pins (pin_key, place_from, place_to, folder, pinned_at, pinned_by)'
                 . ' VALUES (?, ?, ?, ?, ?, ?)')
       ->execute([$key, $from, $to, $folder, $now, release_clean_text($who, 64)]);
    release_log($db, $who, 'pinned the places ' . release_share_shown($from) . ' to ' . release_share_shown($to)
                . " at $folder", $now);
    return null;
}

// Of the PCs the current release was offered to, how many reported "updated" to its version.
function rollout_offered(PDO $db, string $folder, ?string $version): array {
    $offered = (int)fleet_rows($db, 'SELECT COUNT(*) FROM offers WHERE folder = ?', [$folder])[0][0];
    $updated = $version === null ? 0 : (int)fleet_rows(
        $db, 'SELECT COUNT(DISTINCT o.install_id) FROM offers o JOIN reports r ON r.install_id = o.install_id'
             . ' WHERE o.folder = ? AND r.to_version = ? AND r.result = ?', [$folder, $version, 'updated'])[0][0];
    return [$offered, $updated];
}

function rollout_form(string $token, string $action, string $inner, string $button): string {
    return '<form method="post" action=""><input type="hidden" name="token" value="' . fleet_html($token) . '">'
         . '<input type="hidden" name="action" value="' . fleet_html($action) . '">' . $inner
         . '<button type="submit">' . fleet_html($button) . '</button></form>';
}

function rollout_folder_select(array $folders, string $selected, bool $none): string {
    $html = '<select name="folder">' . ($none ? '<option value="">(none)</option>' : '');
    foreach ($folders as $folder) {
        $html .= '<option value="' . fleet_html($folder) . '"' . ($folder === $selected ? ' selected' : '') . '>'
               . fleet_html($folder) . '</option>';
    }
    return $html . '</select> ';
}

// The rollout section: its state, the controls, the pins and the change log.
function rollout_section_html(PDO $db, string $dir, string $token, int $now): string {
    $state = release_state($db, $now);
    $folders = release_folders($dir);
    $version = fleet_reply_version((string)release_reply($dir, $state['current']));
    $previous_version = fleet_reply_version((string)release_reply($dir, $state['previous']));
    if ($state['steps'] === null) {
        $share = 'the rollout is not understood: no new PC gets the current release';
    } else {
        $share = release_share_shown($state['share']);
    }
    if ($state['halted']) {
        $status = 'halted' . ($state['halted_at'] === null ? '' : ' since ' . fleet_time_text((int)$state['halted_at']))
                . ($state['halted_by'] === null ? '' : ' by ' . $state['halted_by'])
                . ($state['halt_reason'] === null || $state['halt_reason'] === '' ? '' : ': ' . $state['halt_reason']);
    } else {
        $status = 'rolling out';
    }
    $rows = [
        ['current release', $state['current'] === '' ? '(none)' : $state['current'], $version ?? '',
         $state['current_source']
         . ($state['became_current'] === null ? '' : ', current since ' . fleet_time_text($state['became_current']))],
        ['previous release', $state['previous'] === '' ? '(none)' : $state['previous'], $previous_version ?? '',
         $state['previous_source']],
        ['rollout', $state['rollout'] === '' ? '100%' : $state['rollout'], '', $state['rollout_source']],
        ['share now', $share, '', ''],
        ['status', $status, '', ''],
    ];
    if ($state['became_current'] !== null) {
        [$offered, $updated] = rollout_offered($db, $state['current'], $version);
        $rows[] = ['offered to', "$offered PCs", "$updated reported updated to it",
                   fleet_percent($updated, $offered)];
    }
    $html = '<section id="rollout"><h2>Rollout</h2><div id="rollout-state" class="'
          . ($state['halted'] ? 'halted' : 'rolling') . '">'
          . fleet_html_rows(['', 'value', 'version', 'set by'], $rows) . '</div>';

    $html .= '<h3>Controls</h3>'
           . rollout_form($token, 'set-current', rollout_folder_select($folders, $state['current'], false),
                          'Set current release')
           . rollout_form($token, 'set-previous', rollout_folder_select($folders, $state['previous'], true),
                          'Set previous release')
           . rollout_form($token, 'set-rollout', '<input name="rollout" size="40" value="'
                          . fleet_html($state['rollout']) . '"> ', 'Set rollout')
           . rollout_form($token, 'halt', '<input name="reason" size="40" maxlength="200" placeholder="why"> ',
                          'Halt')
           . rollout_form($token, 'resume', '', 'Resume')
           . rollout_form($token, 'pin-ids', '<textarea name="ids" rows="2" cols="50" placeholder="install ids">'
                          . '</textarea> at ' . rollout_folder_select($folders, $state['previous'], false),
                          'Pin install ids')
           . rollout_form($token, 'pin-share', 'places from <input name="from" size="6" placeholder="0%"> to '
                          . '<input name="to" size="6" placeholder="5%"> at '
                          . rollout_folder_select($folders, $state['previous'], false), 'Pin share');

    $pins = [];
    foreach (fleet_rows($db, 'SELECT pin_key, install_id, place_from, place_to, folder, pinned_at, pinned_by'
                             . ' FROM pins ORDER BY pinned_at, pin_key LIMIT 1000', []) as $pin) {
        [$key, $id, $from, $to, $folder, $at, $by] = $pin;
        $what = $id !== null ? $id : 'places ' . release_share_shown((int)$from) . ' to '
                                     . release_share_shown((int)$to);
        $pins[] = [$what, $folder, fleet_time_text((int)$at), $by,
                   ['html' => rollout_form($token, 'unpin', '<input type="hidden" name="pin" value="'
                                                            . fleet_html($key) . '">', 'Unpin')]];
    }
    $html .= '<h3>Pins (1000 at most shown)</h3>'
           . ($pins ? fleet_html_rows(['pinned', 'release', 'since', 'by', ''], $pins) : '<p>None.</p>');

    $log = [];
    foreach (fleet_rows($db, 'SELECT at, who, what FROM release_log ORDER BY seq DESC LIMIT '
                             . ROLLOUT_LOG_ROWS, []) as [$at, $who, $what]) {
        $log[] = [fleet_time_text((int)$at), $who, $what];
    }
    $html .= '<h3>Changes (the last ' . ROLLOUT_LOG_ROWS . ')</h3>'
           . ($log ? fleet_html_rows(['when', 'who', 'what'], $log) : '<p>None.</p>');
    return $html . "</section>\n";
}

// The body of a POST, at most ROLLOUT_BODY_LIMIT bytes, as its fields (each a string); null
// when it is over the limit, false when a field is not a plain string.
function rollout_post_fields() {
    $length = $_SERVER['CONTENT_LENGTH'] ?? '';
    if ($length !== '' && (!ctype_digit($length) || strlen($length) > 7 || (int)$length > ROLLOUT_BODY_LIMIT)) {
        return null;
    }
    $input = fopen('php://input', 'rb');
    $body = $input === false ? '' : stream_get_contents($input, ROLLOUT_BODY_LIMIT + 1);
    if ($body === false || strlen($body) > ROLLOUT_BODY_LIMIT) {
        return null;
    }
    parse_str($body, $fields);
    foreach ($fields as $value) {
        if (!is_string($value)) {
            return false;
        }
    }
    return $fields;
}
