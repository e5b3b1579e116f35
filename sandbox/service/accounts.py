"""Accounts, tokens, devices and verification codes of the service.

Every operation takes the service's state dictionary (JSON-shaped, so it can be persisted) and the
caller's request, and returns the answer map {"code", "data"[, "msg"]}. Code 0 is success, 7 an
expired login (with "data": {"reload": true}) or a wrong password, 1 any other refusal.
"""

import datetime
import re
import secrets

EMAIL = re.compile(r"^[^\s@]+@[^\s@]+\.[^\s@]+$")


def empty_state():
    return {"next_user_id": 10001, "users": {}, "device_accounts": {}, "tokens": {},
            "codes": {}}


def ok(data=None):
    return {"code": 0, "msg": "ok", "data": data}


def refuse(msg, code=1):
    return {"code": code, "msg": msg, "data": None}


def expired():
    return {"code": 7, "msg": "登录已失效，请重新登录", "data": {"reload": True}}


def _now_text():
    return datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")


class Caller:
    """Who is calling: from the identity header and the "token" header."""

    def __init__(self, device_id, device_name, device_type, token):
        self.device_id = device_id
        self.device_name = device_name
        self.device_type = device_type
        self.token = token


def _user_view(user):
    return {"id": user["id"], "email": user["email"] or "", "nickname": user["email"] or
            f"设备用户 {user['id']}"}


def _issue_token(state, user, caller):
    token = secrets.token_hex(24)
    state["tokens"][token] = {"user": user["id"], "device": caller.device_id, "expired": False}
    _touch_device(user, caller)
    return token


def _touch_device(user, caller):
    if not caller.device_id:
        return
    now = _now_text()
    device = user["devices"].setdefault(caller.device_id, {"deviceId": caller.device_id,
                                                           "firstLogin": now})
    device["deviceName"] = caller.device_name
    device["deviceType"] = caller.device_type
    device["lastLogin"] = now


def _new_user(state, email=None, password=None):
    uid = state["next_user_id"]
    state["next_user_id"] = uid + 1
    user = {"id": uid, "email": email, "password": password, "devices": {}}
    state["users"][str(uid)] = user
    return user


def _user_by_email(state, email):
    for user in state["users"].values():
        if user["email"] and user["email"].lower() == email.lower():
            return user
    return None


def session_user(state, caller):
    """The user behind the caller's token, or None when the token is unknown or expired."""
    entry = state["tokens"].get(caller.token or "")
    if not entry or entry["expired"]:
        return None
    return state["users"].get(str(entry["user"]))


def _take_code(state, email, kind, code):
    entry = state["codes"].get(email.lower())
    if not entry or entry["verifyType"] != kind or entry["code"] != str(code).strip():
        return False
    del state["codes"][email.lower()]
    return True


def create_user(state, email, password):
    """Admin: an e-mail account made directly."""
    if _user_by_email(state, email):
        raise ValueError("e-mail already registered")
    return _new_user(state, email, password)["id"]


def expire_tokens(state, user_id=None):
    count = 0
    for entry in state["tokens"].values():
        if user_id is None or entry["user"] == int(user_id):
            entry["expired"] = True
            count += 1
    return count


def fastlogin(state, caller, body):
    if not caller.device_id:
        return refuse("缺少设备标识")
    uid = state["device_accounts"].get(caller.device_id)
    user = state["users"].get(str(uid)) if uid is not None else None
    if user is None:
        user = _new_user(state)
        state["device_accounts"][caller.device_id] = user["id"]
    token = _issue_token(state, user, caller)
    return ok({"token": token, "user": _user_view(user)})


def login(state, caller, body):
    email = str(body.get("email", "")).strip()
    password = str(body.get("password", ""))
    user = _user_by_email(state, email) if email else None
    if user is None or user["password"] != password:
        return refuse("邮箱或密码错误", code=7)
    token = _issue_token(state, user, caller)
    return ok({"token": token, "userInfo": dict(_user_view(user), token=token)})


