#!/usr/bin/env python3
"""The product code's layers import one way: platform, then the window's components, then
service and support, then app; tools sit beside app. The resources (the splash picture and
the window's design) sit on the platform alone, so that its toolkits and their tests use them. The system-specific folders of the
platform (posix/, win32/, headless/, jpeg/) are private to it: nothing above includes them.
The generated build_config.h has one reader, the deployment values of app/deployment.cpp.
Inside service/, the FTP and HTTP file sources never include one another, and the fetch every
source shares (service/fetch/) includes neither.

Usage: layers_test.py SOURCE_ROOT
Checks the tree, then checks that the rules catch a tree that breaks them.
"""
import os
import re
import sys
import tempfile
import unittest

# Folder -> the project folders its sources may include from.
ALLOWED = {
    "platform": {"platform"},
    "resources": {"platform", "resources"},
    "components": {"platform", "components"},
    "support": {"platform", "support"},
    "service": {"platform", "components", "service"},
    "app": {"platform", "components", "support", "service", "resources", "app"},
    "tools": {"platform", "components", "support", "service", "tools"},
}
PLATFORM_PRIVATE = ("platform/posix/", "platform/win32/", "platform/headless/", "platform/jpeg/")
# Inside service/: the file sources are siblings, and what every source shares (fetch/) leans on
# none of them. Folder -> the folders of service/ its sources may not include from.
SERVICE_APART = {
    "service/ftp": ("service/http/",),
    "service/http": ("service/ftp/",),
    "service/fetch": ("service/ftp/", "service/http/"),
}
# The build's deployment values have one reader, built once per configuration.
BUILD_CONFIG_READER = "app/deployment.cpp"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def violations(root):
    found = []
    for layer, allowed in ALLOWED.items():
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for name in names:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                where = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as source:
                    included = INCLUDE.findall(source.read())
                for header in included:
                    top = header.split("/", 1)[0]
                    if "/" in header and top in ALLOWED.keys() and top not in allowed:
                        found.append(f"{where}: {layer} may not include {header}")
                    if layer != "platform" and header.startswith(PLATFORM_PRIVATE):
                        found.append(f"{where}: {header} is private to the platform")
                    for folder_apart, apart in SERVICE_APART.items():
                        if where.startswith(folder_apart + "/") and header.startswith(apart):
                            found.append(f"{where}: {folder_apart} may not include {header}")
                    if header == "build_config.h" and where != BUILD_CONFIG_READER:
                        found.append(f"{where}: only {BUILD_CONFIG_READER} reads build_config.h")
    return found


class Layers(unittest.TestCase):
    root = None

    def test_the_tree_keeps_its_layers(self):
        self.assertEqual(violations(self.root), [])

    def test_rules_catch_what_breaks_them(self):
        rows = [
            ("service/reply.cpp", '#include "app/Unit1.h"', "service may not include app/Unit1.h"),
            ("platform/socket.cpp", '#include "service/line_scan.h"', "platform may not include service/"),
            ("components/memo.cpp", '#include "support/CRC.h"', "components may not include support/"),
            ("resources/form1_layout.cpp", '#include "app/Unit1.h"', "resources may not include app/"),
            ("app/Unit1.cpp", '#include "platform/win32/windows_internal.h"', "private to the platform"),
            ("support/CRC.cpp", '#include "platform/posix/socket_errors.h"', "private to the platform"),
            ("service/http/http_client.h", '#include "build_config.h"', "only app/deployment.cpp reads"),
            ("service/http/http_file_fetch.cpp", '#include "service/ftp/password_setting.h"',
             "service/http may not include service/ftp/"),
            ("service/ftp/update_fetch.cpp", '#include "service/http/http_url.h"', "service/ftp may not include"),
            ("service/fetch/file_fetch.cpp", '#include "service/ftp/ftp_client.h"', "service/fetch may not include"),
            ("app/Unit1.cpp", '#include "build_config.h"', "only app/deployment.cpp reads"),
        ]
        for path, line, expected in rows:
            with self.subTest(path=path), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, os.path.dirname(path)))
                with open(os.path.join(root, path), "w") as source:
                    source.write("// fixture\n" + line + "\n")
                found = violations(root)
                self.assertEqual(len(found), 1, found)
                self.assertIn(expected, found[0])

    def test_allowed_includes_pass(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "platform", "win32"))
            with open(os.path.join(root, "platform", "win32", "socket.cpp"), "w") as source:
                source.write('#include "platform/win32/windows_internal.h"\n#include <string>\n')
            os.makedirs(os.path.join(root, "app"))
            with open(os.path.join(root, "app", "deployment.cpp"), "w") as source:
                source.write('#include "build_config.h"\n#include "resources/splash.h"\n')
            os.makedirs(os.path.join(root, "service", "http"))
            with open(os.path.join(root, "service", "http", "http_file_fetch.cpp"), "w") as source:
                source.write('#include "service/fetch/file_fetch.h"\n#include "service/settings_file.h"\n')
            self.assertEqual(violations(root), [])


if __name__ == "__main__":
    Layers.root = sys.argv.pop(1)
    unittest.main()
