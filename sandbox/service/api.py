"""The "/jiasu/" API: envelope, account calls, official subscription, quota and update check."""

import json
import time

import accounts
import envelope
import quota

JSON_TYPE = "application/json; charset=utf-8"


class Answer:
    def __init__(self, status, body, headers=None):
        self.status = status
        self.body = body  # bytes
        self.headers = dict(headers or {})


def json_answer(status, value, headers=None):
    return Answer(status, json.dumps(value, ensure_ascii=False).encode(),
                  dict({"content-type": JSON_TYPE}, **(headers or {})))


def _sealed(world, keys, opened, answer):
    """Encrypts an answer's body under the request key when the service is set to."""
    with world.lock:
        encrypt = world.settings["encrypt_responses"]
    if not encrypt:
        return answer
    answer.body = envelope.encrypt_body(answer.body, opened.key, keys.body_iv) + b"\n"
    answer.headers["content-type"] = "text/plain; charset=utf-8"
    answer.headers["x-server-sign"] = "1"
    return answer


def _subscription(world, keys, caller, official_text):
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


def _appversion(world, body):
    with world.lock:
        update = world.settings["update"]
    return accounts.ok(update)


def handle(world, keys, official_text, method, subpath, headers, body, host):
    """One API call; subpath is the path after "/jiasu/" without the query."""
    try:
        opened = envelope.open_request(headers, body, keys)
    except envelope.EnvelopeError as e:
        world.log_request({"at": time.time(), "host": host, "method": method, "path": subpath,
                           "error": str(e)})
        return json_answer(400, {"code": 400, "msg": f"envelope rejected: {e}", "data": None})

    agent = headers.get("x-user-agent") or ""
    caller = accounts.Caller(opened.device_id, envelope.identity_field(agent, "DEVICE_NAME"),
                             envelope.identity_field(agent, "DEVICE_TYPE"), headers.get("token"))
    request_text = opened.body.decode("utf-8", "replace")
    log = {"at": time.time(), "host": host, "method": method, "path": subpath,
           "deviceId": opened.device_id, "identity": agent, "token": caller.token,
           "contentType": headers.get("content-type"), "body": request_text}

    answer = _answer(world, keys, official_text, method, subpath, caller, request_text)
    log["status"] = answer.status
    if answer.headers.get("content-type", "").startswith("application/json"):
        log["answer"] = json.loads(answer.body)
    world.log_request(log)
    return _sealed(world, keys, opened, answer)


def _answer(world, keys, official_text, method, subpath, caller, request_text):
    with world.lock:
        override = world.settings["overrides"].get(subpath)
    if override is not None:
        if "json" in override:
            return json_answer(override.get("status", 200), override["json"],
                               override.get("headers"))
        return Answer(override.get("status", 200), override.get("body", "").encode(),
                      override.get("headers"))

    try:
        body = json.loads(request_text) if request_text else {}
    except ValueError:
        body = None
    if not isinstance(body, dict):
        return json_answer(200, accounts.refuse("请求格式错误"))

    operation = accounts.OPERATIONS.get((method, subpath))
    if operation is not None:
        with world.lock:
            result = operation(world.accounts, caller, body)
            world.save()
        return json_answer(200, result)
    if (method, subpath) == ("GET", "subscribe/clash"):
        return _subscription(world, keys, caller, official_text)
    if (method, subpath) == ("GET", "quota"):
        return json_answer(200, _quota(world, caller))
    if (method, subpath) == ("POST", "appversion"):
        return json_answer(200, _appversion(world, body))
    known = {p for _, p in accounts.OPERATIONS} | {"subscribe/clash", "quota", "appversion"}
    if subpath in known:
        return json_answer(405, {"code": 405, "msg": "方法不允许", "data": None})
    return json_answer(404, {"code": 404, "msg": "接口不存在", "data": None})
