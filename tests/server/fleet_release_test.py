#!/usr/bin/python3
"""Release folders and their rollout, on SQLite and on a real MariaDB the test starts: which
release's reply each install id gets (the place rule against hashlib, 10,000 ids at 10% and
50%, a schedule read at set moments), a halt that offers no new PC the release and sends none
back, pins of ids and of a share, the automatic stop after failure reports from 3 PCs and not
from 2, the fleet page's controls behind their credentials and CSRF token with every change
logged, the settings and the page taking turns, the chosen reply signed over its target, a
store of schema version 1 brought up in place, and a failing store answering the previous
release.

    fleet_release_test.py [unittest arguments]"""
import base64
import concurrent.futures
import itertools
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import unittest
import urllib.parse

from fleet_support import (SOURCE_ROOT, Kit, MariaDB, install_id, lay_out_release, release_place, report_body)
import reference_service
import service_signer

OLD, NEW, OTHER = "r1.0", "r2.0-rc_1", "r3.0"
UPDATE = "/external/update.php?sistema=M"
IDS = [install_id(n) for n in range(10000)]
SCHEDULE = "1% at 0h, 10% at 24h, 50% at 48h, 100% at 72h"
CHOOSE = r"""require %r;
$db = fleet_open(fleet_dsn());
$now = time();
$state = release_state($db, $now);
$db->beginTransaction();
foreach (file('php://stdin', FILE_IGNORE_NEW_LINES) as $id) {
    echo release_choose($db, $state, release_dir(), $id, $now)[1] ?? '-', "\n";
}
$db->commit();
""" % os.path.join(SOURCE_ROOT, "server", "fleet_release.php")


def basic(user, password):
    return {"Authorization": "Basic " + base64.b64encode((user + ":" + password).encode()).decode()}


def php_hash(password):
    return subprocess.run(["php", "-r", "echo password_hash(%r, PASSWORD_DEFAULT);" % password],
                          capture_output=True, check=True).stdout.decode()


class SqliteStore:
    """The kit's default store: the SQLite file beside its settings."""
    settings, env = {}, {}

    def bind(self, kit):
        self.path = kit.database

    def rows(self, statement):
        with sqlite3.connect(self.path) as db:
            return [tuple("NULL" if v is None else str(v) for v in row) for row in db.execute(statement).fetchall()]

    def close(self):
        pass


class MariaDBStore:
    """A database of its own on the class's MariaDB server."""
    counter = itertools.count()

    def __init__(self, server):
        self.server = server
        self.name = "rollout%d" % next(self.counter)
        server.sql("CREATE DATABASE %s; GRANT ALL ON %s.* TO 'fleet'@'localhost';" % (self.name, self.name))
        self.settings = {"fleet_dsn": server.dsn.replace("dbname=fleet", "dbname=" + self.name),
                         "fleet_user": MariaDB.USER}
        self.env = {"CORVANE_FLEET_PASSWORD": MariaDB.PASSWORD}

    def bind(self, kit):
        pass

    def rows(self, statement):
        out = self.server.sql(statement, database=self.name).stdout.decode()
        return [tuple(line.split("\t")) for line in out.splitlines()]

    def close(self):
        self.server.sql("DROP DATABASE %s;" % self.name)


