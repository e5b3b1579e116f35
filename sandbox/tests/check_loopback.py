"""The service in loopback mode, without root: it starts, publishes its ports, serves each host on
its own port whatever the Host header says, answers API calls through the envelope, and removes
its admin socket when stopped. With the service running, the service and DoH checks run against
it as well."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import checklib  # noqa: E402

MAIN = os.path.join(HERE, "..", "service", "main.py")
HOSTS = {"api.tervane.test", "api2.tervane.test", "api3.tervane.test", "dns.alidns.com", "doh.pub",
         "cloudflare-dns.com", "dns.google", "speed.tervane.test", "sub.tervane.test",
         "echo.tervane.test"}


class Service:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tervane-loopback-")
        self.run_dir = os.path.join(self.dir.name, "run")  # made by the service
        self.process = subprocess.Popen([sys.executable, MAIN, "--loopback", "--run-dir",
                                         self.run_dir])
        deadline = time.monotonic() + 30
        ready = os.path.join(self.run_dir, "ready")
        while not os.path.exists(ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the loopback service did not become ready")
            time.sleep(0.05)

    def stop(self):
        """Stops the service; true when it left no admin socket behind."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)
        clean = not os.path.exists(os.path.join(self.run_dir, "admin.sock"))
        self.dir.cleanup()
        return clean


SERVICE = None


class LoopbackTest(unittest.TestCase):
    def setUp(self):
        self.target = checklib.target()
        self.target.admin.call("POST", "/reset")

    def test_run_files(self):
        with open(os.path.join(SERVICE.run_dir, "ready")) as f:
            self.assertEqual(int(f.read()), SERVICE.process.pid)
        with open(os.path.join(SERVICE.run_dir, "ports.json")) as f:
            ports = json.load(f)
        self.assertEqual(set(ports), HOSTS)
        self.assertEqual(len(set(ports.values())), len(HOSTS))

    def test_api_call_through_the_envelope(self):
        client = checklib.ApiClient(self.target.settings, checklib.new_device_id())
        answer = client.call("GET", "/jiasu/fastlogin")
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.headers.get("x-server-sign"), "1")
        self.assertEqual(json.loads(answer.body)["code"], 0)
        logged = self.target.admin.call("GET", "/requests")[-1]
        port = self.target.ports["api.tervane.test"]
        self.assertEqual((logged["host"], logged["port"], logged["api"]),
                         ("api.tervane.test", port, "fastlogin"))
        self.assertEqual(logged["url"], f"https://127.0.0.1:{port}/jiasu/fastlogin")

    def test_each_port_serves_its_own_host(self):
        # The Host header names another host: the port decides.
        echo = self.target.base("echo.tervane.test") + "/json"
        answer = checklib.request(echo, headers={"Host": "speed.tervane.test"})
        self.assertEqual(json.loads(answer.body)["ip"], "127.0.0.1")
        down = self.target.base("speed.tervane.test") + "/__down?bytes=10"
        answer = checklib.request(down, headers={"Host": "echo.tervane.test"})
        self.assertEqual((answer.status, answer.body), (200, bytes(10)))

    def test_rules_name_prefixes_as_the_client_addresses_them(self):
        api2 = self.target.base("api2.tervane.test")
        self.target.admin.settings(failures=[{"prefix": api2 + "/edge", "status": 503}])
        client = checklib.ApiClient(self.target.settings, checklib.new_device_id())
        for origin, status in [(api2 + "/edge", 503), (api2 + "/edged", 200), (api2, 200)]:
            with self.subTest(origin):
                client.origin = origin
                self.assertEqual(client.call("GET", "/jiasu/fastlogin").status, status)


def main():
    global SERVICE
    SERVICE = Service()
    try:
        os.environ["TERVANE_SANDBOX_LOOPBACK"] = SERVICE.run_dir
        import check_doh  # noqa: E402  (they find the service through the environment)
        import check_service  # noqa: E402
        loader = unittest.TestLoader()
        suite = unittest.TestSuite([loader.loadTestsFromTestCase(LoopbackTest),
                                    loader.loadTestsFromModule(check_service),
                                    loader.loadTestsFromModule(check_doh)])
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        clean = SERVICE.stop()
    if not clean:
        print("the admin socket outlived the service", file=sys.stderr)
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
