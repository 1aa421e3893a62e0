#!/usr/bin/python3
"""The fleet page in a real browser (Debian's Chromium, headless) after a run of reports, some
of them hostile: markup and SQL in the version texts, bytes that are not UTF-8, field names
that are markup, fields the report must not carry and a 1 MiB body. The page's DOM holds no
element made from a report (each hostile text is there as text), the store still holds every
report taken, and the screenshot shows the adoption chart drawn. With release folders, the
rollout's state and controls after a halt, pins and a release whose version text are markup,
made by a user whose name is markup: all of it shown as text, the halt in the screenshot.

    fleet_browser_test.py [unittest arguments]"""
import base64
import html.parser
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import unittest
import urllib.parse

from fleet_support import Kit, install_id, lay_out_release, png_pixels, report_body

HOSTILE_VERSIONS = ["<script>alert(1)</script>", '"><img src=x onerror=alert(1)>', "'; DROP TABLE reports; --",
                    "</td></tr></table><svg onload=alert(1)>"]
NOT_UTF8 = b"\xc3\x28\xff\xfe"  # taken as Windows-1252: "Ã(ÿþ"
# Every element the page is made of; anything else in its DOM came from a report.
PAGE_ELEMENTS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "p", "a", "section", "table",
                 "thead", "tbody", "tr", "th", "td", "figure", "svg", "rect", "line", "text", "details", "summary"}
# And those the rollout section adds.
ROLLOUT_ELEMENTS = {"h3", "div", "form", "input", "button", "select", "option", "textarea"}
BAR = (0x15, 0x70, 0xEF)
HALTED = (0xD9, 0x2D, 0x20)
CHROMIUM = shutil.which("chromium")


class Elements(html.parser.HTMLParser):
    def __init__(self, text):
        super().__init__()
        self.elements, self.attributes, self.text = set(), set(), []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        self.elements.add(tag)
        self.attributes.update(name for name, _ in attrs)

    def handle_data(self, data):
        self.text.append(data)


