<?php
// Fleet storage: the PCs the update request has seen (by the install id a launcher with fleet
// reports adds to it) and the report each such launcher posts after its update phase. Kept,
// like service_config.php, beside the document root: public/external/update.php and
// public/external/report.php write through it, public/fleet/ reads.
//
//   fleet_dsn        PDO data source name; "off" keeps nothing (report.php answers 404 and
//                    update.php never opens storage). Default: the SQLite file
//                    corvane-fleet.sqlite beside the settings file, created with its tables at
//                    first use. For MariaDB: mysql:host=127.0.0.1;dbname=fleet (or
//                    mysql:unix_socket=/run/mysqld/mysqld.sock;dbname=fleet).
//   fleet_user       the database user, for MariaDB          (default none)
//   fleet_password   that user's password                    (default none)
//
// Every statement is prepared with its values bound, and one text serves SQLite and MariaDB.
// Where they differ it is said below, in fleet_open and FLEET_MARIADB_TABLE.
require_once __DIR__ . '/service_config.php';

const FLEET_FIELDS = ['i', 'from', 'to', 'result', 'stage', 'code', 'bytes', 'route', 'ms', 'age'];
const FLEET_BODY_LIMIT = 2048;
const FLEET_REPORTS_PER_HOUR = 60;
const FLEET_ROUTE_STEPS = '(?:whole|patch|patch-fallback|resumed)';
// Each field's characters and length, bar the version texts, which fleet_version_text reads.
const FLEET_FIELD_PATTERNS = [
    'i' => '/^[A-Za-z0-9_-]{22}\z/',
    'result' => '/^(?:current|updated|partial|failed|reverted)\z/',
    'stage' => '/^(?:service|library|product|first-start)?\z/',
    'code' => '/^[a-z0-9-]{0,32}\z/',
    'route' => '/^(?:' . FLEET_ROUTE_STEPS . '(?:,' . FLEET_ROUTE_STEPS . '){0,7})?\z/',
    'bytes' => '/^[0-9]{1,19}\z/',
    'ms' => '/^[0-9]{1,19}\z/',
    'age' => '/^[0-9]{1,19}\z/',
];
const FLEET_NUMBERS = ['bytes', 'ms', 'age'];
// The results that count as a failed start, one after another, in pcs.fail_streak ("reverted":
// the new release was installed, failed its first start and the one before it was put back).
const FLEET_FAILED_RESULTS = ['failed', 'partial', 'reverted'];

// MariaDB compares text by its bytes here, as SQLite does: install ids are case-sensitive, and
// so are version texts.
const FLEET_MARIADB_TABLE = ' ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin';

