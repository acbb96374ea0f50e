#!/usr/bin/python3
"""Starts the local HTTPS test service once for a whole test run, and stops it.

    api_service_fixture.py start DIR
    api_service_fixture.py stop DIR

start makes a throwaway CA whose server certificate covers localhost,
127.0.0.1 and the tests' host names (api.default.test, api.rao.io),
launches tests/service/api_service.py in the background with DIR as its
state directory and DIR/script.json as its script, waits until it listens
and exits 0. It leaves in DIR:

    port             the service's port
    ca.crt           the CA that signed the service's certificate
    pid              the service's process id
    requests.jsonl   what the service received (the service's own log)
    handshakes.jsonl the TLS handshakes it completed (its own log too)
    script.json      its scripted answers (written by the tests)
    service.log      its output
    certificates/    other certificates for the same names, each NAME.crt
                     with its NAME.key, which the script can switch to:
                     renewed (the same CA, a new key), expired (the same CA,
                     valid for a day in 2020), foreign-ca (another CA's) and
                     self-signed

A DIR left by an aborted run is stopped and replaced first.

stop ends the service recorded in DIR, and nothing else: a recorded pid
counts only while that process still runs api_service.py on DIR. Then it
removes DIR.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE = os.path.join(SOURCE_DIR, "tests", "service", "api_service.py")
MAKE_TEST_CA = os.path.join(SOURCE_DIR, "tests", "support", "make-test-ca")
PYTHON = "/usr/bin/python3"
HOST_NAMES = ["localhost", "127.0.0.1", "api.default.test", "api.rao.io"]
CERTIFICATES = "certificates"
READY_TIMEOUT_S = 30
STOP_TIMEOUT_S = 10


def run(command):
    completed = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if completed.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), completed.stderr.strip()))


def subject_alternative_names(names):
    return ",".join(("IP:" if re.fullmatch(r"[0-9.]+", name) else "DNS:") + name for name in names)


def make_self_signed(prefix):
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-days", "2", "-keyout", prefix + ".key", "-out", prefix + ".crt", "-subj", "/CN=" + HOST_NAMES[0],
         "-addext", "subjectAltName=" + subject_alternative_names(HOST_NAMES)])


def make_issued(prefix, ca_dir, validity):
    """A certificate for HOST_NAMES that the CA in ca_dir (made by make-test-ca)
    issues, with validity the period options of `openssl ca`."""
    work = prefix + ".ca"
    os.makedirs(work)
    with open(os.path.join(work, "ca.cnf"), "w", encoding="utf-8") as f:
        f.write("[ca]\ndefault_ca = issuer\n[issuer]\ndatabase = %s/index.txt\nnew_certs_dir = %s\n"
                "serial = %s/serial\ndefault_md = sha256\npolicy = anything\n[anything]\ncommonName = supplied\n"
                % (work, work, work))
    with open(os.path.join(work, "extensions"), "w", encoding="utf-8") as f:
        f.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"
                % subject_alternative_names(HOST_NAMES))
    open(os.path.join(work, "index.txt"), "w", encoding="utf-8").close()
    with open(os.path.join(work, "serial"), "w", encoding="utf-8") as f:
        f.write("01\n")
    run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", prefix + ".key", "-out", os.path.join(work, "request.csr"), "-subj", "/CN=" + HOST_NAMES[0]])
    run(["openssl", "ca", "-batch", "-notext", "-config", os.path.join(work, "ca.cnf"),
         "-cert", os.path.join(ca_dir, "ca.crt"), "-keyfile", os.path.join(ca_dir, "ca.key"),
         "-in", os.path.join(work, "request.csr"), "-out", prefix + ".crt",
         "-extfile", os.path.join(work, "extensions")] + validity)
    shutil.rmtree(work)


def make_certificates(directory):
    """The service's certificate and the ones a test can switch it to."""
    run([MAKE_TEST_CA, directory] + HOST_NAMES)
    certificates = os.path.join(directory, CERTIFICATES)
    foreign = os.path.join(certificates, "foreign")
    run([MAKE_TEST_CA, foreign] + HOST_NAMES)
    os.rename(os.path.join(foreign, "server.crt"), os.path.join(certificates, "foreign-ca.crt"))
    os.rename(os.path.join(foreign, "server.key"), os.path.join(certificates, "foreign-ca.key"))
    shutil.rmtree(foreign)
    make_self_signed(os.path.join(certificates, "self-signed"))
    make_issued(os.path.join(certificates, "renewed"), directory, ["-days", "2"])
    make_issued(os.path.join(certificates, "expired"), directory,
                ["-startdate", "20200101000000Z", "-enddate", "20200102000000Z"])


def launch(directory):
    """Starts the service in its own session, its output in a file: the
    fixture's caller (ctest) must not wait on the pipes of a process that
    outlives the fixture."""
    command = [PYTHON, SERVICE, "--host", "127.0.0.1",
               "--cert", os.path.join(directory, "server.crt"), "--key", os.path.join(directory, "server.key"),
               "--state-dir", directory, "--script", os.path.join(directory, "script.json")]
    with open(os.path.join(directory, "service.log"), "wb") as log:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True, close_fds=True)
    with open(os.path.join(directory, "pid"), "w", encoding="utf-8") as f:
        f.write("%d\n" % process.pid)
    return process


def wait_ready(process, state_dir):
    port_file = os.path.join(state_dir, "port")
    deadline = time.monotonic() + READY_TIMEOUT_S
    while time.monotonic() < deadline:
        if os.path.exists(port_file):  # the service writes it atomically
            return
        if process.poll() is not None:
            raise RuntimeError("the service in %s exited with %d:\n%s"
                               % (state_dir, process.returncode, read_text(os.path.join(state_dir, "service.log"))))
        time.sleep(0.02)
    raise RuntimeError("the service in %s did not get ready within %d s" % (state_dir, READY_TIMEOUT_S))


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def recorded_service(state_dir):
    """The pid recorded in state_dir while it is still our service, else None."""
    text = read_text(os.path.join(state_dir, "pid")).strip()
    if not text.isdigit():
        return None
    pid = int(text)
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = [arg.decode("utf-8", "replace") for arg in f.read().split(b"\0")]
    except OSError:
        return None
    if SERVICE not in args or state_dir not in args:
        return None
    return pid


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return True
    return state in ("Z", "X")  # ended, waiting for whoever adopted it


def stop(directory):
    pid = recorded_service(directory)
    if pid is not None:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_TIMEOUT_S
        while not gone(pid):
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                break
            time.sleep(0.02)
    shutil.rmtree(directory, ignore_errors=True)


def start(directory):
    stop(directory)
    make_certificates(directory)
    process = launch(directory)
    try:
        wait_ready(process, directory)
    except Exception:
        process.kill()
        process.wait()
        raise
    print("api service on 127.0.0.1:%s, pid %d; state in %s"
          % (read_text(os.path.join(directory, "port")).strip(), process.pid, directory))


def main(argv):
    if len(argv) != 2 or argv[0] not in ("start", "stop"):
        print("usage: api_service_fixture.py start|stop DIR", file=sys.stderr)
        return 2
    directory = os.path.abspath(argv[1])
    try:
        start(directory) if argv[0] == "start" else stop(directory)
    except (OSError, RuntimeError) as error:
        print("api_service_fixture: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
