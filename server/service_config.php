<?php
// Settings of the reference update service, read at every request so that a running server
// follows edits. Taken from the INI file named by CORVANE_SERVICE_CONFIG, else from
// corvane-service.ini beside this file; each key can also be given as an environment
// variable of the server process (CORVANE_ and the key in upper case), which wins. The web
// server's document root is public/ beside this file, which holds the scripts alone: this file
// and the settings lie outside it, and a settings file inside it is refused.
//
//   update_reply_file    file written by `corvane-publish reply PRODUCT.EXE > FILE`
//   clock_date_format    PHP date() format of the date item   (default d/m/Y, Brazilian)
//   clock_time_format    PHP date() format of the time item   (default H:i:s)
//   clock_timezone       zone the clock reply is given in     (default America/Sao_Paulo)
//   clock_offset_seconds added to the current time            (default 0)
//   clock_fixed          answer this moment instead of the current one (tests)
//   clock_body           answer exactly this body (tests of malformed replies)
//   service_secret_key_file
//                        minisign secret key file made with `minisign -G -W` (no password), kept
//                        outside the web root: every reply, whatever its status, then carries
//                        X-Corvane-Signature (below). A key named but unreadable or malformed
//                        answers 500, never an unsigned reply. Not named: replies are unsigned.
//   fleet_dsn, fleet_user, fleet_password
//                        where fleet reports and the PCs seen are kept (fleet_store.php)
//   fleet_password_hash, fleet_user_name
//                        who may read the fleet page (fleet_page.php)
//
// The update files themselves are never served from here. A launcher of the default build
// fetches them from the folder "updates" of the update FTP server; one built with
// CORVANE_FILE_TRANSPORT=http from the folder its CORVANE_FILE_BASE_URL names, on any static web
// server, cache or CDN (README, "Files over HTTP"): corvane.exe and libmySQL.dll under those
// names, beside them their .minisig for signed builds and <name>.<crc32>.zst patches for delta
// builds, each replaced by renaming a complete copy over it. Publish the files before the reply
// that names them.

// The settings name the reply file and the secret key's file: a settings file the web server
// could serve as it is (one inside its document root) is refused, with a 500 that says why, and
// nothing else is answered.
function corvane_refuse_settings_inside_document_root(string $path): void {
    $file = realpath($path);
    $root = realpath($_SERVER['DOCUMENT_ROOT'] ?? '');
    if ($file === false || $root === false || $root === '') {
        return;
    }
    if (!str_starts_with($file, rtrim($root, '/\\') . DIRECTORY_SEPARATOR)) {
        return;
    }
    while (ob_get_level() > 0) {
        ob_end_clean();
    }
    http_response_code(500);
    header('Content-Type: text/plain; charset=windows-1252');
    echo "The service's settings file lies inside the web server's document root, which may serve it; move it out\n";
    exit;
}

function corvane_setting(string $key, ?string $default = null): ?string {
    static $ini = null;
    if ($ini === null) {
        $path = getenv('CORVANE_SERVICE_CONFIG');
        if ($path === false || $path === '') {
            $path = __DIR__ . '/corvane-service.ini';
        }
        corvane_refuse_settings_inside_document_root($path);
        $ini = is_readable($path) ? parse_ini_file($path, false, INI_SCANNER_RAW) : [];
        if ($ini === false) {
            $ini = [];
        }
    }
    $env = getenv('CORVANE_' . strtoupper($key));
    if ($env !== false) {
        return $env;
    }
    return array_key_exists($key, $ini) ? (string)$ini[$key] : $default;
}

function corvane_signing_key_file(): ?string {
    $file = corvane_setting('service_secret_key_file');
    return $file === null || $file === '' ? null : $file;
}

// The key id (16 hexadecimal digits, the 8 bytes as a little-endian number, as minisign prints
// it) and the 64-byte Ed25519 secret key of a minisign secret key file; null when the file
// cannot be read or is not an unencrypted minisign Ed25519 key. The file is two lines, the
// second base64 of: "Ed", kdf "\0\0" (none: `minisign -G -W`), checksum algorithm "B2", a 32-byte
// salt, 8-byte opslimit and memlimit, then key id (8), secret key (64: seed and public half)
// and a checksum (32). The checksum is BLAKE2b-256 over "Ed", key id and secret key; minisign
// 0.11 leaves it zero in unencrypted keys, which are accepted too. Either way the seed must
// give the secret key's public half, so that a damaged key never signs.
function corvane_read_secret_key(string $path): ?array {
    $text = is_readable($path) ? file_get_contents($path) : false;
    if ($text === false) {
        return null;
    }
    $lines = preg_split("/\r?\n/", $text);
    if (count($lines) < 2 || strncmp($lines[0], 'untrusted comment:', 18) !== 0
        || !preg_match('/^[A-Za-z0-9+\/]+={0,2}$/', $lines[1])) {
        return null;
    }
    $blob = base64_decode($lines[1], true);
    if ($blob === false || strlen($blob) !== 158 || substr($blob, 0, 6) !== "Ed\0\0B2") {
        return null;
    }
    $key_id = substr($blob, 54, 8);
    $secret = substr($blob, 62, SODIUM_CRYPTO_SIGN_SECRETKEYBYTES);
    $checksum = substr($blob, 126, 32);
    if (!hash_equals(sodium_crypto_generichash('Ed' . $key_id . $secret, '', 32), $checksum)
        && $checksum !== str_repeat("\0", 32)) {
        return null;
    }
    $pair = sodium_crypto_sign_seed_keypair(substr($secret, 0, SODIUM_CRYPTO_SIGN_SEEDBYTES));
    if (!hash_equals(sodium_crypto_sign_secretkey($pair), $secret)) {
        return null;
    }
    return ['id' => strtoupper(bin2hex(strrev($key_id))), 'secret' => $secret];
}

// With a key named, everything the script prints is held until corvane_answer, so that the
// body signed is exactly the body sent.
if (corvane_signing_key_file() !== null) {
    ob_start();
}

// Answers the request. With a key named the header
//   X-Corvane-Signature: <key id>:<standard base64 of the Ed25519 signature>
// signs "corvane-service-v1" NUL <request target as received> NUL <body sent>.
function corvane_answer(int $status, string $body): void {
    $key_file = corvane_signing_key_file();
    if ($key_file !== null) {
        $key = corvane_read_secret_key($key_file);
        if ($key === null) {
            ob_end_clean();
            $status = 500;
            $body = "service key unusable\n";
        } else {
            echo $body;
            $body = ob_get_clean();
            $message = "corvane-service-v1\0" . $_SERVER['REQUEST_URI'] . "\0" . $body;
            header('X-Corvane-Signature: ' . $key['id'] . ':'
                   . base64_encode(sodium_crypto_sign_detached($message, $key['secret'])));
        }
    }
    http_response_code($status);
    if ($status === 204) {
        return;
    }
    header('Content-Type: text/plain; charset=windows-1252');
    header('Content-Length: ' . strlen($body));
    echo $body;
}

// One item of a reply as the launcher splits it: between double quotes (a quote inside doubled)
// when it holds a comma or a blank (any byte from 1 to 32) or starts with a quote, so that a
// time such as "02:07:33 PM" stays one item.
function corvane_reply_item(string $text): string {
    if ($text === '' || ($text[0] !== '"' && !preg_match('/[,\x01-\x20]/', $text))) {
        return $text;
    }
    return '"' . str_replace('"', '""', $text) . '"';
}