// The schema, one list of statements a version, each safe to run again (two first requests
// may race to make it). A later version appends its list; fleet_migrate runs those not run yet.
// {table} ends every CREATE TABLE: empty for SQLite, FLEET_MARIADB_TABLE for MariaDB. A
// statement that begins with {mariadb} is run on MariaDB alone: SQLite keeps a text of any
// length in a VARCHAR column, so widening one is MariaDB's business only.
const FLEET_SCHEMA = [
    1 => [
        'CREATE TABLE IF NOT EXISTS pcs (
            id VARCHAR(22) NOT NULL PRIMARY KEY,
            first_seen BIGINT NOT NULL,
            last_seen BIGINT NOT NULL,
            offered_version VARCHAR(64) NULL,
            installed_version VARCHAR(64) NULL,
            reported_at BIGINT NULL,
            last_result VARCHAR(8) NULL,
            last_stage VARCHAR(8) NULL,
            last_code VARCHAR(32) NULL,
            fail_streak INTEGER NOT NULL DEFAULT 0
        ){table}',
        'CREATE INDEX IF NOT EXISTS pcs_seen ON pcs (last_seen, installed_version)',
        'CREATE INDEX IF NOT EXISTS pcs_streak ON pcs (fail_streak)',
        'CREATE TABLE IF NOT EXISTS reports (
            install_id VARCHAR(22) NOT NULL,
            received_at BIGINT NOT NULL,
            happened_at BIGINT NOT NULL,
            day INTEGER NOT NULL,
            from_version VARCHAR(64) NOT NULL,
            to_version VARCHAR(64) NOT NULL,
            installed_version VARCHAR(64) NOT NULL,
            result VARCHAR(8) NOT NULL,
            stage VARCHAR(8) NOT NULL,
            code VARCHAR(32) NOT NULL,
            bytes BIGINT NOT NULL,
            route VARCHAR(120) NOT NULL,
            ms BIGINT NOT NULL,
            age BIGINT NOT NULL
        ){table}',
        'CREATE INDEX IF NOT EXISTS reports_rate ON reports (install_id, received_at)',
        'CREATE INDEX IF NOT EXISTS reports_day ON reports (day, installed_version, install_id)',
        'CREATE INDEX IF NOT EXISTS reports_installed ON reports (installed_version, day)',
        'CREATE INDEX IF NOT EXISTS reports_result ON reports (result, happened_at, stage, code, install_id)',
        'CREATE INDEX IF NOT EXISTS reports_routes ON reports (result, happened_at, to_version, route, bytes)',
    ],
    // Release folders (fleet_release.php): the values the fleet page set and the settings' last
    // seen, each release made current, the releases each PC was answered with, the pins, the
    // log of every change, and the page's own secret. The stage "first-start" is longer than 8.
    2 => [
        '{mariadb}ALTER TABLE reports MODIFY stage VARCHAR(16) NOT NULL',
        '{mariadb}ALTER TABLE pcs MODIFY last_stage VARCHAR(16) NULL',
        'CREATE TABLE IF NOT EXISTS release_settings (
            name VARCHAR(32) NOT NULL PRIMARY KEY,
            value VARCHAR(400) NOT NULL
        ){table}',
        'CREATE TABLE IF NOT EXISTS releases (
            folder VARCHAR(64) NOT NULL PRIMARY KEY,
            became_current BIGINT NOT NULL,
            halted INTEGER NOT NULL DEFAULT 0,
            halted_at BIGINT NULL,
            halted_by VARCHAR(64) NULL,
            halt_reason VARCHAR(400) NULL
        ){table}',
        'CREATE TABLE IF NOT EXISTS offers (
            install_id VARCHAR(22) NOT NULL,
            folder VARCHAR(64) NOT NULL,
            offered_at BIGINT NOT NULL,
            PRIMARY KEY (install_id, folder)
        ){table}',
        'CREATE INDEX IF NOT EXISTS offers_folder ON offers (folder, install_id)',
        'CREATE INDEX IF NOT EXISTS reports_release ON reports (to_version, received_at, result, stage, install_id)',
        'CREATE TABLE IF NOT EXISTS pins (
            pin_key VARCHAR(40) NOT NULL PRIMARY KEY,
            install_id VARCHAR(22) NULL,
            place_from INTEGER NULL,
            place_to INTEGER NULL,
            folder VARCHAR(64) NOT NULL,
            pinned_at BIGINT NOT NULL,
            pinned_by VARCHAR(64) NOT NULL
        ){table}',
        'CREATE INDEX IF NOT EXISTS pins_id ON pins (install_id)',
        'CREATE TABLE IF NOT EXISTS release_log (
            seq BIGINT NOT NULL,
            at BIGINT NOT NULL,
            who VARCHAR(64) NOT NULL,
            what VARCHAR(600) NOT NULL
        ){table}',
        'CREATE INDEX IF NOT EXISTS release_log_seq ON release_log (seq)',
        'CREATE TABLE IF NOT EXISTS kit_secrets (
            name VARCHAR(16) NOT NULL PRIMARY KEY,
            value VARCHAR(128) NOT NULL
        ){table}',
    ],
];

// The data source, or null when fleet storage is off.
function fleet_dsn(): ?string {
    $dsn = corvane_setting('fleet_dsn');
    if ($dsn === 'off') {
        return null;
    }
    if ($dsn === null || $dsn === '') {
        $config = getenv('CORVANE_SERVICE_CONFIG');
        $folder = $config === false || $config === '' ? __DIR__ : dirname($config);
        $dsn = 'sqlite:' . $folder . '/corvane-fleet.sqlite';
    }
    return $dsn;
}

