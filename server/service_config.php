<?php
// Settings of the reference update service, read at every request so that a running server
// follows edits. Taken from the INI file named by CORVANE_SERVICE_CONFIG, else from
// corvane-service.ini beside this file; each key can also be given as an environment
// variable of the server process (CORVANE_ and the key in upper case), which wins.
//
//   update_reply_file    file written by `corvane-publish reply PRODUCT.EXE > FILE`
//   clock_date_format    PHP date() format of the date item   (default d/m/Y, Brazilian)
//   clock_time_format    PHP date() format of the time item   (default H:i:s)
//   clock_timezone       zone the clock reply is given in     (default America/Sao_Paulo)
//   clock_offset_seconds added to the current time            (default 0)
//   clock_fixed          answer this moment instead of the current one (tests)
//   clock_body           answer exactly this body (tests of malformed replies)

function corvane_setting(string $key, ?string $default = null): ?string {
    static $ini = null;
    if ($ini === null) {
        $path = getenv('CORVANE_SERVICE_CONFIG');
        if ($path === false || $path === '') {
            $path = __DIR__ . '/corvane-service.ini';
        }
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

function corvane_answer(int $status, string $body): void {
    http_response_code($status);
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
