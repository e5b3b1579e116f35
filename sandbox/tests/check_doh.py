"""DNS-over-HTTPS: every resolver answers the configuration host's TXT query with records that
decode and verify with the build settings, and the records follow what the tests publish."""

import base64
import os
import struct
import urllib.parse
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checklib  # noqa: E402

TARGET = checklib.target()
SETTINGS = TARGET.settings
# The resolvers as the build settings name them (in loopback mode SETTINGS holds 127.0.0.1 URLs).
RESOLVER_NAMES = checklib.load_settings(os.path.join(checklib.KEYS, "built-in-settings.cmake"))[
    "TERVANE_DOH_RESOLVERS"].split(";")
ADMIN = TARGET.admin


class DohTest(unittest.TestCase):
    def tearDown(self):
        ADMIN.call("POST", "/reset")

    def lookup(self, resolver):
        answer = checklib.doh_lookup(resolver, SETTINGS.config_host)
        self.assertEqual(answer.status, 200, resolver)
        self.assertEqual(answer.headers["content-type"], "application/dns-message")
        return checklib.txt_answers(answer.body)

    def test_every_resolver_answers_the_default_record(self):
        for resolver in SETTINGS.resolvers:
            with self.subTest(resolver=resolver):
                texts = self.lookup(resolver)
                self.assertEqual(len(texts), 1)
                config = checklib.decode_record(texts[0], SETTINGS)
                self.assertEqual(config, {"s": 1, "a": [SETTINGS.origin]})

    def test_published_records_decode_or_fail_where_they_should(self):
        prefixes = [f"https://api{i}.tervane.test/edge/{i:03d}" for i in range(2, 14)]
        ADMIN.settings(records=[
            {"s": 5, "a": ["https://api2.tervane.test"], "e": 4102444800},
            {"s": 7, "a": prefixes},  # over 255 bytes: several character-strings
            {"raw": "v=spf1 -all"},
            {"s": 9, "a": ["https://api3.tervane.test"], "corrupt_signature": True},
            {"s": 9, "a": ["https://api3.tervane.test"], "foreign_signer": True},
            {"s": 9, "a": ["https://api3.tervane.test"], "foreign_record_key": True},
        ])
        texts = self.lookup(SETTINGS.resolvers[3])
        self.assertEqual(len(texts), 6)
        self.assertEqual(checklib.decode_record(texts[0], SETTINGS),
                         {"s": 5, "a": ["https://api2.tervane.test"], "e": 4102444800})
        self.assertGreater(len(texts[1]), 255)
        self.assertEqual(checklib.decode_record(texts[1], SETTINGS), {"s": 7, "a": prefixes})
        expected_failures = ["not a record", "signature invalid", "signature invalid",
                             "cannot decrypt"]
        for text, failure in zip(texts[2:], expected_failures):
            with self.subTest(failure=failure):
                with self.assertRaisesRegex(checklib.RecordError, failure):
                    checklib.decode_record(text, SETTINGS)

    def test_failure_switch_answers_503_once(self):
        resolver = SETTINGS.resolvers[2]
        ADMIN.settings(failures=[{"prefix": resolver, "status": 503, "times": 1}])
        first = checklib.doh_lookup(resolver, SETTINGS.config_host)
        self.assertEqual(first.status, 503)
        self.assertEqual(len(self.lookup(resolver)), 1)

    def test_broken_answers_per_resolver(self):
        broken, healthy = SETTINGS.resolvers[1], SETTINGS.resolvers[0]
        cases = [("short", "DNS response error"), ("rcode", "DNS response error"),
                 ("truncated", "DNS response truncated")]
        for kind, failure in cases:
            with self.subTest(kind):
                ADMIN.settings(failures=[{"prefix": broken, "dns": kind, "times": 1}])
                self.assertEqual(len(self.lookup(healthy)), 1)
                answer = checklib.doh_lookup(broken, SETTINGS.config_host)
                self.assertEqual(answer.status, 200)
                if kind == "short":
                    self.assertLess(len(answer.body), 12)
                with self.assertRaisesRegex(ValueError, failure):
                    checklib.txt_answers(answer.body)
                self.assertEqual(len(self.lookup(broken)), 1)

    def test_answers_a_careful_parser_reads(self):
        resolver = SETTINGS.resolvers[2]
        for kind in ("mixed", "full_names", "label_pointer"):
            with self.subTest(kind):
                ADMIN.settings(failures=[{"prefix": resolver, "dns": kind}])
                answer = checklib.doh_lookup(resolver, SETTINGS.config_host)
                texts = checklib.txt_answers(answer.body)
                self.assertEqual(len(texts), 1)
                self.assertEqual(checklib.decode_record(texts[0], SETTINGS)["s"], 1)
                answer_count = struct.unpack("!H", answer.body[6:8])[0]
                if kind == "mixed":
                    self.assertGreater(answer_count, 1)
                else:
                    # No answer name is the bare pointer to the question's name.
                    self.assertNotIn(b"\xc0\x0c", answer.body)

    def test_records_per_resolver(self):
        ADMIN.call("POST", "/requests/clear")
        ADMIN.settings(records_by_resolver={"dns.google": [{"s": 8, "a": [SETTINGS.origin]}]})
        serials = {}
        for resolver in SETTINGS.resolvers:
            texts = self.lookup(resolver)
            serials[resolver] = [checklib.decode_record(t, SETTINGS)["s"] for t in texts]
        google = TARGET.url("https://dns.google/dns-query")
        self.assertIn(google, SETTINGS.resolvers)
        for resolver, found in serials.items():
            self.assertEqual(found, [8] if resolver == google else [1], resolver)
        # The log tells the resolvers apart by host name.
        hosts = [e["host"] for e in ADMIN.call("GET", "/requests")]
        self.assertEqual(sorted(hosts), sorted(urllib.parse.urlsplit(u).hostname
                                               for u in RESOLVER_NAMES))

    def test_other_names_and_types(self):
        resolver = SETTINGS.resolvers[0]
        query = checklib.txt_query("nowhere.tervane.test")
        text = base64.urlsafe_b64encode(query).rstrip(b"=").decode()
        answer = checklib.request(f"{resolver}?dns={text}")
        self.assertEqual(answer.body[3] & 0x0F, 3)  # NXDOMAIN
        with self.assertRaisesRegex(ValueError, "DNS response error"):
            checklib.txt_answers(answer.body)


if __name__ == "__main__":
    unittest.main(verbosity=2)
