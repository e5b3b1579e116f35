"""Monthly traffic quota of an account: its figures, and how the subscription answer carries them."""

import datetime

GIB = 1024 ** 3
SERVICE_ZONE = datetime.timezone(datetime.timedelta(hours=8))


def current_period(now=None):
    now = now or datetime.datetime.now(SERVICE_ZONE)
    start = now.replace(day=1, hour=0, minute=0, second=0, microsecond=0)
    end = (start + datetime.timedelta(days=32)).replace(day=1)
    return start, end


def default_quota():
    start, end = current_period()
    return {"enforced": True, "unlimited": False, "limit": 100 * GIB, "upload": 0,
            "download": 0, "reserved": 0, "start": start.isoformat(), "end": end.isoformat()}


def effective(settings, user_id):
    """The global quota settings with the user's own overrides laid over them."""
    quota = dict(settings["quota"])
    quota.update(settings["user_quota"].get(str(user_id), {}))
    return quota


def _epoch(iso_text):
    try:
        return int(datetime.datetime.fromisoformat(iso_text).timestamp())
    except (TypeError, ValueError):
        return None


def subscription_headers(quota):
    """"subscription-userinfo" and, for an enforced quota, the "x-tervane-quota*" headers."""
    info = [f"upload={quota['upload']}", f"download={quota['download']}",
            f"total={quota['limit']}"]
    expire = _epoch(quota.get("end"))
    if expire is not None:
        info.append(f"expire={expire}")
    headers = {"subscription-userinfo": "; ".join(info)}
    if quota.get("enforced"):
        headers["x-tervane-quota"] = "account-month-v1"
        headers["x-tervane-quota-unlimited"] = "true" if quota["unlimited"] else "false"
        headers["x-tervane-quota-reserved"] = str(quota["reserved"])
        if not quota["unlimited"]:
            headers["x-tervane-quota-start"] = quota["start"]
            headers["x-tervane-quota-end"] = quota["end"]
    return headers


def quota_data(quota):
    """The "data" of the quota call."""
    if not quota.get("enforced"):
        return {"enforced": False}
    figures = {k: quota[k] for k in ("limit", "upload", "download", "reserved", "unlimited")}
    figures["start"] = None if quota["unlimited"] else quota["start"]
    figures["end"] = None if quota["unlimited"] else quota["end"]
    return {"enforced": True, "quota": figures}
