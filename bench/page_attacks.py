"""The operator's page's server under the attacks its test makes small, at
full size, all on 127.0.0.1:

1. floods against a dry-run station that waits: four connections each
   sending up to 315 MB of header lines, three chunked POSTs of up to 300 MB
   to /api/stop without a token; what each could send before it was
   answered, its answer, /api/state's time meanwhile and the station's memory
   (VmRSS, VmHWM) before and after;
2. a run on the simulated tester in real time while 100 connections send a
   header line every 2 s (opened again when closed) and 200 clients ask for
   /api/events and read nothing: /api/state's time, then Stop 4 s into the
   run (or as soon as the attack is under way), how soon it is answered, the
   verdict and how soon the program ends;
3. the same attack with SIGTERM 4 s into the run instead.

    python3 bench/page_attacks.py KORVANE_RUN"""

import argparse
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import operator_page  # bench/, beside this script


class Station(operator_page.Station):
    """A station in real time whose page is attacked: its answers may take long."""

    request_timeout = 60

    def __init__(self, program, folder, *arguments):
        self.err = open(os.path.join(folder, "err.txt"), "w+")
        self.trace = os.path.join(folder, "trace.txt")
        self.record = os.path.join(folder, "run.json")
        self.process = subprocess.Popen(
            [program, "--loop", "--ui", "127.0.0.1:0", "--station", "bench", "--operator", "bench", "--trace", self.trace,
             "--json", self.record, *arguments],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self.err, text=True, cwd=folder)
        self.port, self.token = operator_page.page_address(self.err)

    def timed_state(self):
        began = time.monotonic()
        status, body = self.request("GET", "/api/state")
        return 1000 * (time.monotonic() - began), json.loads(body) if status == 200 else None

    def memory_kb(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write("q\n")
            self.process.stdin.flush()
        self.process.wait(timeout=60)
        self.process.stdin.close()
        self.err.close()


def flood(port, head, block, limit, results):
    """Sends `head`, then `block` after `block` up to `limit` bytes or until the server will take no more."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=30)
    began, sent = time.monotonic(), 0
    try:
        connection.sendall(head)
        while sent < limit:
            connection.sendall(block)
            sent += len(block)
    except OSError:
        pass
    try:
        answer = connection.recv(64).split(b"\r\n")[0].decode(errors="replace")
    except OSError as error:
        answer = type(error).__name__
    connection.close()
    results.append((sent, answer or "(closed)", time.monotonic() - began))


def floods(program):
    with tempfile.TemporaryDirectory() as folder:
        station = Station(program, folder, "--dry-run")
        try:
            time.sleep(0.5)
            before = station.memory_kb()
            host = f"Host: 127.0.0.1:{station.port}\r\n".encode()
            header_lines = b"X-Flood: " + b"a" * 90 + b"\r\n"
            kinds = [("header lines", b"GET /api/state HTTP/1.1\r\n" + host, header_lines * 10000, 315 << 20, 4),
                     ("chunked POST /api/stop", b"POST /api/stop HTTP/1.1\r\n" + host +
                      b"Transfer-Encoding: chunked\r\n\r\n", b"100000\r\n" + b"x" * 0x100000 + b"\r\n", 300 << 20, 3)]
            for name, head, block, limit, count in kinds:
                results = []
                threads = [threading.Thread(target=flood, args=(station.port, head, block, limit, results))
                           for _ in range(count)]
                for thread in threads:
                    thread.start()
                times = [station.timed_state()[0] for _ in range(10)]
                for thread in threads:
                    thread.join()
                for sent, answer, took in results:
                    print(f"  {name}, up to {limit >> 20} MB: sent {sent / 1e6:.2f} MB in {took:.2f} s, answer {answer}")
                print(f"  /api/state meanwhile: median {statistics.median(times):.1f} ms, most {max(times):.1f} ms")
            after = station.memory_kb()
            print(f"  memory: {before[0] / 1024:.1f} MB before, {after[0] / 1024:.1f} MB after "
                  f"(peak {after[1] / 1024:.1f} MB)")
        finally:
            station.close()


class SlowAndStreams:
    """100 connections sending a header line every 2 s, 200 event streams never read."""

    def __init__(self, port):
        self.port, self.running, self.sockets = port, True, []
        self.thread = threading.Thread(target=self.slow, daemon=True)
        head = f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
        for _ in range(200):
            self.sockets.append(socket.create_connection(("127.0.0.1", port)))
            self.sockets[-1].sendall(head)
        self.thread.start()

    def slow(self):
        head = f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n".encode()
        held = []
        while self.running:
            try:
                while len(held) < 100:
                    held.append(socket.create_connection(("127.0.0.1", self.port), timeout=5))
                    held[-1].sendall(head)
            except OSError:
                return
            for connection in list(held):
                try:
                    connection.sendall(b"X-Slow: 1\r\n")
                except OSError:
                    held.remove(connection)
                    connection.close()
            time.sleep(2)
        for connection in held:
            connection.close()

    def stop(self):
        self.running = False
        self.thread.join(timeout=10)
        for connection in self.sockets:
            connection.close()


def attacked_run(program, how):
    with tempfile.TemporaryDirectory() as folder:
        station = Station(program, folder)
        attack = None
        try:
            while (state := station.timed_state()[1]) is None or state["state"] != "waiting":
                time.sleep(0.05)
            assert station.request("POST", "/api/start", b"{}")[0] == 200
            began = time.monotonic()
            attack = SlowAndStreams(station.port)
            times = [station.timed_state()[0]]
            while time.monotonic() < began + 4.0:
                times.append(station.timed_state()[0])
                time.sleep(0.1)
            print(f"  /api/state under attack: median {statistics.median(times):.1f} ms, most {max(times):.1f} ms "
                  f"over {len(times)}")
            asked = time.monotonic()
            into = asked - began
            if how == "Stop":
                status, _ = station.request("POST", "/api/stop", b"{}", timeout=300)
                print(f"  Stop {into:.1f} s into the run: answered {status} after "
                      f"{1000 * (time.monotonic() - asked):.0f} ms")
            else:
                station.process.send_signal(signal.SIGTERM)
            status = station.process.wait(timeout=300)
            print(f"  the program ended {time.monotonic() - asked:.2f} s after the {how}, exit status {status}")
        finally:
            if attack:
                attack.stop()
            station.close()
        with open(station.record) as f:
            verdict = json.load(f)["verdict"]
        last_state = [line for line in open(station.trace) if "[state " in line][-1].strip()
        print(f"  verdict {verdict}; the trace's last state: ...{last_state[-40:]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    program = os.path.abspath(parser.parse_args().program)
    print("1. floods against a waiting station")
    floods(program)
    print("2. 100 slow connections and 200 unread event streams during a run, then Stop")
    attacked_run(program, "Stop")
    print("3. the same, then SIGTERM")
    attacked_run(program, "SIGTERM")
    return 0


if __name__ == "__main__":
    sys.exit(main())
