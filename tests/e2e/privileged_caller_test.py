#!/usr/bin/python3
"""A launcher given a file capability and run by an ordinary user takes nothing of that user's
environment: it reads the clock reply's date by the system's locale, reads the local clock in
the system's zone and takes no proxy from http_proxy. The same binary without the capability,
run by the same user with the same environment, takes all three from the environment.

Each row runs a copy of the test-hooks launcher as the user nobody (setpriv), once with a
capability and once without, against the reference update service on 127.0.0.1, and compares
the clock each run would set (the journal's setclock lines) and the requests that reached the
service. The launcher is a build whose proxy is "system", so that http_proxy decides where its
service requests go.

The capability given is cap_net_bind_service, not cap_sys_time: the suite runs under
`capsh --drop=cap_sys_time`, which takes cap_sys_time out of the bounding set, and a file
capability outside it would grant nothing. Any capability the binary gains makes its start a
secure one (AT_SECURE), which is what the launcher asks; the test-hooks launcher never sets the
clock anyway.

What the system's locale and zone are is read from this machine as a login would take them:
/etc/default/locale sourced by sh (else the build's CORVANE_LINUX_LOCALE), /etc/localtime as
`date` reads it without TZ. The tests need root (setcap, setpriv) and the user nobody.

usage: privileged_caller_test.py <the options of e2e_test.py>
                                 --system-proxy-launcher PATH --linux-locale NAME
                                 [unittest arguments]
"""
import argparse
import datetime
import locale
import os
import pwd
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_test
from e2e_test import LauncherTest, Row, setclock_line, start_reference_service, stop

ARGS = None
CAPABILITY = "cap_net_bind_service+p"
AT_SECURE = 23  # the auxiliary vector's entry (linux/auxvec.h)
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def system_locale():
    """The locale a login on this machine reads dates by: /etc/default/locale's LC_ALL, LC_TIME
    or LANG as sh takes them, else the build's."""
    script = ('set -a; [ -r /etc/default/locale ] && . /etc/default/locale; '
              'printf "%s\\n" "${LC_ALL:-${LC_TIME:-$LANG}}"')
    named = subprocess.run(["sh", "-c", script], env={"PATH": SYSTEM_PATH}, check=True,
                           stdout=subprocess.PIPE, text=True).stdout.strip()
    return named or ARGS.linux_locale


def day_first(name):
    """Whether dates read day first under the locale name; None when its dates are not
    day/month/year or month/day/year with slashes. A locale this machine lacks reads as the
    launcher's fallback, m/d/yy."""
    saved = locale.setlocale(locale.LC_TIME)
    try:
        locale.setlocale(locale.LC_TIME, name)
        date_format = locale.nl_langinfo(locale.D_FMT)
    except locale.Error:
        date_format = "%m/%d/%y"
    finally:
        locale.setlocale(locale.LC_TIME, saved)
    fields = re.sub(r"%[-_0^#]?", "%", date_format)
    if re.fullmatch(r"%[de]/%m/%[yY]", fields):
        return True
    if re.fullmatch(r"%m/%[de]/%[yY]", fields):
        return False
    return None


