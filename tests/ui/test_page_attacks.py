"""The operator's page as anyone who reaches its port may try it, against
korvane-run --loop --ui: a foreign Host on every address with the token and
a matching Origin, names given with --ui-hostname; and runs on the simulated
tester in real time stopped through slow connections, unread event streams
and floods of headers and of a chunked body.

    python3 test_page_attacks.py KORVANE_RUN [unittest options]"""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import test_page
from test_page import EXIT_ABORTED, Station


class HostTest(unittest.TestCase):
    """Listening on every address, the Host a request names must still be the
    station's: the address it was reached on, or a name given with --ui-hostname."""

    def test_a_foreign_host_is_refused_control_with_a_matching_origin_and_the_token(self):
        with tempfile.TemporaryDirectory() as folder:
            station = Station(folder, "--dry-run", "--ui-hostname", "st2.line.example,st2", ui="0.0.0.0:0")
            try:
                station.wait_for(lambda s: s["state"] == "waiting", 20, "waiting")
                for host in (f"attacker.example:{station.port}", f"st2.line.example.attacker.example:{station.port}"):
                    for path in ("/api/start", "/api/stop"):
                        with self.subTest(host=host, path=path):
                            headers = {"Host": host, "Origin": f"http://{host}", "X-Korvane-Token": station.token,
                                       "Content-Type": "application/json"}
                            self.assertEqual(station.request("POST", path, b"{}", headers)[0], 403)
                self.assertEqual(station.state()["counts"]["runs"], 0)
                host = f"st2.line.example:{station.port}"
                headers = {"Host": host, "Origin": f"http://{host}", "X-Korvane-Token": station.token}
                self.assertEqual(station.request("GET", "/", headers={"Host": f"st2:{station.port}"})[0], 200)
                self.assertEqual(station.request("POST", "/api/start", b"{}", headers)[0], 200)
                station.wait_for(lambda s: s["counts"]["runs"] == 1, 30, "one run")
            finally:
                self.assertEqual(station.finish(), 0)
        for names in ("st2:8080", "", "a,,b", "st2/x"):
            with self.subTest(names=names):
                done = subprocess.run([*test_page.PROGRAM, "--dry-run", "--loop", "--ui", "0", "--ui-hostname", names],
                                      capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 2)
                self.assertIn("--ui-hostname", done.stderr)