@unittest.skipUnless(CHROMIUM, "chromium not installed")
class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.kit = Kit({}, reply=b"#,2.0,$00000001\r\n")
        self.folder = self.kit.folder

    def tearDown(self):
        self.kit.close()

    def chromium(self, *arguments, kit=None, user=""):
        profile = os.path.join(self.folder, "profile")
        run = subprocess.run([CHROMIUM, "--headless", "--disable-gpu", "--no-sandbox", "--disable-dev-shm-usage",
                              "--no-first-run", "--hide-scrollbars", "--user-data-dir=" + profile, *arguments,
                              "http://%s127.0.0.1:%d/fleet/" % (user, (kit or self.kit).port)],
                             capture_output=True, timeout=90, env=dict(os.environ, HOME=self.folder))
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace")[-2000:])
        return run.stdout

    def test_hostile_reports_leave_the_page_as_made_and_the_store_whole(self):
        taken = 0
        # The current release over three days, so that the chart has bars to draw.
        for n in range(12):
            taken += self.kit.report(report_body(i=install_id(n), to="2.0" if n % 3 else "1.5",
                                                 age=str(86400 * (n % 3)))) == 204
        for n, version in enumerate(HOSTILE_VERSIONS + [NOT_UTF8]):
            body = report_body(i=install_id(100 + n), result="failed", stage="product", code="crc",
                               **{"from": version, "to": version})
            taken += self.kit.report(body + b"&%3Cscript%3Ealert(2)%3C%2Fscript%3E=%3Cimg%3E") == 204
        self.assertEqual(taken, 17)
        refused = [report_body(code="<script>"), report_body(i="<img src=x>"), report_body(stage="'; --"),
                   report_body(to=b"\x81"), report_body(route="whole,<b>"), report_body() + b"&pad=" + b"x" * (1 << 20)]
        for body in refused:
            self.assertIn(self.kit.report(body), (400, 413))

        with sqlite3.connect(self.kit.database) as db:
            self.assertEqual(db.execute("SELECT COUNT(*), COUNT(DISTINCT install_id) FROM reports").fetchall(),
                             [(17, 17)])
            self.assertEqual(db.execute("SELECT COUNT(*) FROM reports WHERE from_version = ?",
                                        (HOSTILE_VERSIONS[2],)).fetchall(), [(1,)])

        dom = Elements(self.chromium("--dump-dom").decode())
        self.assertEqual(dom.elements - PAGE_ELEMENTS, set())
        self.assertFalse({name for name in dom.attributes if name.startswith("on")}, dom.attributes)
        text = "".join(dom.text)
        for version in HOSTILE_VERSIONS + ["Ã(ÿþ"]:
            self.assertIn(version, text)

        screenshot = os.path.join(self.folder, "page.png")
        self.chromium("--screenshot=" + screenshot, "--window-size=900,1100")
        _, _, rows = png_pixels(screenshot)
        bars = sum(1 for row in rows for pixel in row if all(abs(a - b) <= 3 for a, b in zip(pixel, BAR)))
        self.assertGreater(bars, 2000, "the adoption chart's bars are not in the screenshot")

    def test_the_rollout_shows_hostile_values_as_text(self):
        releases = tempfile.mkdtemp(prefix="corvane-releases-", dir=self.folder)
        lay_out_release(releases, "r2.0", b"2.0")
        lay_out_release(releases, "r1.0", b'1.0"><svg onload=alert(1)>')
        hashed = subprocess.run(["php", "-r", "echo password_hash('page pass', PASSWORD_DEFAULT);"],
                                capture_output=True, check=True).stdout.decode()
        hostile_user, hostile_reason = "<img src=x onerror=alert(3)>", "</td></tr><script>alert(4)</script>"
        with Kit({"releases_dir": releases, "release_current": "r2.0", "release_previous": "r1.0",
                  "rollout": "25%", "fleet_password_hash": hashed}) as kit:
            credentials = {"Authorization": "Basic " + base64.b64encode(
                (hostile_user + ":page pass").encode()).decode()}
            page = kit.request("GET", "/fleet/", headers=credentials)[2]
            token = re.search(rb'name="token" value="([0-9a-f]{64})"', page).group(1).decode()
            for fields in ({"action": "pin-ids", "ids": install_id(1), "folder": "r1.0"},
                           {"action": "pin-share", "from": "0%", "to": "2.5%", "folder": "r1.0"},
                           {"action": "halt", "reason": hostile_reason}):
                body = urllib.parse.urlencode(dict(fields, token=token)).encode()
                status = kit.request("POST", "/fleet/", body, dict(credentials, **{
                    "Content-Type": "application/x-www-form-urlencoded"}))[0]
                self.assertEqual(status, 303, fields)

            dom = Elements(self.chromium("--dump-dom", kit=kit, user="viewer:page%20pass@").decode())
            self.assertEqual(dom.elements - PAGE_ELEMENTS - ROLLOUT_ELEMENTS, set())
            self.assertFalse({name for name in dom.attributes if name.startswith("on")}, dom.attributes)
            text = "".join(dom.text)
            for shown in (hostile_user, hostile_reason, '1.0"><svg onload=alert(1)>', install_id(1),
                          "places 0.00% to 2.50%", "25.00%"):
                self.assertIn(shown, text)

            screenshot = os.path.join(self.folder, "rollout.png")
            self.chromium("--screenshot=" + screenshot, "--window-size=1100,900", kit=kit, user="viewer:page%20pass@")
            _, _, rows = png_pixels(screenshot)
            red = sum(1 for row in rows for pixel in row if all(abs(a - b) <= 3 for a, b in zip(pixel, HALTED)))
            self.assertGreater(red, 500, "the halted rollout's mark is not in the screenshot")


if __name__ == "__main__":
    unittest.main(verbosity=2)
