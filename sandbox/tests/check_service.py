"""The accelerator service through a hand-built envelope: account calls, the official
subscription with its quota headers, the update check, failure switches and the speed paths."""

import json
import os
import sys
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
