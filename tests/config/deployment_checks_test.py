#!/usr/bin/python3
"""Configures the deployment settings with one value changed at a time: each bad value stops
the configure with its reason, each good one configures and reaches the generated header.

usage: deployment_checks_test.py CMAKE PROJECT_DIR [unittest arguments]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

CMAKE = None
PROJECT = None

# A release build as the README configures it.
RELEASE = {
    "CORVANE_SERVICE_HOST": "updates.example.com.br",
    "CORVANE_FTP_HOST": "ftp.example.com.br",
    "CORVANE_LIBRARY_CRC32": "0x1A2B3C4D",
}

HOST = "must be a host name or IPv4 address without blanks"
PORT = "must be a TCP port from 1 to 65535"
NOT_SET = "CORVANE_LIBRARY_CRC32 is not set"
CRC_FORM = "must be hexadecimal behind 0x, or decimal without a leading zero"
CRC_SIZE = "must fit in 32 bits"
BOUND = "must be a whole number from 1 to 2147483647"
DELTA_CAP = "must be a whole number of MiB from 1 to 2048"
TRIES = "must be a whole number of tries from 1 to 100"
BUILD_DATE = "must be a date written YYYY-MM-DD"
TRANSPORT = "must be ftp or http"
BASE_URL = "must be an http: URL of a folder"
PROXY = "must be empty, host:port or system"
LINUX_LOCALE = "must be a locale name such as pt_BR.UTF-8"
KEY_FORM = "must be the second line of a minisign public key file"
KEY_LENGTH = "must be 56 base64 characters long"
# A public key line as minisign -G writes it (throw-away key).
KEY_LINE = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"


def configure(values):
    """Runs the configure with these values; gives (exit code, output, generated header)."""
    with tempfile.TemporaryDirectory(prefix="corvane-config-") as build:
        command = [CMAKE, "-S", PROJECT, "-B", build]
        command += ["-D%s=%s" % item for item in values.items() if item[1] is not None]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        header = os.path.join(build, "generated", "build_config.h")
        text = ""
        if os.path.exists(header):
            with open(header) as f:
                text = f.read()
    return run.returncode, run.stdout.decode(errors="replace"), text


def header_value(header, name):
    match = re.search(r"\b%s = (.*);" % name, header)
    return match.group(1) if match else None


class DeploymentValueChecks(unittest.TestCase):
    def test_bad_values_stop_the_configure_with_their_reason(self):
        rows = [
            ({"CORVANE_LIBRARY_CRC32": None}, NOT_SET),
            ({"CORVANE_LIBRARY_CRC32": ""}, NOT_SET),
            ({"CORVANE_LIBRARY_CRC32": "0123"}, CRC_FORM),  # would be read as octal
            ({"CORVANE_LIBRARY_CRC32": "00"}, CRC_FORM),
            ({"CORVANE_LIBRARY_CRC32": "-1"}, CRC_FORM),
            ({"CORVANE_LIBRARY_CRC32": "C3A5E701"}, CRC_FORM),
            ({"CORVANE_LIBRARY_CRC32": "0x"}, CRC_FORM),
            ({"CORVANE_LIBRARY_CRC32": "0x1G"}, CRC_FORM),
            ({"CORVANE_LIBRARY_CRC32": "$C3A5E701"}, CRC_FORM),
            ({"CORVANE_LIBRARY_CRC32": "0x1A2B 3C4D"}, CRC_FORM),
            ({"CORVANE_LIBRARY_CRC32": "4294967296"}, CRC_SIZE),
            ({"CORVANE_LIBRARY_CRC32": "99999999999999999999999"}, CRC_SIZE),
            ({"CORVANE_LIBRARY_CRC32": "0x100000000"}, CRC_SIZE),
            ({"CORVANE_SERVICE_PORT": "0"}, PORT),
            ({"CORVANE_SERVICE_PORT": "65536"}, PORT),
            ({"CORVANE_FTP_PORT": "021"}, PORT),  # would be read as octal
            ({"CORVANE_FTP_PORT": "-21"}, PORT),
            ({"CORVANE_FTP_PORT": "ftp"}, PORT),
            ({"CORVANE_FTP_PORT": ""}, PORT),
            ({"CORVANE_SERVICE_HOST": ""}, HOST),
            ({"CORVANE_SERVICE_HOST": "updates example"}, HOST),
            ({"CORVANE_FTP_HOST": "ftp.example\t.com.br"}, HOST),
            ({"CORVANE_HTTP_REQUEST_TIMEOUT_MS": "0"}, BOUND),
            ({"CORVANE_FTP_REPLY_TIMEOUT_MS": "30s"}, BOUND),
            ({"CORVANE_FTP_TRANSFER_TIMEOUT_MS": "2147483648"}, BOUND),
            ({"CORVANE_UPDATE_PHASE_BUDGET_MS": "0"}, BOUND),
            ({"CORVANE_DELTA_MAX_MB": "0"}, DELTA_CAP),
            ({"CORVANE_DELTA_MAX_MB": "2049"}, DELTA_CAP),
            ({"CORVANE_DELTA_MAX_MB": "64M"}, DELTA_CAP),
            ({"CORVANE_DELTA_MAX_MB": "0100"}, DELTA_CAP),
            ({"CORVANE_BUSY_SERVER_TRIES": "0"}, TRIES),
            ({"CORVANE_BUSY_SERVER_TRIES": "101"}, TRIES),
            ({"CORVANE_BUSY_SERVER_TRIES": "-3"}, TRIES),
            ({"CORVANE_BUSY_SERVER_TRIES": "03"}, TRIES),
            ({"CORVANE_BUILD_DATE": "2026-13-01"}, BUILD_DATE),
            ({"CORVANE_BUILD_DATE": "18/12/2026"}, BUILD_DATE),
            ({"CORVANE_BUILD_DATE": "2026-12-18 10:00"}, BUILD_DATE),
            ({"CORVANE_SERVICE_PUBLIC_KEY": "untrusted comment: minisign public key"}, KEY_FORM),
            ({"CORVANE_SERVICE_PUBLIC_KEY": KEY_LINE + "="}, KEY_FORM),
            ({"CORVANE_SERVICE_PUBLIC_KEY": KEY_LINE[:-4]}, KEY_LENGTH),
            ({"CORVANE_UPDATE_PUBLIC_KEY": " " + KEY_LINE}, KEY_FORM),
            ({"CORVANE_FILE_TRANSPORT": "https"}, TRANSPORT),
            ({"CORVANE_LINUX_LOCALE": ""}, LINUX_LOCALE),
            ({"CORVANE_LINUX_LOCALE": "pt_BR.UTF-8 en_US.UTF-8"}, LINUX_LOCALE),
            ({"CORVANE_LINUX_LOCALE": "/usr/lib/locale/pt_BR.utf8"}, LINUX_LOCALE),
            ({"CORVANE_LINUX_LOCALE": 'pt_BR"'}, LINUX_LOCALE),
            ({"CORVANE_FILE_BASE_URL": "", "CORVANE_FILE_TRANSPORT": "http"}, BASE_URL),
            ({"CORVANE_FILE_BASE_URL": "https://files.example.com.br/corvane/", "CORVANE_FILE_TRANSPORT": "http"},
             BASE_URL),
            ({"CORVANE_FILE_BASE_URL": "http://files.example.com.br/corvane", "CORVANE_FILE_TRANSPORT": "http"},
             BASE_URL),
            ({"CORVANE_FILE_BASE_URL": "http://files.example.com.br/a b/", "CORVANE_FILE_TRANSPORT": "http"},
             BASE_URL),
            ({"CORVANE_FILE_BASE_URL": "http://user@files.example.com.br/", "CORVANE_FILE_TRANSPORT": "http"},
             BASE_URL),
            ({"CORVANE_HTTP_PROXY": "proxy.office", "CORVANE_FILE_TRANSPORT": "http",
              "CORVANE_FILE_BASE_URL": "http://files.example.com.br/"}, PROXY),
            ({"CORVANE_HTTP_PROXY": "http://proxy.office:3128", "CORVANE_FILE_TRANSPORT": "http",
              "CORVANE_FILE_BASE_URL": "http://files.example.com.br/"}, PROXY),
        ]
        for change, reason in rows:
            with self.subTest(change):
                code, output, _ = configure(dict(RELEASE, **change))
                self.assertNotEqual(code, 0, output)
                self.assertIn(reason, " ".join(output.split()))
                name = next(iter(change))
                self.assertIn(name, output)

    def test_good_values_reach_the_header(self):
        rows = [
            ({}, "kLibraryCrc32", "static_cast<std::uint32_t>(0x1A2B3C4Dull)"),
            ({"CORVANE_LIBRARY_CRC32": "0xffffffff"}, "kLibraryCrc32",
             "static_cast<std::uint32_t>(0xffffffffull)"),
            ({"CORVANE_LIBRARY_CRC32": "0X00000000C3A5E701"}, "kLibraryCrc32",
             "static_cast<std::uint32_t>(0X00000000C3A5E701ull)"),
            ({"CORVANE_LIBRARY_CRC32": "4294967295"}, "kLibraryCrc32",
             "static_cast<std::uint32_t>(4294967295ull)"),
            ({"CORVANE_LIBRARY_CRC32": "0"}, "kLibraryCrc32", "static_cast<std::uint32_t>(0ull)"),
            # The test build and the demo may leave the checksum out.
            ({"CORVANE_LIBRARY_CRC32": None, "CORVANE_TEST_HOOKS": "ON"}, "kLibraryCrc32",
             "static_cast<std::uint32_t>(0x00000000ull)"),
            ({"CORVANE_LIBRARY_CRC32": None, "CORVANE_DEMO": "ON"}, "kLibraryCrc32",
             "static_cast<std::uint32_t>(0x00000000ull)"),
            ({"CORVANE_SERVICE_PORT": "65535"}, "kServicePort", "65535"),
            ({"CORVANE_FTP_PORT": "1"}, "kFtpPort", "1"),
            ({"CORVANE_FTP_HOST": "192.0.2.7"}, "kFtpHost", '"192.0.2.7"'),
            ({}, "kHttpRequestTimeoutMs", "25000"),
            ({}, "kUpdatePhaseBudgetMs", "90000"),
            # The features beyond the default exchange are off unless asked for.
            ({}, "kResumeTransfers", "false"),
            ({}, "kBusyServerRetries", "false"),
            ({"CORVANE_RESUME_TRANSFERS": "ON"}, "kResumeTransfers", "true"),
            ({"CORVANE_BUSY_SERVER_RETRIES": "ON"}, "kBusyServerRetries", "true"),
            ({}, "kBusyServerTries", "3"),
            ({"CORVANE_BUSY_SERVER_TRIES": "100"}, "kBusyServerTries", "100"),
            ({}, "kDeltaUpdates", "false"),
            ({"CORVANE_DELTA_UPDATES": "ON"}, "kDeltaUpdates", "true"),
            ({}, "kDeltaMaxBytes", "std::uint64_t{256} * 1024 * 1024"),
            ({"CORVANE_DELTA_MAX_MB": "2048"}, "kDeltaMaxBytes", "std::uint64_t{2048} * 1024 * 1024"),
            ({"CORVANE_FTP_DATA_STALL_TIMEOUT_MS": "2147483647"}, "kFtpDataStallTimeoutMs", "2147483647"),
            ({"CORVANE_BUILD_DATE": "2024-03-09"}, "kBuildMonth", "3"),
            ({"CORVANE_SERVICE_PUBLIC_KEY": KEY_LINE}, "kServicePublicKey", '"%s"' % KEY_LINE),
            ({}, "kServicePublicKey", '""'),
            ({"CORVANE_FILE_TRANSPORT": "http", "CORVANE_FILE_BASE_URL": "http://files.example.com.br/corvane/",
              "CORVANE_HTTP_PROXY": "proxy.office:3128"}, "kFileBaseUrl", '"http://files.example.com.br/corvane/"'),
            ({"CORVANE_FILE_TRANSPORT": "http", "CORVANE_FILE_BASE_URL": "http://files.example.com.br:8080/",
              "CORVANE_HTTP_PROXY": "system"}, "kHttpProxy", '"system"'),
            # An ftp build fetches no file over HTTP whatever the cache holds.
            ({"CORVANE_FILE_BASE_URL": "http://files.example.com.br/corvane/", "CORVANE_HTTP_PROXY": "p:1"},
             "kFileBaseUrl", '""'),
            ({"CORVANE_BUILD_DATE": "2024-03-09"}, "kBuildDay", "9"),
            ({}, "kLinuxLocale", '"pt_BR.UTF-8"'),
            ({"CORVANE_LINUX_LOCALE": "en_US.UTF-8"}, "kLinuxLocale", '"en_US.UTF-8"'),
            # By default the UTC date of the commit the sources are checked out at.
            ({}, "kBuildYear", commit_date()[:4]),
            ({}, "kBuildDay", str(int(commit_date()[8:]))),
        ]
        for change, name, value in rows:
            with self.subTest(change):
                code, output, header = configure(dict(RELEASE, **change))
                self.assertEqual(code, 0, output)
                self.assertEqual(header_value(header, name), value)


def commit_date():
    return subprocess.run(["git", "-C", PROJECT, "log", "-1", "--format=%cd", "--date=format-local:%Y-%m-%d"],
                          env=dict(os.environ, TZ="UTC"), check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


if __name__ == "__main__":
    CMAKE, PROJECT = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