def send_verify_email(state, caller, body):
    email = str(body.get("email", "")).strip()
    kind = body.get("verifyType")
    if not EMAIL.match(email):
        return refuse("邮箱格式不正确")
    if kind not in ("register", "findpass"):
        return refuse("验证类型无效")
    registered = _user_by_email(state, email) is not None
    if kind == "register" and registered:
        return refuse("该邮箱已注册")
    if kind == "findpass" and not registered:
        return refuse("该邮箱尚未注册")
    code = f"{secrets.randbelow(1000000):06d}"
    state["codes"][email.lower()] = {"email": email, "code": code, "verifyType": kind,
                                     "sentAt": _now_text()}
    return ok(None)


def findpass(state, caller, body):
    email = str(body.get("email", "")).strip()
    password = str(body.get("password", ""))
    user = _user_by_email(state, email)
    if user is None:
        return refuse("该邮箱尚未注册")
    if not password:
        return refuse("请输入密码")
    if not _take_code(state, email, "findpass", body.get("verifyCode", "")):
        return refuse("验证码错误或已过期")
    user["password"] = password
    return ok(None)


def bind_register(state, caller, body):
    user = session_user(state, caller)
    if user is None:
        return expired()
    email = str(body.get("email", "")).strip()
    password = str(body.get("password", ""))
    if user["email"]:
        return refuse("当前账号已绑定邮箱")
    if not EMAIL.match(email) or not password:
        return refuse("邮箱或密码格式不正确")
    if _user_by_email(state, email):
        return refuse("该邮箱已注册")
    if not _take_code(state, email, "register", body.get("verifyCode", "")):
        return refuse("验证码错误或已过期")
    user["email"] = email
    user["password"] = password
    token = _issue_token(state, user, caller)
    return ok({"token": token, "user": _user_view(user)})


def get_user_info(state, caller, body):
    user = session_user(state, caller)
    if user is None:
        return expired()
    return ok({"userInfo": _user_view(user)})


def delete_account(state, caller, body):
    user = session_user(state, caller)
    if user is None:
        return expired()
    if user["email"] and body.get("password") != user["password"]:
        return refuse("密码错误")
    uid = user["id"]
    del state["users"][str(uid)]
    state["device_accounts"] = {d: u for d, u in state["device_accounts"].items() if u != uid}
    state["tokens"] = {t: e for t, e in state["tokens"].items() if e["user"] != uid}
    return ok(None)


def device_current(state, caller, body):
    user = session_user(state, caller)
    if user is None:
        return expired()
    _touch_device(user, caller)
    return ok(None)


def device_list(state, caller, body):
    user = session_user(state, caller)
    if user is None:
        return expired()
    devices = sorted(user["devices"].values(), key=lambda d: d["lastLogin"], reverse=True)
    return ok([dict(d) for d in devices])


def device_remove(state, caller, body):
    user = session_user(state, caller)
    if user is None:
        return expired()
    device = str(body.get("deviceId", ""))
    if device not in user["devices"]:
        return refuse("设备不存在")
    del user["devices"][device]
    # Signing a device out: its tokens for this account stop working.
    for entry in state["tokens"].values():
        if entry["user"] == user["id"] and entry["device"] == device:
            entry["expired"] = True
    return ok(None)


OPERATIONS = {
    ("GET", "fastlogin"): fastlogin,
    ("POST", "login"): login,
    ("POST", "sendVerifyEmail"): send_verify_email,
    ("POST", "findpass"): findpass,
    ("POST", "bindRegister"): bind_register,
    ("GET", "getUserInfo"): get_user_info,
    ("POST", "account/delete"): delete_account,
    ("POST", "device/current"): device_current,
    ("GET", "device/list"): device_list,
    ("POST", "device/remove"): device_remove,
}
