"""The accelerator service through a hand-built envelope: account calls, the official
subscription with its quota headers, the update check, failure switches and the speed paths."""

import http.client
import json
import os
import socket
import ssl
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checklib  # noqa: E402

TARGET = checklib.target()
SETTINGS = TARGET.settings
ADMIN = TARGET.admin


def device_login(client):
    answer = client.json("GET", "/jiasu/fastlogin")
    assert answer["code"] == 0, answer
    client.token = answer["data"]["token"]
    return answer["data"]


class ServiceTest(unittest.TestCase):
    def setUp(self):
        ADMIN.call("POST", "/reset")
        self.client = checklib.ApiClient(SETTINGS, checklib.new_device_id())

    def tearDown(self):
        ADMIN.call("POST", "/reset")

    def test_envelope_round_trip(self):
        answer = self.client.call("GET", "/jiasu/fastlogin")
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.headers.get("x-server-sign"), "1")
        data = json.loads(answer.body)["data"]
        self.assertTrue(data["token"])
        # The service saw the decrypted body and the device of the identity header.
        self.client.token = data["token"]
        self.client.json("POST", "/jiasu/device/remove", {"deviceId": "nope"})
        logged = ADMIN.call("GET", "/requests")[-1]
        self.assertEqual(logged["body"], '{"deviceId": "nope"}')
        self.assertEqual(logged["deviceId"], self.client.device_id)

    def test_envelope_refusals(self):
        cases = {
            "bad sign": {"sign": "0" * 32},
            "stale timestamp": {"timestamp": 1000000000},
            "bad key": {"extra_headers": {"X-Client-Key": "AAAA"}},
        }
        for name, kwargs in cases.items():
            with self.subTest(name):
                self.assertEqual(self.client.call("GET", "/jiasu/fastlogin", **kwargs).status, 400)

    def test_clear_answers_when_encryption_is_off(self):
        ADMIN.settings(encrypt_responses=False)
        answer = self.client.call("GET", "/jiasu/fastlogin")
        self.assertNotIn("x-server-sign", answer.headers)
        self.assertEqual(json.loads(answer.body)["code"], 0)

    def test_device_account_binds_an_email_and_signs_in(self):
        data = device_login(self.client)
        user_id = data["user"]["id"]
        info = self.client.json("GET", "/jiasu/getUserInfo")["data"]["userInfo"]
        self.assertEqual((info["id"], info["email"]), (user_id, ""))

        email = "someone@example.com"
        sent = self.client.json("POST", "/jiasu/sendVerifyEmail",
                                {"email": email, "verifyType": "register"})
        self.assertEqual(sent["code"], 0)
        with open(TARGET.codes_file) as f:
            code = json.load(f)[email]["code"]
        wrong = self.client.json("POST", "/jiasu/bindRegister",
                                 {"email": email, "password": "pw1", "verifyCode": "x"})
        self.assertNotEqual(wrong["code"], 0)
        bound = self.client.json("POST", "/jiasu/bindRegister",
                                 {"email": email, "password": "pw1", "verifyCode": code})
        self.assertEqual(bound["code"], 0, bound)
        self.assertEqual(bound["data"]["user"]["id"], user_id)

        other = checklib.ApiClient(SETTINGS, checklib.new_device_id())
        refused = other.json("POST", "/jiasu/login", {"email": email, "password": "bad"})
        self.assertEqual(refused["code"], 7)
        signed_in = other.json("POST", "/jiasu/login", {"email": email, "password": "pw1"})
        self.assertEqual(signed_in["code"], 0)
        self.assertEqual(signed_in["data"]["userInfo"]["id"], user_id)

        # The password reset needs its own code.
        other.json("POST", "/jiasu/sendVerifyEmail", {"email": email, "verifyType": "findpass"})
        code = ADMIN.call("GET", "/codes")[email]["code"]
        reset = other.json("POST", "/jiasu/findpass",
                           {"email": email, "password": "pw2", "verifyCode": code})
        self.assertEqual(reset["code"], 0)
        self.assertEqual(other.json("POST", "/jiasu/login",
                                    {"email": email, "password": "pw2"})["code"], 0)

    def test_devices_list_and_removal(self):
        device_login(self.client)
        self.client.json("POST", "/jiasu/device/current")
        devices = self.client.json("GET", "/jiasu/device/list")["data"]
        self.assertEqual([d["deviceId"] for d in devices], [self.client.device_id])
        self.assertEqual(devices[0]["deviceType"], "Linux")
        self.client.json("POST", "/jiasu/device/remove", {"deviceId": self.client.device_id})
        expired = self.client.json("GET", "/jiasu/getUserInfo")
        self.assertEqual((expired["code"], expired["data"]), (7, {"reload": True}))

    def test_expired_login(self):
        device_login(self.client)
        ADMIN.call("POST", "/expire-tokens", {})
        for method, path in [("GET", "/jiasu/getUserInfo"), ("GET", "/jiasu/quota"),
                             ("GET", "/jiasu/subscribe/clash?protocol=reality")]:
            with self.subTest(path):
                answer = self.client.json(method, path)
                self.assertEqual((answer["code"], answer["data"]), (7, {"reload": True}))

    def test_official_subscription_and_quota(self):
        data = device_login(self.client)
        user = str(data["user"]["id"])
        ADMIN.settings(user_quota={user: {"limit": 100, "upload": 30, "download": 90}})
        answer = self.client.call("GET", "/jiasu/subscribe/clash?protocol=reality")
        self.assertEqual(answer.status, 200)
        text = answer.body.decode()
        self.assertTrue(text.startswith("proxies:"))
        self.assertEqual(text.count("reality-opts:"), 2)
        info = dict(item.strip().split("=") for item in
                    answer.headers["subscription-userinfo"].split(";"))
        self.assertEqual((info["upload"], info["download"], info["total"]), ("30", "90", "100"))
        self.assertEqual(answer.headers["x-tervane-quota"], "account-month-v1")
        self.assertEqual(answer.headers["x-tervane-quota-unlimited"], "false")
        self.assertIn("x-tervane-quota-start", answer.headers)

        quota = self.client.json("GET", "/jiasu/quota")["data"]
        self.assertTrue(quota["enforced"])
        self.assertEqual(quota["quota"]["limit"] - quota["quota"]["upload"]
                         - quota["quota"]["download"], -20)

        ADMIN.settings(user_quota={user: {"enforced": False}})
        self.assertEqual(self.client.json("GET", "/jiasu/quota")["data"], {"enforced": False})
        answer = self.client.call("GET", "/jiasu/subscribe/clash?protocol=reality")
        self.assertNotIn("x-tervane-quota", answer.headers)

    def test_update_check(self):
        body = {"version": "1.0.0", "versionNum": "100", "platform": "linux",
                "packageName": "tervane_network_accelerator", "udid": ""}
        self.assertIsNone(self.client.json("POST", "/jiasu/appversion", body)["data"])
        update = {"version": "1.2.0", "versionNum": 120, "forceUpdate": 0, "desc": "更快",
                  "downUrl": "https://sub.tervane.test/tervane.deb#sha256=" + "ab" * 32}
        ADMIN.settings(update=update)
        self.assertEqual(self.client.json("POST", "/jiasu/appversion", body)["data"], update)

    def test_failure_switches_per_prefix(self):
        api2 = checklib.ApiClient(SETTINGS, self.client.device_id,
                                  origin=TARGET.url("https://api2.tervane.test/edge"))
        ADMIN.settings(failures=[
            {"prefix": TARGET.url("https://api2.tervane.test/edge"), "delay": 0.2, "status": 502},
            {"prefix": TARGET.url("https://api3.tervane.test"), "drop": True},
        ])
        self.assertEqual(api2.call("GET", "/jiasu/fastlogin").status, 502)
        api3 = checklib.ApiClient(SETTINGS, self.client.device_id,
                                  origin=TARGET.url("https://api3.tervane.test"))
        with self.assertRaises((ConnectionError, OSError)):
            api3.call("GET", "/jiasu/fastlogin")
        # Other prefixes of the same host still answer.
        plain = checklib.ApiClient(SETTINGS, self.client.device_id,
                                   origin=TARGET.url("https://api2.tervane.test"))
        self.assertEqual(plain.json("GET", "/jiasu/fastlogin")["code"], 0)

    def test_forced_answer(self):
        ADMIN.settings(overrides={"fastlogin": {"json": {"code": 7, "data": {"reload": True}}}})
        self.assertEqual(self.client.json("GET", "/jiasu/fastlogin")["code"], 7)

    def test_forced_answers_are_sent_as_forced(self):
        ADMIN.settings(encrypt_responses=False)
        cases = [
            # (forced answer, expected body, expected content type)
            ({"body": "<html>busy</html>", "headers": {"content-type": "application/json"}},
             b"<html>busy</html>", "application/json"),
            ({"json": {"code": 0}, "headers": {"Content-Type": "application/json"}},
             b'{"code": 0}', "application/json"),
            ({"status": 500, "body": "x", "headers": {"CONTENT-TYPE": "text/html"}}, b"x",
             "text/html"),
        ]
        for forced, body, content_type in cases:
            with self.subTest(forced=forced):
                ADMIN.settings(overrides={"fastlogin": forced})
                answer = self.client.call("GET", "/jiasu/fastlogin")
                self.assertEqual((answer.status, answer.body), (forced.get("status", 200), body))
                types = [v for k, v in answer.header_list if k.lower() == "content-type"]
                self.assertEqual(types, [content_type])

    def test_identity_is_read_as_utf8(self):
        name = "张三的电脑 (工作)"
        client = checklib.ApiClient(SETTINGS, checklib.new_device_id(), device_name=name)
        device_login(client)
        client.json("POST", "/jiasu/device/current")
        devices = client.json("GET", "/jiasu/device/list")["data"]
        self.assertEqual(devices[0]["deviceName"], name)
        self.assertIn(f"DEVICE_NAME({name})", ADMIN.call("GET", "/requests")[-1]["identity"])

    def test_clock_window(self):
        stale = int(time.time()) - 3600
        for skew, status in [(300, 400), (7200, 200), (None, 200)]:
            with self.subTest(clock_skew=skew):
                ADMIN.settings(clock_skew=skew)
                self.assertEqual(self.client.call("GET", "/jiasu/fastlogin",
                                                  timestamp=stale).status, status)

    def test_requests_of_the_wrong_shape_are_refused(self):
        device_login(self.client)
        agent = checklib.identity(self.client.device_id)
        update = {"version": "1.0.0", "versionNum": "100", "platform": "linux",
                  "packageName": "tervane_network_accelerator", "udid": ""}
        cases = [
            # (name, method, path, body, extra headers, status)
            ("login without password", "POST", "login", {"email": "a@b.cn"}, {}, 400),
            ("password not a text", "POST", "login", {"email": "a@b.cn", "password": 5}, {}, 400),
            ("JSON content type on the wire", "POST", "login",
             {"email": "a@b.cn", "password": "x"}, {"content-type": "application/json"}, 400),
            ("unknown verification type", "POST", "sendVerifyEmail",
             {"email": "a@b.cn", "verifyType": "login"}, {}, 400),
            ("identity without its groups", "GET", "fastlogin", None,
             {"x-user-agent": f"DEVICE_ID({self.client.device_id})"}, 400),
            ("identity of another platform", "GET", "fastlogin", None,
             {"x-user-agent": agent.replace("DEVICE_TYPE(Linux)", "DEVICE_TYPE(Mac)")}, 400),
            ("login by GET", "GET", "login", None, {}, 405),
            ("device sign-in by POST", "POST", "fastlogin", {}, {}, 405),
            ("profile without token", "GET", "getUserInfo", None, {"token": ""}, 400),
            ("device/current with a body", "POST", "device/current", {}, {}, 400),
            ("device/remove without body", "POST", "device/remove", None, {}, 400),
            ("subscription without protocol", "GET", "subscribe/clash", None, {}, 400),
            ("subscription of another protocol", "GET", "subscribe/clash?protocol=vless", None,
             {}, 400),
            ("update build number as a number", "POST", "appversion",
             dict(update, versionNum=100), {}, 400),
            ("update without udid", "POST", "appversion",
             {k: v for k, v in update.items() if k != "udid"}, {}, 400),
            ("update of an unknown platform", "POST", "appversion",
             dict(update, platform="macos"), {}, 400),
            ("unknown path", "GET", "nothing/here", None, {}, 404),
        ]
        for name, method, path, body, headers, status in cases:
            with self.subTest(name):
                answer = self.client.call(method, "/jiasu/" + path, body, extra_headers=headers)
                self.assertEqual(answer.status, status, answer.body)
                self.assertEqual(json.loads(answer.body)["code"], status)
        # The same calls in their right shape pass.
        self.assertEqual(self.client.json("POST", "/jiasu/appversion", update)["code"], 0)
        self.assertEqual(self.client.call(
            "GET", "/jiasu/subscribe/clash?protocol=reality").status, 200)

    def test_body_faults(self):
        url = TARGET.url(f"https://{SETTINGS.speed_host}/__down?bytes=3000")
        ADMIN.settings(failures=[{"prefix": TARGET.url(f"https://{SETTINGS.speed_host}"),
                                  "trickle": 0.005, "trickle_bytes": 100, "times": 1}])
        conn, answer = checklib.open_response(url)
        try:
            pieces = []
            while piece := answer.read1(4096):
                pieces.append(piece)
        finally:
            conn.close()
        self.assertEqual(b"".join(pieces), bytes(3000))
        self.assertLessEqual(max(len(p) for p in pieces), 100)

        ADMIN.settings(failures=[{"prefix": TARGET.url(f"https://{SETTINGS.speed_host}"),
                                  "reset_after": 1000, "times": 1}])
        conn, answer = checklib.open_response(url)
        received = b""
        try:
            with self.assertRaises((ConnectionError, http.client.IncompleteRead, ssl.SSLError)):
                while piece := answer.read1(4096):
                    received += piece
                raise http.client.IncompleteRead(received)
        finally:
            conn.close()
        self.assertEqual(received, bytes(1000))
        entry = ADMIN.wait_request(lambda e: e.get("failure", {}).get("reset_after"))
        self.assertTrue(entry["cut"])

    def test_stalled_answer_and_client_drop(self):
        ADMIN.settings(failures=[{"prefix": TARGET.url(f"https://{SETTINGS.speed_host}"),
                                  "stall": 60, "stall_after": 10, "times": 1}])
        conn, answer = checklib.open_response(
            TARGET.url(f"https://{SETTINGS.speed_host}/__down?bytes=100"), timeout=1)
        try:
            self.assertEqual(answer.status, 200)
            self.assertEqual(answer.read1(100), bytes(10))
            with self.assertRaises((socket.timeout, TimeoutError)):
                answer.read1(100)
        finally:
            conn.close()
        entry = ADMIN.wait_request(lambda e: "stall" in e.get("failure", {}) and
                                   "client_dropped" in e)
        self.assertTrue(entry["client_dropped"])
        # A whole answer is noted as received.
        checklib.request(TARGET.url(f"https://{SETTINGS.speed_host}/__down?bytes=5"))
        entry = ADMIN.wait_request(lambda e: e.get("query") == "bytes=5" and
                                   "client_dropped" in e)
        self.assertFalse(entry["client_dropped"])

    def test_answer_that_does_not_decrypt(self):
        for kind in ("padding", "base64"):
            with self.subTest(kind):
                ADMIN.settings(failures=[{"prefix": SETTINGS.origin, "undecryptable": kind,
                                          "times": 1}])
                with self.assertRaises(ValueError):
                    self.client.call("GET", "/jiasu/fastlogin")
                self.assertEqual(self.client.json("GET", "/jiasu/fastlogin")["code"], 0)

    def test_tls_handshake_failure_on_one_prefix(self):
        api3 = TARGET.url("https://api3.tervane.test")
        ADMIN.settings(failures=[{"prefix": api3, "tls_fail": True, "times": 1}])
        client = checklib.ApiClient(SETTINGS, self.client.device_id, origin=api3)
        with self.assertRaises(ssl.SSLError):
            client.call("GET", "/jiasu/fastlogin")
        self.assertEqual(client.json("GET", "/jiasu/fastlogin")["code"], 0)

    @unittest.skipIf(TARGET.loopback, "every loopback prefix has its own port")
    def test_prefix_with_an_explicit_port(self):
        plain = checklib.ApiClient(SETTINGS, self.client.device_id,
                                   origin="https://api3.tervane.test")
        ported = checklib.ApiClient(SETTINGS, self.client.device_id,
                                    origin="https://api3.tervane.test:8443")
        ADMIN.settings(failures=[{"prefix": "https://api3.tervane.test", "status": 503}])
        self.assertEqual(plain.call("GET", "/jiasu/fastlogin").status, 503)
        self.assertEqual(ported.json("GET", "/jiasu/fastlogin")["code"], 0)
        ADMIN.settings(failures=[{"prefix": "https://api3.tervane.test:8443", "status": 503}])
        self.assertEqual(ported.call("GET", "/jiasu/fastlogin").status, 503)
        self.assertEqual(plain.json("GET", "/jiasu/fastlogin")["code"], 0)

    def test_speed_paths(self):
        down = checklib.request(TARGET.url(f"https://{SETTINGS.speed_host}/__down?bytes=100000"))
        self.assertEqual((down.status, len(down.body)), (200, 100000))
        up = checklib.request(TARGET.url(f"https://{SETTINGS.speed_host}/__up"), "POST",
                              body=bytes(300000))
        self.assertEqual(json.loads(up.body), {"received": 300000})

    def test_link_subscription(self):
        answer = checklib.request(TARGET.link_subscription_url)
        self.assertEqual(answer.status, 200)
        text = answer.body.decode()
        for kind in ("type: trojan", "type: ss", "type: vless", "network: ws"):
            self.assertIn(kind, text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
