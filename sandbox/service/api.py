"""The "/jiasu/" API: envelope, account calls, official subscription, quota and update check.

A request is checked as the service would check it, in this order: the envelope, the identity
header, the method and path, the query, the "token" header, the body. A request of the wrong shape
is answered HTTP 400 {"code": 400, "msg": …} (405 for a known path with another method, 404 for an
unknown path); refusals of the business itself are HTTP 200 with a non-zero "code".
"""

import json
import re
import time
import urllib.parse

import accounts
import envelope
import quota

JSON_TYPE = "application/json; charset=utf-8"

# "DEVICE_ID(…) DEVICE_NAME(…) DEVICE_TYPE(…) PACKAGE_NAME(…) VERSION(…) BUILDNUMBER(…)"; the
# values are not escaped, so the computer name may hold anything.
IDENTITY = re.compile(r"DEVICE_ID\(([0-9a-f]{32})\) DEVICE_NAME\((.*)\) "
                      r"DEVICE_TYPE\((Windows|Linux)\) PACKAGE_NAME\((.*)\) VERSION\((.*)\) "
                      r"BUILDNUMBER\((.*)\)", re.S)

TEXT = "text"
DIGITS = "decimal text"


class Call:
    """The shape of one call: method, whether it needs "token", and its body: None for no body,
    else {field: kind or tuple of allowed texts}, with optional fields in `optional`."""

    def __init__(self, method, token, body=None, optional=()):
        self.method = method
        self.token = token
        self.body = body
        self.optional = set(optional)


CALLS = {
    "fastlogin": Call("GET", False),
    "login": Call("POST", False, {"email": TEXT, "password": TEXT}),
    "sendVerifyEmail": Call("POST", False, {"email": TEXT, "verifyType": ("register", "findpass")}),
    "findpass": Call("POST", False, {"email": TEXT, "password": TEXT, "verifyCode": TEXT}),
    "bindRegister": Call("POST", True, {"email": TEXT, "password": TEXT, "verifyCode": TEXT}),
    "getUserInfo": Call("GET", True),
    "account/delete": Call("POST", True, {"password": TEXT}, optional=("password",)),
    "device/current": Call("POST", True),
    "device/list": Call("GET", True),
    "device/remove": Call("POST", True, {"deviceId": TEXT}),
    "subscribe/clash": Call("GET", True),
    "quota": Call("GET", True),
    "appversion": Call("POST", False, {"version": TEXT, "versionNum": DIGITS,
                                       "platform": ("windows", "linux"), "packageName": TEXT,
                                       "udid": TEXT}),
}


class Answer:
    def __init__(self, status, body, headers=None):
        self.status = status
        self.body = body  # bytes
        # Header names are case-insensitive: one entry per lower-case name.
        self.headers = {k.lower(): v for k, v in (headers or {}).items()}


def json_answer(status, value, headers=None):
    answer = Answer(status, json.dumps(value, ensure_ascii=False).encode(),
                    {"content-type": JSON_TYPE})
    answer.headers.update({k.lower(): v for k, v in (headers or {}).items()})
    return answer


class Refused(Exception):
    """A request of the wrong shape."""

    def __init__(self, status, msg):
        super().__init__(msg)
        self.status = status


def _refusal(status, msg):
    return json_answer(status, {"code": status, "msg": msg, "data": None})


def _sealed(world, keys, opened, answer, undecryptable=None):
    """Encrypts an answer's body under the request key when the service is set to; a failure
    rule may make it a body that does not decrypt ("padding") or is not base64 ("base64")."""
    with world.lock:
        encrypt = world.settings["encrypt_responses"]
    if undecryptable:
        answer.body = (b"this is not base64!\n" if undecryptable == "base64"
                       else envelope.undecryptable_body(opened.key, keys.body_iv) + b"\n")
    elif encrypt:
        answer.body = envelope.encrypt_body(answer.body, opened.key, keys.body_iv) + b"\n"
    else:
        return answer
    answer.headers["content-type"] = "text/plain; charset=utf-8"
    answer.headers["x-server-sign"] = "1"
    return answer


def _subscription(world, caller, official_text):
    with world.lock:
        user = accounts.session_user(world.accounts, caller)
        if user is None:
            return json_answer(200, accounts.expired())
        figures = quota.effective(world.settings, user["id"])
    headers = {"content-type": "text/yaml; charset=utf-8",
               "content-disposition": "attachment; filename=tervane.yaml"}
    headers.update(quota.subscription_headers(figures))
    return Answer(200, official_text.encode(), headers)


