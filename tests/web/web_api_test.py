#!/usr/bin/env python3
"""The live view's HTTP side against a running corvane-host (--http on the
simulated boards): /api/stats, /metrics through promtool, the token rules,
paths that try to leave the static folder, oversized bodies, the refusals
at start, and a WebSocket client that stops reading (it loses frames up to
key frames, counted, and holds up nothing else).

usage: web_api_test.py --host PATH --scenario FILE --work DIR
Every wait is bounded; the whole test takes about 25 seconds.
"""
import argparse
import base64
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time

failures = 0
passed = 0


def check(ok, what):
    global failures, passed
    print(("ok: " if ok else "FAILED: ") + what, flush=True)
    if ok:
        passed += 1
    else:
        failures += 1


def request(port, method, path, body=None, headers=None, raw_path=False):
    """One request; returns (status, headers, body bytes)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    if raw_path:
        # The path goes out byte for byte, without the client's clean-up.
        conn.putrequest(method, path, skip_host=False, skip_accept_encoding=True)
        for k, v in (headers or {}).items():
            conn.putheader(k, v)
        conn.endheaders(body)
    else:
        conn.request(method, path, body=body, headers=headers or {})
    r = conn.getresponse()
    data = r.read()
    conn.close()
    return r.status, dict(r.getheaders()), data


class Host:
    def __init__(self, binary, work, scenario, extra, seconds=40):
        os.makedirs(work, exist_ok=True)
        self.path = os.path.join(work, "host-output.txt")
        # The host writes through a descriptor the reader never uses: each
        # read opens the file afresh. (With one shared descriptor the two
        # share an offset, and a line the host wrote just after a read had
        # sought back to the start landed over the file's first lines.)
        env = dict(os.environ, SDVR_SIM_CONFIG=scenario)
        with open(self.path, "wb") as out:
            self.proc = subprocess.Popen(
                [binary, "--seconds", str(seconds), "--no-snapshots", "--out",
                 os.path.join(work, "corvane-out")] + extra,
                cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
        self.port = None

    def text(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_url(self, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            m = re.search(r"live view at http://127\.0\.0\.1:(\d+)/", self.text())
            if m:
                self.port = int(m.group(1))
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def announced(self, what):
        """Checks that the host announced its live view; if it did not, shows
        what it wrote, since nothing after can run without its port."""
        ok = self.wait_url()
        check(ok, what)
        if not ok:
            state = ("still running" if self.proc.poll() is None
                     else f"ended with status {self.proc.returncode}")
            print(f"the host ({state}) wrote:\n{self.text()[-4000:]}", flush=True)
        return ok

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            return self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


def refusals(binary, work, scenario):
    """Starts that must be refused, with exit status 2 and a reason."""
    short = os.path.join(work, "short-token")
    with open(short, "w") as f:
        f.write("abc\n")
    cases = [
        (["--http", "0.0.0.0:0"], "needs --http-token-file"),
        (["--http", "127.0.0.1:0", "--http-token-file", os.path.join(work, "missing")],
         "cannot read the token file"),
        (["--http", "127.0.0.1:0", "--http-token-file", short], "shorter than 16"),
        (["--http", "127.0.0.1"], "expected ADDR:PORT"),
        (["--http", "127.0.0.1:70000"], "not a number from 0 to 65535"),
        (["--http", "example.org:80"], "not a numeric IPv4 address"),
        (["--http-token-file", short], "needs --http"),
        (["--http", "127.0.0.1:0", "--http-root", os.path.join(work, "no-such-folder")],
         "files are not found"),
    ]
    for args, reason in cases:
        r = subprocess.run([binary, "--seconds", "1", "--no-record", "--no-snapshots"] + args,
                           cwd=work, env=dict(os.environ, SDVR_SIM_CONFIG=scenario),
                           capture_output=True, text=True, timeout=30)
        check(r.returncode == 2 and reason in r.stderr,
              f"{' '.join(args)}: refused with status 2, '{reason}' (status {r.returncode}, "
              f"{r.stderr.strip()[:120]!r})")


def ws_connect(port, path="/ws", rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = s.recv(1)
        if not chunk:
            break
        answer += chunk
    return s, answer.split(b"\r\n", 1)[0].decode(errors="replace")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--scenario", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--promtool", default=shutil.which("promtool"))
    a = p.parse_args()
    a.host = os.path.abspath(a.host)
    a.scenario = os.path.abspath(a.scenario)
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    refusals(a.host, work, a.scenario)

    token = base64.b32encode(os.urandom(20)).decode()
    with open(os.path.join(work, "token"), "w") as f:
        f.write(token + "\n")
    # A static folder of its own: a page, a hidden file, and a link that
    # leads out of it.
    root = os.path.join(work, "www")
    os.makedirs(root)
    with open(os.path.join(root, "index.html"), "w") as f:
        f.write("<!doctype html><title>t</title>page")
    with open(os.path.join(root, ".secret"), "w") as f:
        f.write("hidden")
    outside = os.path.join(work, "outside.txt")
    with open(outside, "w") as f:
        f.write("outside the folder")
    os.symlink(outside, os.path.join(root, "link.txt"))

    host = Host(a.host, os.path.join(work, "run"), a.scenario,
                ["--http", "127.0.0.1:0", "--http-token-file", os.path.join(work, "token"),
                 "--http-root", root])
    try:
        if not host.announced("the host announces its live view"):
            return 1
        port = host.port
        # The cameras run.
        stats = None
        end = time.time() + 15
        while time.time() < end:
            status, headers, body = request(port, "GET", "/api/stats")
            stats = json.loads(body)
            video = [c for c in stats["channels"] if c["kind"] == "video"]
            if len(video) == 12 and all(c["fps"] > 0 for c in video):
                break
            time.sleep(0.3)
        check(status == 200 and headers.get("Content-Type") == "application/json",
              "/api/stats answers JSON")
        check(stats["host"]["name"] == "corvane-host" and stats["host"]["uptime_seconds"] > 0
              and stats["host"]["module_version"], "stats: host, uptime, module version")
        check([b["serial"] for b in stats["boards"]] == ["CVS-0001-A", "CVS-0002-B"],
              "stats: the two boards by serial")
        b1 = stats["boards"][0]
        check(b1["relays"] == 4 and b1["alarm_inputs"] == 8 and b1["cameras"] == 8
              and b1["temperature_threshold_celsius"] == 85, "stats: board 1's relays, inputs, threshold")
        video = [c for c in stats["channels"] if c["kind"] == "video"]
        check(len(video) == 12, f"stats: 12 cameras ({len(video)})")
        c0 = next(c for c in video if c["device"] == 1 and c["channel"] == 0)
        check(c0["codec"] == "h264" and c0["width"] == 704 and c0["height"] == 576
              and c0["frames"] >= c0["key_frames"] > 0 and c0["bytes"] > 0
              and 15 <= c0["fps"] <= 35 and 0 <= c0["last_frame_age_seconds"] < 2,
              f"stats: camera 1/0 counts, fps, size, age ({c0})")
        check(stats["check_failures"] == 0 and stats["events"].get("device", 0) > 0,
              "stats: no failed check, device events counted")

        # /metrics through promtool.
        status, headers, body = request(port, "GET", "/metrics")
        text = body.decode()
        check(status == 200 and headers.get("Content-Type", "").startswith("text/plain; version=0.0.4"),
              "/metrics answers the text exposition")
        for family in ["corvane_frames_total", "corvane_bytes_total", "corvane_frame_age_seconds",
                       "corvane_board_temperature_threshold_celsius", "corvane_events_total",
                       "corvane_check_failures_total", "corvane_relay_on", "corvane_web_clients"]:
            check(f"# TYPE {family} " in text, f"/metrics has {family}")
        check(re.search(r'^corvane_frames_total\{device="1",camera="0",kind="video"\} [1-9]\d*$',
                        text, re.M) is not None, "/metrics counts camera 1/0's frames")
        if a.promtool:
            r = subprocess.run([a.promtool, "check", "metrics"], input=text, capture_output=True,
                               text=True, timeout=30)
            check(r.returncode == 0, f"promtool check metrics: {(r.stdout + r.stderr).strip() or 'clean'}")
        else:
            check(False, "promtool is not installed (scripts/install-deps installs prometheus)")

        # The spot monitors' pictures.
        status, _, body = request(port, "GET", "/api/monitors")
        monitors = json.loads(body)
        check(status == 200 and len(monitors) == 3 and monitors[0]["device"] == 1,
              f"/api/monitors lists three monitors ({monitors})")
        status, headers, body = request(port, "GET", "/api/monitor?board=0&port=1")
        check(status == 200 and body[:8] == b"\x89PNG\r\n\x1a\n", "a monitor's picture is a PNG")
        status, _, _ = request(port, "GET", "/api/monitor?board=0&port=9")
        check(status == 404, "a monitor that does not exist is 404")

        # Static files: one folder, nothing out of it.
        status, _, body = request(port, "GET", "/")
        check(status == 200 and body.endswith(b"page"), "/ serves index.html of the folder")
        for path in ["/../outside.txt", "/%2e%2e/outside.txt", "/..%2foutside.txt",
                     "/link.txt", "/.secret", "/%2esecret", "/www/../../outside.txt",
                     "/..\\outside.txt", "//etc/passwd",
                     "/../../../../../../etc/passwd"]:
            status, _, body = request(port, "GET", path, raw_path=True)
            check(status in (400, 404) and b"outside" not in body and b"hidden" not in body
                  and b"root:" not in body, f"GET {path} leaves nothing out of the folder ({status})")

        # An encoded NUL ends the path (the HTTP library decodes it): what
        # is served, if anything, is the folder's own file.
        status, _, body = request(port, "GET", "/index.html%00/../../outside.txt", raw_path=True)
        check(status in (400, 404) or body.endswith(b"page"),
              f"GET /index.html%00/../../outside.txt serves nothing out of the folder ({status})")

        # Token rules for POST.
        relay_on = ('<Qvor><Devices ID="2555904"><Device Number="1"><Trigger><Output Number="3" '
                    'Time="{time}" Milliseconds="{ms}" Action="950" Alarm="1"/></Trigger></Device>'
                    '</Devices></Qvor>')
        # The wrong token differs from the right one in its last character, whatever that is.
        wrong_token = token[:-1] + ("Y" if token.endswith("X") else "X")
        cases = [
            ({}, 401, "no token"),
            ({"Authorization": "Bearer " + wrong_token}, 401, "a wrong token"),
            ({"Authorization": "Basic " + token}, 401, "the token in the wrong scheme"),
            ({"Authorization": "Bearer " + token}, 200, "the token"),
        ]
        for headers, expected, what in cases:
            status, _, body = request(port, "POST", "/api/command", relay_on, headers)
            check(status == expected, f"POST /api/command with {what}: {expected} ({status} {body[:80]!r})")
        status, _, _ = request(port, "POST", "/api/command?token=" + token, relay_on)
        check(status == 200, "POST with the token as a query parameter")
        auth = {"Authorization": "Bearer " + token}
        status, _, _ = request(port, "POST", "/api/command", "<Qvor><Devi", auth)
        check(status == 400, "a body that is not XML is 400")
        status, _, _ = request(port, "POST", "/api/command", "<Other/>", auth)
        check(status == 400, "XML whose root is not Qvor is 400")
        status, _, _ = request(port, "POST", "/api/command", '<Qvor T="{time+x}"/>', auth)
        check(status == 400, "a malformed time placeholder is 400")
        status, _, _ = request(port, "POST", "/api/delta",
                               '<Qvor Delta="1"><Devices ID="2555904"><Device Number="1"><Codec>'
                               '<Encoder Number="0"><Channel Number="5" Framerate="5"/></Encoder>'
                               '</Codec></Device></Devices></Qvor>', auth)
        check(status == 200, "POST /api/delta with the token")

        # Bodies are bounded: by their length, and without one (chunked).
        big = "<Qvor>" + " " * (70 * 1024) + "</Qvor>"
        status, _, _ = request(port, "POST", "/api/command", big, auth)
        check(status == 413, f"a 70 KiB body is 413 ({status})")
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        head = (f"POST /api/command HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {token}\r\n"
                "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n").encode()
        chunk = b"x" * 16384
        s.sendall(head)
        try:
            for _ in range(6):
                s.sendall(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
            s.sendall(b"0\r\n\r\n")
        except OSError:
            pass  # the server may close once it has seen enough
        answer = s.recv(200).decode(errors="replace")
        s.close()
        check(answer.startswith("HTTP/1.1 413"), f"a chunked body past the limit is 413 ({answer[:30]!r})")
        status, _, _ = request(port, "PUT", "/api/command", relay_on, auth)
        check(status == 405, "PUT is 405")

        # The relay command reached the module: its Trigger report is in the feed.
        report = False
        end = time.time() + 5
        while time.time() < end and not report:
            status, _, body = request(port, "GET", "/api/events")
            report = any('<Trigger><Output Number="3" Alarm="1"' in e["xml"] for e in json.loads(body))
            time.sleep(0.2)
        check(report, "the relay command's Trigger report is in /api/events")

        # A browser that stops reading: it loses frames up to key frames,
        # counted, and the cameras go on at their rate for everyone else.
        stalled, line = ws_connect(port, rcvbuf=4096)
        check(line.startswith("HTTP/1.1 101"), f"the WebSocket opens ({line})")
        before = json.loads(request(port, "GET", "/api/stats")[2])
        dropped = 0
        end = time.time() + 20
        while time.time() < end:
            time.sleep(0.5)
            now = json.loads(request(port, "GET", "/api/stats")[2])
            dropped = sum(c["dropped"].get("web", 0) for c in now["channels"])
            if dropped > 50:
                break
        check(dropped > 50, f"frames for the stalled browser are dropped and counted ({dropped})")
        c_before = next(c for c in before["channels"] if c["id"] == "0x270100")
        c_now = next(c for c in now["channels"] if c["id"] == "0x270100")
        elapsed = now["host"]["uptime_seconds"] - before["host"]["uptime_seconds"]
        rate = (c_now["frames"] - c_before["frames"]) / elapsed if elapsed > 0 else 0
        check(rate > 15, f"camera 1/0 went on at {rate:.1f} frames/s meanwhile")
        status, _, body = request(port, "GET", "/metrics")
        check(re.search(r'^corvane_dropped_frames_total\{device="\d+",camera="\d+",kind="video",'
                        r'consumer="web"\} [1-9]', body.decode(), re.M) is not None,
              "/metrics counts the dropped frames")
        stalled.close()
    finally:
        code = host.stop()
    check(code == 0, f"the host ends with status 0 ({code})")
    log = open(os.path.join(work, "run", "corvane-out", "events.log")).read()
    check(re.search(r' web 127\.0\.0\.1 at [0-9.]+ s: command', log) is not None,
          "events.log names the commands from the live view")

    # Without a token file every POST is refused.
    host = Host(a.host, os.path.join(work, "no-token"), a.scenario, ["--http", "127.0.0.1:0"], seconds=20)
    try:
        if not host.announced("a host without a token file announces its live view"):
            return 1
        status, _, body = request(host.port, "POST", "/api/command", "<Qvor/>",
                                  {"Authorization": "Bearer " + token})
        check(status == 403 and b"--http-token-file" in body, f"POST without a token file is 403 ({status})")
        status, _, _ = request(host.port, "GET", "/api/stats")
        check(status == 200, "reading on loopback needs no token")
    finally:
        host.stop()

    print(f"{passed} passed, {failures} failed")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