def system_now():
    """This moment on the system's clock in the system's zone, to the second."""
    text = subprocess.run(["date", "+%Y-%m-%d %H:%M:%S"], env={"PATH": SYSTEM_PATH}, check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")


def date_in_zone(zone):
    text = subprocess.run(["date", "+%Y-%m-%d"], env={"PATH": SYSTEM_PATH, "TZ": zone}, check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()
    return datetime.date.fromisoformat(text)


class PrivilegedCallerTest(LauncherTest):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("setcap", "setpriv") if shutil.which(tool, path=SYSTEM_PATH) is None]
        if missing:
            raise unittest.SkipTest("%s not installed (libcap2-bin, util-linux)" % " and ".join(missing))
        if os.geteuid() != 0:
            raise unittest.SkipTest("giving a file capability and running as nobody need root")
        try:
            cls.nobody = pwd.getpwnam("nobody")
        except KeyError:
            raise unittest.SkipTest("no user nobody to run the launcher as")
        super().setUpClass()
        os.chmod(cls.work, 0o755)
        # Two copies of one binary, in a folder the user nobody can read, beside the build's
        # launchers (a temporary folder may lie on a nosuid mount, where file capabilities are
        # ignored): one given the capability, one not.
        cls.copies = tempfile.mkdtemp(prefix="privileged-caller-", dir=os.path.dirname(ARGS.system_proxy_launcher))
        os.chmod(cls.copies, 0o755)
        cls.launchers = {}
        for name, capability in (("capability", CAPABILITY), ("plain", None)):
            folder = os.path.join(cls.copies, name)
            os.mkdir(folder, 0o755)
            path = os.path.join(folder, os.path.basename(ARGS.system_proxy_launcher))
            shutil.copy(ARGS.system_proxy_launcher, path)
            os.chmod(path, 0o755)
            if capability:
                subprocess.run(["setcap", capability, path], check=True)
            cls.launchers[name] = path
        cls.system_locale = system_locale()
        cls.system_day_first = day_first(cls.system_locale)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.copies, ignore_errors=True)
        super().tearDownClass()

    def as_nobody(self, program, env):
        return ["setpriv", "--reuid=%d" % self.nobody.pw_uid, "--regid=%d" % self.nobody.pw_gid, "--clear-groups",
                "--", program], dict(env, PATH=SYSTEM_PATH)

    def run_as_nobody(self, launcher, caller_env, clock):
        """One run of launcher as nobody with caller_env (besides the display and the journal)
        against the reference service answering clock (its settings); the journal's setclock
        lines and the requests that reached the service."""
        self.prepare_files(Row("installed and current", installed={"corvane.exe": None},
                               staged={"corvane.exe": None}))
        subprocess.run(["chmod", "-R", "a+rX", os.path.dirname(e2e_test.CONFIG.install_dir)], check=True)
        run_dir = tempfile.mkdtemp(dir=self.work)
        os.chmod(run_dir, 0o755)
        journal = os.path.join(run_dir, "journal")
        open(journal, "w").close()
        os.chmod(journal, 0o666)
        reply_file = os.path.join(run_dir, "reply")
        with open(reply_file, "w", encoding="latin-1", newline="") as f:
            f.write(self.reply)
        service_config = os.path.join(run_dir, "service.ini")
        with open(service_config, "w") as f:
            f.write("update_reply_file = \"%s\"\nclock_timezone = UTC\n" % reply_file)
            for key, value in clock.items():
                f.write("%s = \"%s\"\n" % (key, value))
        http_log = os.path.join(run_dir, "http.log")
        http, _ = start_reference_service(http_log, dict(os.environ, CORVANE_SERVICE_CONFIG=service_config),
                                          port=e2e_test.CONFIG.http_port)
        try:
            command, env = self.as_nobody(launcher, dict(caller_env, DISPLAY=self.xvfb.display,
                                                         CORVANE_TEST_JOURNAL=journal))
            with open(os.path.join(run_dir, "launcher.out"), "w") as output:
                subprocess.run(command, env=env, cwd=run_dir, stdout=output, stderr=subprocess.STDOUT,
                               timeout=e2e_test.RUN_LIMIT, check=True)
        finally:
            stop(http)
        setclock = [line for line in self.read_lines(journal) if line.startswith("setclock\t")]
        return setclock, re.findall(r"\]: (GET \S+)", self.read_text(http_log))

    def test_the_capability_makes_the_start_secure(self):
        """What the launcher asks, seen from outside: a copy of cat given the same capability and
        run by nobody reads AT_SECURE 1 in its own auxiliary vector."""
        probe = os.path.join(self.copies, "cat")
        shutil.copy("/bin/cat", probe)
        os.chmod(probe, 0o755)
        subprocess.run(["setcap", CAPABILITY, probe], check=True)
        command, env = self.as_nobody(probe, {})
        auxv = subprocess.run(command + ["/proc/self/auxv"], env=env, check=True, stdout=subprocess.PIPE).stdout
        entry = struct.calcsize("@LL")
        entries = dict(struct.iter_unpack("@LL", auxv[:len(auxv) // entry * entry]))
        self.assertEqual(entries.get(AT_SECURE), 1,
                         "a file capability does not take effect here (a nosuid mount, or no_new_privs)")

    def test_the_callers_environment_has_no_effect_with_the_capability(self):
        if self.system_day_first is None:
            self.skipTest("the system locale %s writes dates other than d/m/y or m/d/y with slashes"
                          % self.system_locale)
        # A caller's locale that reads dates the other way round; pt_BR.UTF-8 is generated by
        # scripts/install-deps.sh.
        caller_locale = "C" if self.system_day_first else "pt_BR.UTF-8"
        self.assertIs(day_first(caller_locale), not self.system_day_first,
                      "locale %s is not generated (scripts/install-deps.sh)" % caller_locale)
        # The time zone row, the first, is reckoned from now in the system's zone; a run that
        # crossed midnight there would see another day, so a run about to cross it waits until it
        # has.
        now = system_now()
        to_midnight = (datetime.datetime.combine(now.date() + datetime.timedelta(days=1), datetime.time())
                       - now).total_seconds()
        if to_midnight < 3 * e2e_test.RUN_LIMIT:  # the row's two runs take less
            time.sleep(to_midnight + 1)
            now = system_now()
        # A zone a day away from the system's: its date is another than the system's now.
        caller_zone = next(zone for zone in ("XXX-24", "XXX+24") if date_in_zone(zone) != now.date())
        # Nothing listens on this port while the rows run.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        caller_proxy = "http://127.0.0.1:%d/" % closed.getsockname()[1]

        # 5 January next year, as a Brazilian service writes it: "05/01/<year>".
        year = now.year + 1
        january_5 = datetime.datetime(year, 1, 5, 12, 0, 0)
        may_1 = datetime.datetime(year, 5, 1, 12, 0, 0)
        brazilian = {"clock_fixed": january_5.isoformat(" "), "clock_date_format": "d/m/Y",
                     "clock_time_format": "H:i:s"}

        def read_by(is_day_first):
            return [setclock_line(january_5 if is_day_first else may_1)]

        # Written in the system's own date order and read so by both runs.
        system_format = "d/m/Y" if self.system_day_first else "m/d/Y"
        in_system_order = dict(brazilian, clock_date_format=system_format)
        right_now = {"clock_fixed": now.isoformat(" "), "clock_date_format": system_format,
                     "clock_time_format": "H:i:s"}
        reached = ["GET /external/update.php?sistema=M", "GET /external/relogio.php"]
        # Every row names the system's locale to the plain run unless it is the variable tried.
        neutral = {"LC_ALL": self.system_locale}
        rows = [
            # (row, caller's environment, clock reply, with the capability, without it): each
            # outcome the setclock lines and the requests that reached the service.
            # The service's time is the system's now: in the system's zone the clock is right and
            # left alone; in the caller's it is another day, and set.
            ("time zone", dict(neutral, TZ=caller_zone), right_now,
             ([], reached), ([setclock_line(now)], reached)),
            ("date order", {"LC_ALL": caller_locale}, brazilian,
             (read_by(self.system_day_first), reached), (read_by(not self.system_day_first), reached)),
            # The caller's proxy refuses every connection: through it no request arrives.
            ("proxy", dict(neutral, http_proxy=caller_proxy), in_system_order,
             (read_by(True), reached), ([], [])),
            ("all three", {"LC_ALL": caller_locale, "TZ": caller_zone, "http_proxy": caller_proxy}, brazilian,
             (read_by(self.system_day_first), reached), ([], [])),
        ]
        try:
            for name, caller_env, clock, with_capability, without in rows:
                for launcher, expected in (("capability", with_capability), ("plain", without)):
                    with self.subTest(row=name, launcher=launcher):
                        self.assertEqual(self.run_as_nobody(self.launchers[launcher], caller_env, clock), expected)
        finally:
            closed.close()


def load_tests(loader, tests, pattern):
    """Only this file's scenarios: the ones PrivilegedCallerTest inherits run in e2e_test.py."""
    return unittest.TestSuite(PrivilegedCallerTest(name) for name in PrivilegedCallerTest.__dict__
                              if name.startswith("test_"))


def main():
    global ARGS
    e2e_test.CONFIG, rest = e2e_test.parse_config(sys.argv[1:])
    parser = argparse.ArgumentParser()
    parser.add_argument("--system-proxy-launcher", required=True)
    parser.add_argument("--linux-locale", required=True)
    ARGS, rest = parser.parse_known_args(rest)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