class Attack:
    """What anyone who reaches the page's port may send, each kind on a thread
    of its own until stop(): connections that send a header line every half
    second (opened again when the server closes them), event streams never
    read, and floods of header lines and of a chunked body to /api/stop, each
    up to 64 MB, whose answers are kept."""

    def __init__(self, port):
        self.port = port
        self.running = True
        self.threads = []
        self.sockets = []
        self.answers = {}

    def connect(self, source="127.0.0.1"):
        connection = socket.create_connection(("127.0.0.1", self.port), timeout=5, source_address=(source, 0))
        self.sockets.append(connection)
        return connection

    def start(self, target, *arguments):
        thread = threading.Thread(target=target, args=arguments, daemon=True)
        thread.start()
        self.threads.append(thread)

    def slow_connections(self, count):
        head = f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n".encode()
        held = []
        while self.running:
            try:
                while len(held) < count:
                    held.append(self.connect())
                    held[-1].sendall(head)
            except OSError:
                return  # the station has ended
            for connection in list(held):
                try:
                    connection.sendall(b"X-Slow: 1\r\n")
                except OSError:
                    held.remove(connection)
            time.sleep(0.5)

    def event_streams(self, count):
        for _ in range(count):
            self.connect().sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n".encode())

    def flood(self, name, head, block):
        # From another address, another client: the server sheds the oldest
        # pending request of a client past its bound of connections, and the
        # slow connections and streams come from 127.0.0.1.
        connection = self.connect("127.0.0.2")
        connection.sendall(head)
        sent = 0
        try:
            while self.running and sent < 64 << 20:
                connection.sendall(block)
                sent += len(block)
        except OSError:
            pass
        try:
            self.answers[name] = connection.recv(200)
        except OSError as error:
            self.answers[name] = repr(error).encode()

    def header_flood(self):
        head = f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n".encode()
        self.start(self.flood, "headers", head, b"X-Flood: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n" * 1500)

    def chunked_flood(self):
        head = (f"POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                "Transfer-Encoding: chunked\r\n\r\n").encode()
        self.start(self.flood, "chunked", head, (b"10000\r\n" + b"x" * 0x10000 + b"\r\n"))

    def stop(self):
        self.running = False
        for thread in self.threads:
            thread.join(timeout=10)
        for connection in self.sockets:
            connection.close()


class AttackTest(unittest.TestCase):
    """Two runs on the simulated tester in real time, side by side, while each
    station's port is attacked: Stop on the page 4 s into the one run is
    answered at once, SIGTERM ends the other; each run ends stopped with the
    tester switched off, and each program ends. Before, 100 slow connections
    held every thread of the server, and with them Stop."""

    def test_stop_and_sigterm_are_heard_through_the_attack(self):
        with tempfile.TemporaryDirectory() as stopped, tempfile.TemporaryDirectory() as terminated:
            stations = [Station(stopped), Station(terminated)]
            attacks = [Attack(station.port) for station in stations]
            headers = [{"X-Korvane-Token": station.token, "Content-Type": "application/json"} for station in stations]
            try:
                for station, header in zip(stations, headers):
                    station.wait_for(lambda s: s["state"] == "waiting", 20, "waiting")
                    self.assertEqual(station.request("POST", "/api/start", b"{}", header)[0], 200)
                began = time.monotonic()
                for attack in attacks:
                    attack.start(attack.slow_connections, 100)
                    attack.start(attack.event_streams, 200)
                    attack.header_flood()
                    attack.chunked_flood()
                time.sleep(max(0.0, began + 4.0 - time.monotonic()))
                for station in stations:
                    self.assertEqual(station.state()["state"], "running")
                asked = time.monotonic()
                status, body = stations[0].request("POST", "/api/stop", b"{}", headers[0], timeout=30)
                self.assertEqual(status, 200, body)
                self.assertLess(time.monotonic() - asked, 2.0)  # at once (before: not in 90 s), with room for a loaded machine
                stations[1].process.send_signal(signal.SIGTERM)
                # SIGTERM ends its station: the call's polling pass and the switch-off
                # (about 6 s), and at most 5 s for streams that read nothing (before: 38 s).
                stations[1].process.wait(timeout=20)
                self.assertLess(time.monotonic() - asked, 12.0)
                # Stop ends the run alone, once the call's polls have seen signalling off.
                stations[0].wait_for(lambda s: s["state"] == "waiting" and s["run"]["verdict"] == "ABORTED", 90,
                                     "the stopped run")
            finally:
                for attack in attacks:
                    attack.stop()
                statuses = [station.finish() for station in stations]
            for station, attack, status, folder in zip(stations, attacks, statuses, (stopped, terminated)):
                self.assertEqual(status, EXIT_ABORTED, Station.text(station.err_path))
                self.assertTrue(attack.answers["headers"].startswith(b"HTTP/1.1 431 "), attack.answers["headers"])
                self.assertTrue(attack.answers["chunked"].startswith(b"HTTP/1.1 413 "), attack.answers["chunked"])
                states = [line for line in Station.text(station.trace).splitlines() if "[state " in line]
                self.assertTrue(states[-1].endswith("[state 0]"), states[-1])
                with open(os.path.join(folder, "run.json")) as f:
                    self.assertEqual(json.load(f)["verdict"], "ABORTED")


if __name__ == "__main__":
    test_page.PROGRAM = [sys.argv.pop(1)]
    unittest.main()