class RolloutCases:
    """The cases, run against the store self.new_store() makes."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="corvane-releases-", dir=os.environ.get("TMPDIR"))
        self.releases = os.path.join(self.work, "releases")
        self.replies = {folder: lay_out_release(self.releases, folder, version)
                        for folder, version in ((OLD, b"1.0"), (NEW, b"2.0 rc"), (OTHER, b"3.0"))}
        self.kits = []

    def tearDown(self):
        for kit, store in self.kits:
            kit.close()
            store.close()
        shutil.rmtree(self.work)

    def kit(self, rollout="10%", previous=OLD, **settings):
        env = settings.pop("env", {})
        store = self.new_store()
        base = {"releases_dir": self.releases, "release_current": NEW, "rollout": rollout}
        if previous is not None:
            base["release_previous"] = previous
        kit = Kit(dict(base, **store.settings, **settings), env=dict(store.env, **env))
        store.bind(kit)
        self.kits.append((kit, store))
        kit.store = store
        return kit

    def update(self, kit, pc=None):
        status, _, body = kit.request("GET", UPDATE + ("" if pc is None else "&i=" + pc))
        return status, body

    def folders(self, kit, ids):
        """The folder the kit's own choice gives each of IDS (one PHP run, the store's code)."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
        env.update(kit.store.env, CORVANE_SERVICE_CONFIG=kit.config)
        run = subprocess.run(["php", "-r", CHOOSE], input="\n".join(ids).encode(), env=env, capture_output=True,
                             timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        return run.stdout.decode().split()

    def set_became_current(self, kit, hours_ago):
        self.update(kit)  # the kit records the moment at its first sight of the release
        kit.store.rows("UPDATE releases SET became_current = became_current - %d WHERE folder = '%s'"
                       % (int(hours_ago * 3600), NEW))

    def token(self, kit, headers=None):
        status, _, page = kit.request("GET", "/fleet/", headers=headers)
        self.assertEqual(status, 200, page)
        return re.search(rb'name="token" value="([0-9a-f]{64})"', page).group(1).decode()

    def control(self, kit, action, headers=None, token=None, **fields):
        fields = dict(fields, action=action, token=self.token(kit, headers) if token is None else token)
        if token is False:
            del fields["token"]
        body = urllib.parse.urlencode(fields).encode()
        status, answer_headers, text = kit.request(
            "POST", "/fleet/", body, dict(headers or {}, **{"Content-Type": "application/x-www-form-urlencoded"}))
        return status, text

    def log(self, kit):
        return kit.store.rows("SELECT who, what FROM release_log ORDER BY seq")

    # -- which PCs

    def test_the_place_rule_against_hashlib(self):
        kit = self.kit()
        code = "require %r; foreach ([%s] as [$f, $i]) echo release_place($f, $i), ' ';" % (
            os.path.join(SOURCE_ROOT, "server", "fleet_release.php"),
            ", ".join("[%r, %r]" % pair for pair in [(NEW, IDS[0]), (OLD, IDS[0]), (NEW, "AbCdEfGhIjKlMnOpQrSt_-"),
                                                      ("a" * 64, IDS[7])]))
        places = subprocess.run(["php", "-r", code], capture_output=True, check=True).stdout.decode().split()
        self.assertEqual([int(p) for p in places],
                         [release_place(NEW, IDS[0]), release_place(OLD, IDS[0]),
                          release_place(NEW, "AbCdEfGhIjKlMnOpQrSt_-"), release_place("a" * 64, IDS[7])])
        # Through the service: ids on either side of a 10% share.
        below = [pc for pc in IDS[:200] if release_place(NEW, pc) < 1000][:3]
        above = [pc for pc in IDS[:200] if release_place(NEW, pc) >= 1000][:3]
        for pc in below + above:
            with self.subTest(pc):
                self.assertEqual(self.update(kit, pc), (200, self.replies[NEW if pc in below else OLD]))

    def test_10000_ids_at_10_and_50_percent(self):
        kit = self.kit()
        first = self.folders(kit, IDS)
        kit.store.rows("DELETE FROM offers")
        again = self.folders(kit, IDS)
        chosen = {pc for pc, folder in zip(IDS, first) if folder == NEW}
        self.assertEqual(first, again, "the same ids every time")
        self.assertEqual(set(first), {NEW, OLD})
        self.assertTrue(900 <= len(chosen) <= 1100, len(chosen))
        self.assertEqual(chosen, {pc for pc in IDS if release_place(NEW, pc) < 1000})
        kit.store.rows("DELETE FROM offers")
        self.assertEqual(self.control(kit, "set-rollout", rollout="50%")[0], 303)
        half = {pc for pc, folder in zip(IDS, self.folders(kit, IDS)) if folder == NEW}
        self.assertTrue(4900 <= len(half) <= 5100, len(half))
        self.assertTrue(chosen < half)
        # Each answer is recorded, with the release it named.
        self.assertEqual(kit.store.rows("SELECT folder, COUNT(*) FROM offers GROUP BY folder ORDER BY folder"),
                         [(OLD, str(10000 - len(half))), (NEW, str(len(half)))])

    def test_a_schedule_read_at_set_moments(self):
        kit = self.kit(rollout=SCHEDULE)
        # (hours since the release became current, the share the page shows)
        rows = [(0.1, "1.00%"), (23, "1.00%"), (25, "10.00%"), (47, "10.00%"), (49, "50.00%"), (80, "100.00%")]
        elapsed = 0
        for hours, share in rows:
            with self.subTest(hours=hours):
                self.set_became_current(kit, hours - elapsed)
                elapsed = hours
                page = kit.request("GET", "/fleet/")[2].decode()
                self.assertIn("<td>share now</td><td>%s</td>" % share, page)
        # At 80 h, 100%: a request without an install id gets the release too.
        self.assertEqual(self.update(kit), (200, self.replies[NEW]))

    def test_a_request_without_an_id_gets_the_release_at_100_percent_alone(self):
        low = next(pc for pc in IDS if release_place(NEW, pc) < 100)
        # (rollout, the release answered, the install id sent); a rollout not understood is 0%.
        rows = [("99.99%", OLD, None), ("100%", NEW, None), ("10%", OLD, "not-an-id"), ("10%", None, None),
                ("1%", NEW, low), ("fast", OLD, low), ("1% at 0h, 0.5% at 1h", OLD, low)]
        for rollout, expected, pc in rows:
            previous = OLD if expected is not None else None
            with self.subTest(rollout=rollout, previous=previous):
                kit = self.kit(rollout=rollout, previous=previous)
                status, body = self.update(kit, pc)
                # No previous release and no update_reply_file: nothing published for those left.
                self.assertEqual((status, body), (200, self.replies[expected]) if expected else (503, body))

    def test_halt_offers_no_new_pc_the_release_and_sends_none_back(self):
        kit = self.kit(rollout="50%")
        chosen = [pc for pc in IDS[:400] if release_place(NEW, pc) < 5000]
        offered, new = chosen[:10], chosen[10:20]
        for pc in offered:
            self.assertEqual(self.update(kit, pc), (200, self.replies[NEW]))
        self.assertEqual(self.control(kit, "halt", reason="crash at start <b>")[0], 303)
        for pc in offered:
            self.assertEqual(self.update(kit, pc), (200, self.replies[NEW]), "sent back by the halt")
        for pc in new:
            self.assertEqual(self.update(kit, pc), (200, self.replies[OLD]), "a new PC got the halted release")
        self.assertIn("halted since", kit.request("GET", "/fleet/")[2].decode())
        self.assertIn("crash at start &lt;b&gt;", kit.request("GET", "/fleet/")[2].decode())
        self.assertEqual(self.control(kit, "resume")[0], 303)
        self.assertEqual(self.update(kit, new[0]), (200, self.replies[NEW]))
        self.assertEqual(self.log(kit)[-2:], [("loopback", "halted %s: crash at start <b>" % NEW),
                                              ("loopback", "resumed " + NEW)])

    def test_pins_of_ids_and_of_a_share(self):
        kit = self.kit()
        outside = [pc for pc in IDS[:200] if release_place(NEW, pc) >= 1000][:2]
        inside = [pc for pc in IDS[:200] if release_place(NEW, pc) < 1000][:1]
        self.assertEqual(self.control(kit, "pin-ids", ids=outside[0] + ",\n" + inside[0], folder=OTHER)[0], 303)
        self.assertEqual(self.control(kit, "pin-ids", ids=outside[1], folder=NEW)[0], 303)
        for pc, folder in ((outside[0], OTHER), (inside[0], OTHER), (outside[1], NEW)):
            self.assertEqual(self.update(kit, pc), (200, self.replies[folder]))
        # A share: the places 0% to 5% for the pinned release itself.
        self.assertEqual(self.control(kit, "pin-share", **{"from": "0%", "to": "5%", "folder": OTHER})[0], 303)
        shared = [pc for pc in IDS[200:2000] if release_place(OTHER, pc) < 500][:5]
        rest = [pc for pc in IDS[200:2000] if release_place(OTHER, pc) >= 500][:5]
        for pc in shared:
            self.assertEqual(self.update(kit, pc), (200, self.replies[OTHER]))
        for pc in rest:
            self.assertEqual(self.update(kit, pc)[1], self.replies[NEW if release_place(NEW, pc) < 1000 else OLD])
        # Unpinned, an id is back under the rollout.
        [(key,)] = kit.store.rows("SELECT pin_key FROM pins WHERE install_id = '%s'" % outside[0])
        self.assertEqual(self.control(kit, "unpin", pin=key)[0], 303)
        self.assertEqual(self.update(kit, outside[0]), (200, self.replies[OLD]))
        self.assertEqual([what for _, what in self.log(kit)[-4:]],
                         ["pinned 2 install ids at %s: %s, %s" % (OTHER, outside[0], inside[0]),
                          "pinned 1 install ids at %s: %s" % (NEW, outside[1]),
                          "pinned the places 0.00% to 5.00% at " + OTHER, "unpinned " + key])
        refused = [("pin-ids", {"ids": "<script>", "folder": OTHER}), ("pin-ids", {"ids": outside[0], "folder": ".."}),
                   ("pin-share", {"from": "5%", "to": "5%", "folder": OTHER}),
                   ("pin-share", {"from": "0%", "to": "101%", "folder": OTHER}),
                   ("set-current", {"folder": "../releases/" + OLD}), ("set-rollout", {"rollout": "10% at 5h, 5% at 6h"}),
                   ("set-rollout", {"rollout": ""}), ("halt", {"reason": "x" * 201}),
                   ("unpin", {"pin": "id:nothing"}), ("launch", {})]
        for action, fields in refused:
            with self.subTest(action=action, fields=fields):
                self.assertEqual(self.control(kit, action, **fields)[0], 400)
        self.assertEqual(len(self.log(kit)), 4 + 3, "a refused control changed something")

    def test_update_requests_at_once(self):
        # Four PHP workers: the kit's first sight of the settings and of the release, and each
        # id's offer, are made once whatever the requests racing for them.
        kit = self.kit(rollout="30%", env={"PHP_CLI_SERVER_WORKERS": "4"})
        ids = IDS[:240]
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            answers = list(pool.map(lambda pc: self.update(kit, pc), ids))
        self.assertEqual(answers, [(200, self.replies[NEW if release_place(NEW, pc) < 3000 else OLD]) for pc in ids])
        self.assertEqual(kit.store.rows("SELECT COUNT(*), COUNT(DISTINCT install_id) FROM offers"), [("240", "240")])
        self.assertEqual(kit.store.rows("SELECT COUNT(*) FROM releases"), [("1",)])
        self.assertEqual([who for who, _ in self.log(kit)], ["settings"] * 3)

    def test_the_share_updated_among_the_pcs_offered(self):
        kit = self.kit(rollout="100%")
        for pc in IDS[:5]:
            self.update(kit, pc)
        for body in (report_body(i=IDS[0], to="2.0 rc"), report_body(i=IDS[1], to="2.0 rc"),
                     report_body(i=IDS[1], to="2.0 rc"),
                     report_body(i=IDS[2], to="2.0 rc", result="failed", stage="product"),
                     report_body(i=IDS[3], to="1.0"),
                     report_body(i=IDS[9], to="2.0 rc")):  # never offered it: not counted
            self.assertEqual(kit.report(body), 204)
        self.assertIn("<td>offered to</td><td>5 PCs</td><td>2 reported updated to it</td><td>40.0%</td>",
                      kit.request("GET", "/fleet/")[2].decode())

    # -- the automatic stop

    def test_the_automatic_stop(self):
        def failing(n, result="failed", stage="product"):
            return report_body(i=install_id(n), to="2.0 rc", result=result, stage=stage, code="crc")

        def good(n):
            return report_body(i=install_id(n), to="2.0 rc")

        rows = [
            ("2 PCs fail", [failing(1), failing(1), failing(2)], False),
            ("3 PCs fail", [failing(1), failing(2, "partial", "library"), failing(3, "reverted", "first-start")], True),
            ("3 PCs fail in 3 of 16 reports", [good(n) for n in range(10, 23)] + [failing(n) for n in (1, 2, 3)],
             False),
            ("3 PCs fail in 3 of 15 reports", [good(n) for n in range(10, 22)] + [failing(n) for n in (1, 2, 3)],
             True),
            ("the service stage is not the release's", [failing(n, stage="service") for n in (1, 2, 3)], False),
            ("another release", [report_body(i=install_id(n), to="1.0", result="failed", stage="product")
                                 for n in (1, 2, 3)], False),
        ]
        for name, reports, halted in rows:
            with self.subTest(name):
                kit = self.kit()
                self.update(kit)
                for body in reports:
                    self.assertEqual(kit.report(body), 204)
                self.assertEqual(kit.store.rows("SELECT halted, halted_by FROM releases WHERE folder = '%s'" % NEW),
                                 [("1", "kit")] if halted else [("0", "NULL")])
        # The last halted kit: the page says why, and the publisher resumes.
        kit = self.kits[-3][0]
        page = kit.request("GET", "/fleet/")[2].decode()
        self.assertIn("by kit: automatic stop: 3 of 15 reports for 2.0 rc since it became current (20.0%) failed at"
                      " library, product, first-start, from 3 PCs", page)
        self.assertEqual(self.control(kit, "resume")[0], 303)
        self.assertEqual(kit.store.rows("SELECT halted FROM releases"), [("0",)])
        self.assertEqual([who for who, _ in self.log(kit)], ["settings"] * 3 + ["kit", "loopback"])

    def test_reports_before_the_release_became_current_are_not_counted(self):
        kit = self.kit()
        self.update(kit)
        for n in (1, 2):
            self.assertEqual(kit.report(report_body(i=install_id(n), to="2.0 rc", result="failed", stage="product")),
                             204)
        kit.store.rows("UPDATE reports SET received_at = received_at - 100")
        self.assertEqual(kit.report(report_body(i=install_id(3), to="2.0 rc", result="failed", stage="product")), 204)
        self.assertEqual(kit.store.rows("SELECT halted FROM releases"), [("0",)])

    # -- the page's controls

    def test_controls_behind_credentials_and_a_token(self):
        hashed = php_hash("right horse")
        kit = self.kit(fleet_password_hash=hashed)
        right, wrong, other = basic("ana", "right horse"), basic("ana", "wrong"), basic("bia", "right horse")
        token = self.token(kit, right)
        rows = [("no credentials", {}, token, 401), ("wrong password", wrong, token, 401),
                ("no token", right, False, 403), ("a wrong token", right, "0" * 64, 403),
                ("another user's token", other, token, 403), ("the right token", right, token, 303)]
        for name, headers, sent, status in rows:
            with self.subTest(name):
                self.assertEqual(self.control(kit, "halt", headers=headers, token=sent, reason=name)[0], status)
        self.assertEqual(self.log(kit)[-1], ("ana", "halted %s: the right token" % NEW))
        # Each control logs its change, by the user who made it.
        for action, fields in (("resume", {}), ("set-previous", {"folder": OTHER}), ("set-rollout", {"rollout": "25%"}),
                               ("set-current", {"folder": OTHER}), ("set-previous", {"folder": ""})):
            self.assertEqual(self.control(kit, action, headers=other, **fields)[0], 303, action)
        self.assertEqual(self.log(kit)[-5:], [
            ("bia", "resumed " + NEW), ("bia", "previous release: %s (was %s)" % (OTHER, OLD)),
            ("bia", "rollout: 25% (was 10%)"), ("bia", "current release: %s (was %s)" % (OTHER, NEW)),
            ("bia", "previous release: (none) (was %s)" % OTHER)])
        self.assertEqual(kit.store.rows("SELECT folder FROM releases ORDER BY folder"), [(NEW,), (OTHER,)])

    def test_controls_from_beyond_loopback_without_a_hash_are_refused(self):
        kit = self.kit()
        token = self.token(kit)
        status, _, _ = kit.request("POST", "/fleet/", urllib.parse.urlencode({"action": "halt", "token": token}),
                                   {"Content-Type": "application/x-www-form-urlencoded"}, source="127.0.0.2")
        self.assertEqual(status, 403)
        self.assertEqual(kit.request("POST", "/fleet/", b"action=halt&token=" + b"x" * 70000)[0], 413)
        self.assertEqual(kit.request("POST", "/fleet/", ("action[]=halt&token=" + token).encode())[0], 400)
        self.assertEqual(kit.store.rows("SELECT halted FROM releases"), [("0",)])

    def test_the_settings_and_the_page_take_turns(self):
        kit = self.kit()
        self.assertEqual(self.control(kit, "set-rollout", rollout="30%")[0], 303)
        self.assertIn("<td>share now</td><td>30.00%</td>", kit.request("GET", "/fleet/")[2].decode())
        with open(kit.config, "a") as f:
            f.write('rollout = "40%"\n')
        self.assertIn("<td>share now</td><td>40.00%</td>", kit.request("GET", "/fleet/")[2].decode())
        self.assertEqual(self.log(kit)[-2:], [("loopback", "rollout: 30% (was 10%)"), ("settings", "rollout = 40%")])

    # -- the reply

    def test_the_chosen_reply_is_signed_over_its_target(self):
        key = os.path.join(self.work, "service.key")
        subprocess.run(["minisign", "-G", "-W", "-p", key + ".pub", "-s", key], check=True, stdout=subprocess.DEVNULL)
        kit = self.kit(service_secret_key_file=key)
        for pc in (IDS[0], IDS[1], IDS[2], IDS[3]):
            target = UPDATE + "&i=" + pc + "&n=" + "B" * 43
            status, headers, body = kit.request("GET", target)
            expected = self.replies[NEW if release_place(NEW, pc) < 1000 else OLD]
            self.assertEqual((status, body), (200, expected))
            self.assertEqual(headers.get_all(service_signer.HEADER),
                             [service_signer.signature_value(key, target, expected)])

    def test_a_store_of_version_1_is_brought_up_in_place(self):
        kit = self.kit()
        self.update(kit)
        for table in ("release_settings", "releases", "offers", "pins", "release_log", "kit_secrets"):
            kit.store.rows("DROP TABLE " + table)
        if isinstance(kit.store, MariaDBStore):
            kit.store.rows("ALTER TABLE reports MODIFY stage VARCHAR(8) NOT NULL")
        kit.store.rows("UPDATE schema_version SET version = 1")
        self.assertEqual(kit.report(report_body(result="reverted", stage="first-start", code="crash")), 204)
        self.assertEqual(kit.store.rows("SELECT version FROM schema_version"), [("2",)])
        self.assertEqual(kit.store.rows("SELECT result, stage FROM reports"), [("reverted", "first-start")])
        self.assertEqual(self.update(kit, IDS[0])[0], 200)


class SqliteRolloutTest(RolloutCases, unittest.TestCase):
    def new_store(self):
        return SqliteStore()

    def test_without_a_store_the_previous_release_is_answered(self):
        for dsn in ("off", "sqlite:/nonexistent/fleet.db"):
            with self.subTest(dsn):
                kit = self.kit(rollout="100%", fleet_dsn=dsn)
                below = next(pc for pc in IDS if release_place(NEW, pc) < 1000)
                self.assertEqual(self.update(kit, below), (200, self.replies[OLD]))
                self.assertEqual(self.update(kit), (200, self.replies[OLD]))

    def test_a_releases_folder_inside_the_document_root_is_refused(self):
        root = os.path.join(self.work, "root")
        os.mkdir(root)
        os.symlink(os.path.join(reference_service.SERVER_ROOT, "external"), os.path.join(root, "external"))
        shutil.copytree(self.releases, os.path.join(root, "releases"))
        kit = Kit({"releases_dir": os.path.join(root, "releases"), "release_current": NEW}, root=root)
        self.kits.append((kit, SqliteStore()))
        status, body = self.update(kit, IDS[0])
        self.assertEqual(status, 500)
        self.assertIn(b"releases folder lies inside the web server's document root", body)
        # The fleet page says why too, to whoever may read it.
        os.symlink(os.path.join(reference_service.SERVER_ROOT, "fleet"), os.path.join(root, "fleet"))
        status, _, body = kit.request("GET", "/fleet/")
        self.assertEqual(status, 500)
        self.assertIn(b"releases folder lies inside the web server's document root", body)


@unittest.skipUnless(shutil.which("mariadbd") or os.path.exists("/usr/sbin/mariadbd"), "mariadb-server not installed")
class MariaDBRolloutTest(RolloutCases, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ["PATH"] += os.pathsep + "/usr/sbin"
        cls.server = MariaDB()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def new_store(self):
        return MariaDBStore(self.server)


if __name__ == "__main__":
    unittest.main(verbosity=2)
