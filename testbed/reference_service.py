"""The reference update service (server/, its document root server/public/) under PHP's built-in
server on loopback, for the tests and measures that stand it up beside a launcher or a proxy.

With port 0 the kernel picks the port as PHP binds it, and the port is read from PHP's own
"started" line: a port found free, closed and handed on could be taken by another test running
beside this one before PHP binds it, and a probe by connecting would then reach the other test's
server."""
import os
import re
import subprocess
import time

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER_ROOT = os.path.join(SOURCE_ROOT, "server", "public")
STARTED = re.compile(rb"Development Server \(http://127\.0\.0\.1:(\d+)\) started")


def start_reference_service(log_path, env, port=0, limit=10.0, root=SERVER_ROOT):
    """Starts `php -S 127.0.0.1:PORT -t server/public` (ROOT, when given, in its place) with its
    output appended to the file LOG_PATH and returns the process and the port it listens on. Raises RuntimeError, the process ended,
    when PHP says nothing of having started within LIMIT seconds or exits first."""
    with open(log_path, "ab") as log:
        process = subprocess.Popen(["php", "-S", "127.0.0.1:%d" % port, "-t", root],
                                   stdout=log, stderr=subprocess.STDOUT, env=env)
    deadline = time.monotonic() + limit
    while True:
        with open(log_path, "rb") as log:
            started = STARTED.search(log.read())
        if started:
            return process, int(started.group(1))
        if process.poll() is not None or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    stop(process)
    with open(log_path, "rb") as log:
        said = log.read().decode("utf-8", "replace").strip()
    raise RuntimeError("php did not start on 127.0.0.1:%d: %s" % (port, said or "(nothing said)"))


def stop(process):
    """Ends a child process (None, or one already ended, is left as it is): terminated, then
    killed if it is still there 5 s later."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