// True when PATH (which need not exist yet) lies inside the web server's document root.
function fleet_inside_document_root(string $path): bool {
    $folder = realpath(dirname($path));
    $root = realpath($_SERVER['DOCUMENT_ROOT'] ?? '');
    return $folder !== false && $root !== false && $root !== ''
        && str_starts_with($folder . DIRECTORY_SEPARATOR, rtrim($root, '/\\') . DIRECTORY_SEPARATOR);
}

// The store, its schema brought up to date. Throws (PDOException, RuntimeException) when it
// cannot be opened; the message may name the data source, never the password.
function fleet_open(string $dsn): PDO {
    $options = [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION, PDO::ATTR_TIMEOUT => 5,
                PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_NUM];
    $mariadb = str_starts_with($dsn, 'mysql:');
    if ($mariadb) {
        // An UPDATE's row count is of the rows it matched, as SQLite counts them; values are
        // sent apart from the statement; the connection speaks UTF-8. Read committed: an UPDATE
        // that finds no row (a PC's first report) then locks no gap between the ids, where
        // reports of neighbouring new ids would deadlock.
        $options[PDO::MYSQL_ATTR_FOUND_ROWS] = true;
        $options[PDO::ATTR_EMULATE_PREPARES] = false;
        $options[PDO::MYSQL_ATTR_INIT_COMMAND] = 'SET NAMES utf8mb4 COLLATE utf8mb4_bin';
    } elseif (str_starts_with($dsn, 'sqlite:')) {
        $file = substr($dsn, 7);
        if ($file === '' || $file[0] === ':' || fleet_inside_document_root($file)) {
            throw new RuntimeException('the fleet database must be a file outside the document root');
        }
    }
    $db = new PDO($dsn, corvane_setting('fleet_user'), corvane_setting('fleet_password'), $options);
    if ($mariadb) {
        $db->exec('SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED');
    } else {
        fleet_sqlite_wal($db);
        $db->exec('PRAGMA synchronous = NORMAL');
    }
    fleet_migrate($db, $mariadb);
    return $db;
}

// Puts a SQLite store in WAL mode, which it keeps. Only a store not in it yet is switched: the
// switch takes the file for itself, and the first requests to a new store, at once, are
// answered "database is locked" (SQLITE_BUSY, SQLITE_LOCKED) at once by SQLite, without its
// busy timeout. Those are tried again, for 5 s at most.
function fleet_sqlite_wal(PDO $db): void {
    for ($attempt = 1;; $attempt++) {
        try {
            if (strtolower((string)$db->query('PRAGMA journal_mode')->fetchColumn()) !== 'wal') {
                $db->exec('PRAGMA journal_mode = WAL');
            }
            return;
        } catch (PDOException $e) {
            if (!in_array($e->errorInfo[1] ?? null, [5, 6], true) || $attempt === 100) {
                throw $e;
            }
            usleep(50000);
        }
    }
}

// Brings the store's tables up to FLEET_SCHEMA's last version. A store at that version costs
// one SELECT; a new one is made.
function fleet_migrate(PDO $db, bool $mariadb): void {
    $table_suffix = $mariadb ? FLEET_MARIADB_TABLE : '';
    try {
        $version = $db->query('SELECT version FROM schema_version WHERE id = 1')->fetchColumn();
    } catch (PDOException $e) {
        $version = false;
    }
    if ($version === false) {
        $db->exec('CREATE TABLE IF NOT EXISTS schema_version (id INTEGER NOT NULL PRIMARY KEY,'
                  . ' version INTEGER NOT NULL)' . $table_suffix);
        fleet_insert_once($db, 'INSERT INTO schema_version (id, version) VALUES (1, 0)', []);
        $version = 0;
    }
    foreach (FLEET_SCHEMA as $to => $statements) {
        if ($to <= (int)$version) {
            continue;
        }
        foreach ($statements as $statement) {
            if (str_starts_with($statement, '{mariadb}')) {
                if (!$mariadb) {
                    continue;
                }
                $statement = substr($statement, strlen('{mariadb}'));
            }
            $db->exec(str_replace('{table}', $table_suffix, $statement));
        }
        $db->prepare('UPDATE schema_version SET version = ? WHERE id = 1 AND version < ?')->execute([$to, $to]);
    }
}

