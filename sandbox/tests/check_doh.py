"""DNS-over-HTTPS: every resolver answers the configuration host's TXT query with records that
decode and verify with the build settings, and the records follow what the tests publish."""

import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checklib  # noqa: E402

TARGET = checklib.target()
SETTINGS = TARGET.settings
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
