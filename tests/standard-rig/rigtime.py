"""Times on the wire of the ONVIF answers: xs:dateTime in UTC and
xs:duration, as the event and search services read and write them."""

import datetime
import re

DURATION = re.compile(r"^(-)?P(?:(\d+)Y)?(?:(\d+)M)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d*)?)S)?)?$")


def utc_text(seconds):
    """xs:dateTime of UTC seconds, with milliseconds when they are not 0."""
    moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    if moment.microsecond // 1000:
        return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_datetime(text):
    """UTC seconds of an xs:dateTime (without a zone: UTC), or None."""
    if not text:
        return None
    text = text.strip()
    if text.endswith("Z") or text.endswith("z"):
        text = text[:-1] + "+00:00"
    match = re.match(r"^(.*T\d\d:\d\d:\d\d)(\.\d+)?(.*)$", text)
    if match is None:
        return None
    fraction = float(match.group(2)) if match.group(2) else 0.0
    try:
        moment = datetime.datetime.fromisoformat(match.group(1) + match.group(3))
    except ValueError:
        return None
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return moment.timestamp() + fraction


def parse_duration(text):
    """Seconds of an xs:duration (years of 365 days, months of 30), or None."""
    match = DURATION.match((text or "").strip())
    if match is None or (text or "").strip() in ("P", "PT") or (text or "").strip().endswith("T"):
        return None
    sign, years, months, days, hours, minutes, seconds = match.groups()
    total = (int(years or 0) * 365 + int(months or 0) * 30 + int(days or 0)) * 86400 + \
        int(hours or 0) * 3600 + int(minutes or 0) * 60 + float(seconds or 0)
    return -total if sign else total


def duration_text(seconds):
    return "PT%gS" % seconds


def time_or_duration(text, now):
    """An absolute time, or now plus a duration (what WS-BaseNotification's
    termination times may be), as seconds; None when it is neither."""
    duration = parse_duration(text)
    if duration is not None:
        return now + duration
    return parse_datetime(text)