// The rows of a SELECT with its VALUES bound.
function fleet_rows(PDO $db, string $sql, array $values): array {
    $statement = $db->prepare($sql);
    $statement->execute($values);
    return $statement->fetchAll();
}

// "?, ?, ?" for the VALUES of an IN (...).
function fleet_marks(array $values): string {
    return implode(', ', array_fill(0, count($values), '?'));
}

// Runs an INSERT; false when the row's key is there already (another request made it first).
function fleet_insert_once(PDO $db, string $sql, array $values): bool {
    try {
        $db->prepare($sql)->execute($values);
        return true;
    } catch (PDOException $e) {
        if ($e->getCode() === '23000') {
            return false;
        }
        throw $e;
    }
}

// A PC seen at NOW: its row made, or its last_seen (and with $offered given, the version the
// update reply named) brought up to date.
function fleet_touch(PDO $db, string $id, int $now, ?array $offered = null): void {
    $set = 'last_seen = ?' . ($offered === null ? '' : ', offered_version = ?');
    $values = $offered === null ? [$now, $id] : [$now, $offered[0], $id];
    $update = $db->prepare("UPDATE pcs SET $set WHERE id = ?");
    $update->execute($values);
    if ($update->rowCount() > 0) {
        return;
    }
    if (!fleet_insert_once($db, 'INSERT INTO pcs (id, first_seen, last_seen, offered_version, fail_streak)'
                                . ' VALUES (?, ?, ?, ?, 0)', [$id, $now, $now, $offered[0] ?? null])) {
        $update->execute($values);
    }
}

function fleet_is_install_id($value): bool {
    return is_string($value) && preg_match(FLEET_FIELD_PATTERNS['i'], $value) === 1;
}

// A version text as the launcher sends it, the product's FileVersion in Windows-1252: at most
// 64 bytes, none a control character or a byte that code page leaves undefined. Given back in
// UTF-8; null when it is not such a text.
function fleet_version_text(string $bytes): ?string {
    if (strlen($bytes) > 64 || preg_match('/[\x00-\x1f\x7f\x81\x8d\x8f\x90\x9d]/', $bytes)) {
        return null;
    }
    $text = iconv('CP1252', 'UTF-8', $bytes);
    return $text === false ? null : $text;
}

// The version the update reply names (its second item, unquoted as the launcher splits it), in
// UTF-8; null when the reply names none that fleet_version_text takes.
function fleet_reply_version(string $reply): ?string {
    if (!preg_match('/^#,(?:"((?:[^"]|"")*)"|([^,\r\n]*))/', $reply, $m)) {
        return null;
    }
    return fleet_version_text(isset($m[2]) ? $m[2] : str_replace('""', '"', $m[1]));
}

// The report in a request body: [fields, null], or [null, the name of the first field that is
// missing, repeated or not as it must be]. Fields not known here are passed over.
function fleet_parse_report(string $body): array {
    if (preg_match('/%(?![0-9A-Fa-f]{2})/', $body)) {
        return [null, 'encoding'];
    }
    $raw = [];
    foreach ($body === '' ? [] : explode('&', $body) as $pair) {
        $parts = explode('=', $pair, 2);
        $name = urldecode($parts[0]);
        if (!in_array($name, FLEET_FIELDS, true)) {
            continue;
        }
        if (count($parts) < 2 || array_key_exists($name, $raw)) {
            return [null, $name];
        }
        $raw[$name] = urldecode($parts[1]);
    }
    $report = [];
    foreach (FLEET_FIELDS as $name) {
        $value = $raw[$name] ?? null;
        if ($value === null) {
            return [null, $name];
        }
        if ($name === 'from' || $name === 'to') {
            $value = fleet_version_text($value);
        } elseif (!preg_match(FLEET_FIELD_PATTERNS[$name], $value)) {
            $value = null;
        } elseif (in_array($name, FLEET_NUMBERS, true)) {
            $value = strlen($value) === 19 && strcmp($value, (string)PHP_INT_MAX) > 0 ? null : (int)$value;
        }
        if ($value === null) {
            return [null, $name];
        }
        $report[$name] = $value;
    }
    return [$report, null];
}

