<?php
// Copies a fleet SQLite file into the store the settings name, when moving from the default
// store to MariaDB (docs/deploying.md, "Fleet reports"). Run by hand, never by the web server:
//
//   CORVANE_SERVICE_CONFIG=/etc/corvane/service.ini php fleet_import.php /etc/corvane/corvane-fleet.sqlite
//
// The target (fleet_dsn, fleet_user, fleet_password, as the kit reads them) is made with its
// tables if need be and must hold no PC yet; the copy is one transaction, all or nothing.
if (PHP_SAPI !== 'cli') {
    http_response_code(404);
    exit;
}
require __DIR__ . '/fleet_store.php';

const FLEET_COLUMNS = [
    'pcs' => ['id', 'first_seen', 'last_seen', 'offered_version', 'installed_version', 'reported_at', 'last_result',
              'last_stage', 'last_code', 'fail_streak'],
    'reports' => ['install_id', 'received_at', 'happened_at', 'day', 'from_version', 'to_version',
                  'installed_version', 'result', 'stage', 'code', 'bytes', 'route', 'ms', 'age'],
    // The rollout's state (fleet_release.php), in a store of schema version 2. The page's
    // secret is not moved: the target draws its own, and forms loaded before are refused once.
    'release_settings' => ['name', 'value'],
    'releases' => ['folder', 'became_current', 'halted', 'halted_at', 'halted_by', 'halt_reason'],
    'offers' => ['install_id', 'folder', 'offered_at'],
    'pins' => ['pin_key', 'install_id', 'place_from', 'place_to', 'folder', 'pinned_at', 'pinned_by'],
    'release_log' => ['seq', 'at', 'who', 'what'],
];

if ($argc !== 2 || !is_file($argv[1])) {
    fwrite(STDERR, "usage: php fleet_import.php SQLITE-FILE   (the target is the settings' fleet_dsn)\n");
    exit(2);
}
try {
    $target_dsn = fleet_dsn();
    if ($target_dsn === null || $target_dsn === 'sqlite:' . $argv[1]) {
        throw new RuntimeException("the settings' fleet_dsn must name another store");
    }
    $source = new PDO('sqlite:' . $argv[1], null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
                                                       PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_NUM]);
    $target = fleet_open($target_dsn);
    if ($target->query('SELECT COUNT(*) FROM pcs')->fetchColumn() != 0) {
        throw new RuntimeException('the target store holds PCs already');
    }
    $target->beginTransaction();
    $has_table = $source->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    foreach (FLEET_COLUMNS as $table => $columns) {
        $has_table->execute([$table]);
        if ($has_table->fetchColumn() == 0) {
            continue;  // a store older than the table
        }
        $list = implode(', ', $columns);
        $insert = $target->prepare("INSERT INTO $table ($list) VALUES ("
                                   . implode(', ', array_fill(0, count($columns), '?')) . ')');
        $copied = 0;
        foreach ($source->query("SELECT $list FROM $table") as $row) {
            $insert->execute($row);
            $copied++;
        }
        echo "$table: $copied rows\n";
    }
    $target->commit();
} catch (Throwable $e) {
    if (isset($target) && $target->inTransaction()) {
        $target->rollBack();
    }
    fwrite(STDERR, 'fleet_import: ' . $e->getMessage() . "; nothing copied\n");
    exit(1);
}
