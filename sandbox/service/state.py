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

SETTINGS_KEYS = ("records", "records_by_resolver", "failures", "encrypt_responses", "update",
                 "quota", "user_quota", "overrides", "pages", "clock_skew")

# What a failure rule may hold; anything else is a typo that would make a test pass vacuously.
FAILURE_KEYS = {"prefix", "times", "status", "delay", "drop", "stall", "stall_after", "trickle",
                "trickle_bytes", "reset_after", "tls_fail", "dns", "rcode", "undecryptable"}
DNS_FAULTS = {"short", "rcode", "truncated", "mixed", "full_names", "label_pointer"}


def default_settings(service_origin):
    return {
        # Endpoint record descriptions answered over DNS-over-HTTPS (see endpoint_records.seal).
        "records": [{"s": 1, "a": [service_origin], "e": None}],
        # Resolver host name -> record descriptions answered by that resolver instead of "records".
        "records_by_resolver": {},
        # Failure switches (FAILURE_KEYS; README); the first rule whose prefix matches applies.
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
        # How far "X-Timestamp" may lie from the service clock, in seconds; null: not checked.
        "clock_skew": 300,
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
        for rule in changes.get("failures", []):
            _check_failure_rule(rule)
        with self.lock:
            self.settings.update(copy.deepcopy(changes))
            self.save()

    def reset(self):
        with self.lock:
            self.settings = default_settings(self.service_origin)
            self.accounts = accounts.empty_state()
            self.requests.clear()
            self.save()

    def take_failure(self, urls, connection=False):
        """The failure rule for a request known by any of `urls`, counting down rules with
        "times". Connection rules ("tls_fail") apply when a connection arrives, the others to
        requests."""
        with self.lock:
            for rule in self.settings["failures"]:
                if bool(rule.get("tls_fail")) != connection:
                    continue
                if any(prefix_matches(rule.get("prefix", ""), url) for url in urls):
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
        return entry

    def note(self, entry, **fields):
        """Adds fields to a logged request (the admin interface may be reading the log)."""
        with self.lock:
            entry.update(fields)

    def request_log(self):
        with self.lock:
            return copy.deepcopy(list(self.requests))


def prefix_matches(prefix, url):
    """A URL prefix matches whole path segments: "https://h/edge" matches "https://h/edge/x" but
    not "https://h/edgeX", and "https://h" does not match "https://h:8443/"."""
    if not prefix:
        return True
    if not url.startswith(prefix):
        return False
    rest = url[len(prefix):]
    return not rest or prefix.endswith("/") or rest[0] in "/?"


def _check_failure_rule(rule):
    if not isinstance(rule, dict):
        raise ValueError("a failure rule is an object")
    unknown = set(rule) - FAILURE_KEYS
    if unknown:
        raise ValueError(f"unknown failure rule keys: {', '.join(sorted(unknown))}")
    if "dns" in rule and rule["dns"] not in DNS_FAULTS:
        raise ValueError(f"dns fault must be one of {', '.join(sorted(DNS_FAULTS))}")


def _write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
    os.replace(tmp, path)