def _quota(world, caller):
    with world.lock:
        user = accounts.session_user(world.accounts, caller)
        if user is None:
            return accounts.expired()
        return accounts.ok(quota.quota_data(quota.effective(world.settings, user["id"])))


def _appversion(world):
    with world.lock:
        update = world.settings["update"]
    return accounts.ok(update)


def handle(world, keys, official_text, method, subpath, query, headers, body, entry,
           undecryptable=None):
    """One API call; subpath is the path after "/jiasu/", query the query text. Notes what it
    saw in the request log entry."""
    world.note(entry, api=subpath)
    with world.lock:
        skew = world.settings["clock_skew"]
    try:
        opened = envelope.open_request(headers, body, keys, max_skew=skew)
    except envelope.EnvelopeError as e:
        world.note(entry, error=str(e), status=400)
        return json_answer(400, {"code": 400, "msg": f"envelope rejected: {e}", "data": None})

    agent = headers.get("x-user-agent") or ""
    # The computer name is not escaped and may hold ")": read it from the whole identity.
    identity = IDENTITY.fullmatch(agent)
    caller = accounts.Caller(opened.device_id, identity.group(2) if identity else "",
                             identity.group(3) if identity else "", headers.get("token"))
    request_text = opened.body.decode("utf-8", "replace")
    world.note(entry, deviceId=opened.device_id, identity=agent, token=caller.token,
               contentType=headers.get("content-type"), body=request_text)

    try:
        answer = _answer(world, official_text, method, subpath, query, headers, caller,
                         opened.body)
    except Refused as e:
        world.note(entry, error=str(e))
        answer = _refusal(e.status, str(e))
    world.note(entry, status=answer.status)
    if answer.headers.get("content-type", "").lower().startswith("application/json"):
        try:
            world.note(entry, answer=json.loads(answer.body))
        except ValueError:
            world.note(entry, answerText=answer.body.decode("utf-8", "replace"))
    return _sealed(world, keys, opened, answer, undecryptable)


def _check_shape(call, method, subpath, query, headers, body):
    """Raises Refused when the request lacks what the call needs; returns the body map."""
    if not IDENTITY.fullmatch(headers.get("x-user-agent") or ""):
        raise Refused(400, "x-user-agent is missing or not an identity text")
    if method != call.method:
        raise Refused(405, f"{subpath} takes {call.method}")
    if subpath == "subscribe/clash":
        protocol = urllib.parse.parse_qs(query, keep_blank_values=True).get("protocol")
        if protocol != ["reality"]:
            raise Refused(400, "subscription needs protocol=reality")
    if call.token and not headers.get("token"):
        raise Refused(400, "missing token header")
    if call.body is None:
        if body:
            raise Refused(400, f"{subpath} takes no body")
        return {}
    if not body:
        raise Refused(400, f"{subpath} needs a body")
    media = (headers.get("content-type") or "").split(";")[0].strip().lower()
    if media != "text/plain":
        raise Refused(400, "an enveloped body is sent as text/plain")
    try:
        value = json.loads(body.decode("utf-8"))
    except ValueError:
        raise Refused(400, "body is not JSON")
    if not isinstance(value, dict):
        raise Refused(400, "body is not a JSON object")
    for field, kind in call.body.items():
        if field not in value:
            if field in call.optional:
                continue
            raise Refused(400, f"body lacks {field}")
        item = value[field]
        if isinstance(kind, tuple):
            if item not in kind:
                raise Refused(400, f"{field} must be one of {', '.join(kind)}")
        elif not isinstance(item, str):
            raise Refused(400, f"{field} must be a text")
        elif kind == DIGITS and not re.fullmatch(r"[0-9]+", item):
            raise Refused(400, f"{field} must be a decimal text")
    return value


def _answer(world, official_text, method, subpath, query, headers, caller, body):
    call = CALLS.get(subpath)
    if call is not None:
        fields = _check_shape(call, method, subpath, query, headers, body)
    with world.lock:
        override = world.settings["overrides"].get(subpath)
    if override is not None:
        if "json" in override:
            return json_answer(override.get("status", 200), override["json"],
                               override.get("headers"))
        return Answer(override.get("status", 200), override.get("body", "").encode(),
                      override.get("headers"))
    if call is None:
        raise Refused(404, "接口不存在")

    operation = accounts.OPERATIONS.get((method, subpath))
    if operation is not None:
        with world.lock:
            result = operation(world.accounts, caller, fields)
            world.save()
        return json_answer(200, result)
    if subpath == "subscribe/clash":
        return _subscription(world, caller, official_text)
    if subpath == "quota":
        return json_answer(200, _quota(world, caller))
    return json_answer(200, _appversion(world))
