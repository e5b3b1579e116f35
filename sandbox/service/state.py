"""The service's whole state: test-adjustable settings, accounts, and a log of API requests.

One lock guards it; every change is written to the persistence file when one is given, and the
verification codes are mirrored to their own file so that tests can read them.
"""

import collections
import copy
import json
import os
import threading

import accounts
import quota

SETTINGS_KEYS = ("records", "failures", "encrypt_responses", "update", "quota", "user_quota",
                 "overrides", "pages")


def default_settings(service_origin):
    return {
        # Endpoint record descriptions answered over DNS-over-HTTPS (see endpoint_records.seal).
        "records": [{"s": 1, "a": [service_origin], "e": None}],
        # Failure switches: {"prefix": URL prefix, "status": 502|503|504, "delay": seconds,
        # "drop": true, "times": n}; the first rule whose prefix starts the request URL applies.
        "failures": [],
        # Encrypt API answers with the request key ("x-server-sign: 1").
        "encrypt_responses": True,
        # "data" of the update check: null (no update) or the update object.
        "update": None,
        "quota": quota.default_quota(),
        # user id -> fields laid over "quota" for that user.
        "user_quota": {},
        # API path after "/jiasu/" -> forced answer {"status", "json" | "body", "headers"}.
        "overrides": {},
        # Extra paths on the subscription host -> {"status", "body" | "size", "headers"}.
        "pages": {},
    }


class World:
    def __init__(self, service_origin, persist_file=None, codes_file=None):
        self.lock = threading.RLock()
        self.service_origin = service_origin
        self.persist_file = persist_file
        self.codes_file = codes_file
        self.settings = default_settings(service_origin)
        self.accounts = accounts.empty_state()
        self.requests = collections.deque(maxlen=500)
        if persist_file and os.path.exists(persist_file):
            with open(persist_file) as f:
                saved = json.load(f)
            self.settings.update({k: v for k, v in saved.get("settings", {}).items()
                                  if k in SETTINGS_KEYS})
            self.accounts.update(saved.get("accounts", {}))
        self.save()

    def save(self):
        """Writes the persistence and code files; called with the lock held after a change."""
        if self.persist_file:
            _write_json(self.persist_file, {"settings": self.settings, "accounts": self.accounts})
        if self.codes_file:
            _write_json(self.codes_file, self.accounts["codes"])

    def snapshot(self):
        with self.lock:
            return copy.deepcopy({"settings": self.settings, "accounts": self.accounts})

    def update_settings(self, changes):
        unknown = set(changes) - set(SETTINGS_KEYS)
        if unknown:
            raise ValueError(f"unknown settings: {', '.join(sorted(unknown))}")
        with self.lock:
            self.settings.update(copy.deepcopy(changes))
            self.save()

    def reset(self):
        with self.lock:
            self.settings = default_settings(self.service_origin)
            self.accounts = accounts.empty_state()
            self.requests.clear()
            self.save()

    def take_failure(self, url):
        """The failure rule for a request URL, counting down rules with "times"."""
        with self.lock:
            for rule in self.settings["failures"]:
                if url.startswith(rule.get("prefix", "")):
                    if "times" in rule:
                        rule["times"] -= 1
                        if rule["times"] <= 0:
                            self.settings["failures"].remove(rule)
                        self.save()
                    return dict(rule)
        return None

    def log_request(self, entry):
        with self.lock:
            self.requests.append(entry)


def _write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
    os.replace(tmp, path)