// The version installed once the reported run was over: the reply's after an update or on a
// current PC, the one it started with after a failure, or after a partial update whose product
// stage failed.
function fleet_installed_after(array $report): string {
    $to = $report['to'] !== '' ? $report['to'] : $report['from'];
    switch ($report['result']) {
        case 'updated':
        case 'current':
            return $to;
        case 'partial':
            return $report['stage'] === 'product' ? $report['from'] : $to;
        default:
            return $report['from'];
    }
}

// Stores REPORT, received at NOW. False, with nothing stored, when its install id has sent
// FLEET_REPORTS_PER_HOUR reports in the hour before. A transaction the database chose to end
// in a deadlock is run again, twice at most.
function fleet_store_report(PDO $db, array $report, int $now): bool {
    for ($attempt = 1;; $attempt++) {
        try {
            return fleet_store_report_once($db, $report, $now);
        } catch (PDOException $e) {
            if ($e->getCode() !== '40001' || $attempt === 3) {
                throw $e;
            }
        }
    }
}

function fleet_store_report_once(PDO $db, array $report, int $now): bool {
    $id = $report['i'];
    $happened = max(0, $now - $report['age']);
    $installed = fleet_installed_after($report);
    $streak = in_array($report['result'], FLEET_FAILED_RESULTS, true) ? 'fail_streak + 1' : '0';
    $db->beginTransaction();
    try {
        // Its row first: the write holds the PC (SQLite: the database) until the commit, so
        // that two reports of one id cannot both pass the count.
        fleet_touch($db, $id, $now);
        $count = $db->prepare('SELECT COUNT(*) FROM reports WHERE install_id = ? AND received_at > ?');
        $count->execute([$id, $now - 3600]);
        if ((int)$count->fetchColumn() >= FLEET_REPORTS_PER_HOUR) {
            $db->rollBack();
            return false;
        }
        $db->prepare('INSERT INTO reports (install_id, received_at, happened_at, day, from_version, to_version,'
                     . ' installed_version, result, stage, code, bytes, route, ms, age)'
                     . ' VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)')
           ->execute([$id, $now, $happened, intdiv($happened, 86400), $report['from'], $report['to'], $installed,
                      $report['result'], $report['stage'], $report['code'], $report['bytes'], $report['route'],
                      $report['ms'], $report['age']]);
        $db->prepare('UPDATE pcs SET installed_version = ?, reported_at = ?, last_result = ?, last_stage = ?,'
                     . " last_code = ?, fail_streak = $streak WHERE id = ?")
           ->execute([$installed, $happened, $report['result'], $report['stage'], $report['code'], $id]);
        $db->commit();
        return true;
    } catch (Throwable $e) {
        $db->rollBack();
        throw $e;
    }
}

// Records in the error log that fleet storage failed, by its SQLSTATE or class alone: the
// message of a failed connection may carry the data source's details.
function fleet_log_failure(Throwable $e): void {
    error_log('corvane fleet storage failed: ' . ($e instanceof PDOException ? 'SQLSTATE ' . $e->getCode()
                                                                             : get_class($e)));
}

// update.php's record of the PC whose request carried ID, after the reply is answered (under
// PHP-FPM the launcher has it before the storage is opened). An ID that is not an install id
// is passed over; whatever the storage does, nothing more reaches the reply.
function fleet_record_seen($id, ?string $offered): void {
    if (!fleet_is_install_id($id)) {
        return;
    }
    if (function_exists('fastcgi_finish_request')) {
        fastcgi_finish_request();
    }
    ob_start();
    try {
        $dsn = fleet_dsn();
        if ($dsn !== null) {
            fleet_touch(fleet_open($dsn), $id, time(), [$offered]);
        }
    } catch (Throwable $e) {
        fleet_log_failure($e);
    }
    ob_end_clean();
}
