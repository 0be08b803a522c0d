"""The event service of the responder: pull-point subscriptions whose
notifications are the device file's messages, each subscription with a
schedule of its own from its creation, a termination time that Renew moves
and after which the subscription is gone, and the switches of a device whose
subscriptions must be renewed soon or whose events come out of order."""

import itertools
import threading
import time

import rigtime
from soapxml import E, SoapFault, leaf, text_of, child, local

TOPIC_DIALECT = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet"
DEFAULT_LIFETIME = 60  # seconds a subscription lives when the client names no time
LONGEST_LIFETIME = 3600  # the longest termination time granted
LONGEST_PULL = 60  # seconds a PullMessages waits at most, whatever its Timeout
QUEUE_LIMIT = 1000  # notifications a subscription keeps unpulled; older ones are dropped
OUT_OF_ORDER_STEP = 10  # seconds every second notification's UtcTime is set back with events_out_of_order


def topic_of(message):
    """(topic, source item, source value, data item) of a device file message."""
    source = ("Source", "vs%d" % message.channel)
    if message.kind in (1, 2):
        return "tns1:Device/Trigger/DigitalInput", ("InputToken", "DI_%d" % message.channel), "LogicalState"
    topic = {4: "tns1:VideoSource/MotionAlarm", 5: "tns1:VideoSource/SignalLoss",
             6: "tns1:VideoSource/GlobalSceneChange/ImagingService"}.get(message.kind, "tns1:Rig/Unknown")
    return topic, source, "State"


def matches(expressions, topic):
    """A topic against the client's filter: "A/B" exactly, "A//." A and
    below; prefixes are not compared."""
    if not expressions:
        return True
    plain = lambda text: "/".join(part.split(":", 1)[-1] for part in text.split("/"))  # noqa: E731
    wanted = plain(topic)
    for expression in expressions:
        if expression.endswith("//."):
            root = plain(expression[:-3])
            if wanted == root or wanted.startswith(root + "/"):
                return True
        elif plain(expression) == wanted:
            return True
    return False


def notification(element, topic, source, data, utc):
    """A notification message (wsnt:NotificationMessageHolderType) named
    element: its topic, then a tt:Message of UtcTime utc (UTC seconds) with
    the (name, value) items of its source and data."""
    items = lambda pairs: [E("tt:SimpleItem", attrs={"Name": n, "Value": v}) for n, v in pairs]  # noqa: E731
    return E(element,
             E("wsnt:Topic", text=topic, qtext=True, attrs={"Dialect": TOPIC_DIALECT}),
             E("wsnt:Message", E("tt:Message", E("tt:Source", *items(source)), E("tt:Data", *items(data)),
                                 attrs={"UtcTime": rigtime.utc_text(utc), "PropertyOperation": "Changed"})))


class Subscription:
    def __init__(self, number, messages, created, termination, expressions):
        self.number = number
        self.created = created  # our clock (time.time()), as every time kept here
        self.termination = termination
        self.expressions = expressions
        self.schedule = [[m, 0] for m in messages if matches(expressions, topic_of(m)[0])]  # [message, sent]
        self.queue = []  # (due, message), oldest first
        self.sent = 0
        self.renewals = 0
        self.pulls = 0

    def collect(self, now):
        """Moves the messages that have fallen due to the queue."""
        due = []
        for entry in self.schedule:
            message, sent = entry
            if message.every is not None and now >= self.created + message.after:
                fallen = int((now - self.created - message.after) // message.every) + 1
                sent = max(sent, fallen - QUEUE_LIMIT)  # what the queue could not keep anyway
            while message.every is not None or sent == 0:
                at = self.created + message.after + sent * (message.every or 0)
                if at > now:
                    break
                due.append((at, message))
                sent += 1
            entry[1] = sent
        self.queue.extend(sorted(due, key=lambda d: d[0]))
        del self.queue[:-QUEUE_LIMIT]

    def next_due(self):
        times = [self.created + m.after + sent * (m.every or 0) for m, sent in self.schedule
                 if m.every is not None or sent == 0]
        return min(times) if times else None

    def as_dict(self, skew):
        return {"id": self.number, "created": rigtime.utc_text(self.created + skew),
                "termination": rigtime.utc_text(self.termination + skew), "renewals": self.renewals,
                "pulls": self.pulls, "sent": self.sent, "queued": len(self.queue)}


class EventService:
    """CreatePullPointSubscription, PullMessages, Renew, Unsubscribe,
    SetSynchronizationPoint, GetEventProperties, GetServiceCapabilities."""

    def __init__(self, device, quirks, xaddr):
        self.device = device
        self.quirks = quirks
        self.xaddr = xaddr
        self.lock = threading.Condition()  # guards the subscriptions; wakes pulls at Unsubscribe
        self.subscriptions = {}
        self.numbers = itertools.count(1)
        self.operations = {
            ("tev", "CreatePullPointSubscription"): self.create,
            ("tev", "GetEventProperties"): self.get_event_properties,
            ("tev", "GetServiceCapabilities"): self.get_service_capabilities,
        }
        # Operations of a subscription: they also take the request's path.
        self.subscription_operations = {
            ("tev", "PullMessages"): self.pull,
            ("tev", "SetSynchronizationPoint"): self.set_synchronization_point,
            ("wsnt", "Renew"): self.renew,
            ("wsnt", "Unsubscribe"): self.unsubscribe,
        }

    # -- helpers -----------------------------------------------------------

    def skew(self):
        return self.quirks.clock_skew

    def _lifetime(self, text, now):
        """The termination time granted for a requested one (our clock)."""
        if text:
            asked = rigtime.time_or_duration(text, now + self.skew())
            if asked is None:
                raise SoapFault("env:Sender", ["ter:InvalidArgVal"], "%r is neither a time nor a duration" % text)
            seconds = asked - self.skew() - now
            if seconds <= 0:
                raise SoapFault("env:Sender", ["ter:InvalidArgVal"], "the termination time is in the past")
        else:
            seconds = DEFAULT_LIFETIME
        seconds = min(seconds, LONGEST_LIFETIME)
        if self.quirks.subscription_lifetime > 0:
            seconds = min(seconds, self.quirks.subscription_lifetime)
        return now + seconds

    def _expire(self, now):
        """Drops the subscriptions whose termination time has passed (lock
        held); wakes the pulls only when one went (they call this too)."""
        expired = [n for n, s in self.subscriptions.items() if s.termination < now]
        for number in expired:
            del self.subscriptions[number]
        if expired:
            self.lock.notify_all()

    def _subscription(self, path, now):
        """The subscription of a request's path (lock held), else a fault."""
        number = path.rsplit("/", 1)[-1] if path.startswith("/onvif/subscription/") else ""
        self._expire(now)
        if not number.isdigit() or int(number) not in self.subscriptions:
            raise SoapFault("env:Sender", ["ter:InvalidArgVal", "ter:ResourceUnknown"],
                            "no subscription at %s (never made, ended or expired)" % path)
        return self.subscriptions[int(number)]

    def _times(self, answer_prefix, subscription, now):
        return (leaf("%s:CurrentTime" % answer_prefix, rigtime.utc_text(now + self.skew())),
                leaf("%s:TerminationTime" % answer_prefix, rigtime.utc_text(subscription.termination + self.skew())))

    def state(self, _query=None):
        with self.lock:
            self._expire(time.time())
            return [s.as_dict(self.skew()) for s in self.subscriptions.values()]

    # -- operations ----------------------------------------------------------

    def create(self, request):
        now = time.time()
        expressions = []
        filter_element = child(request, "Filter")
        for element in (filter_element if filter_element is not None else []):
            if local(element.tag) == "TopicExpression" and element.text:
                expressions += [e.strip() for e in element.text.split("|") if e.strip()]
        termination = self._lifetime(text_of(request, "InitialTerminationTime"), now)
        with self.lock:
            self._expire(now)
            number = next(self.numbers)
            subscription = Subscription(number, self.device.messages, now, termination, expressions)
            self.subscriptions[number] = subscription
        return E("tev:CreatePullPointSubscriptionResponse",
                 E("tev:SubscriptionReference", leaf("wsa5:Address", self.xaddr("/onvif/subscription/%d" % number))),
                 *self._times("wsnt", subscription, now))

    def pull(self, request, path):
        timeout = rigtime.parse_duration(text_of(request, "Timeout") or "PT0S")
        limit_text = text_of(request, "MessageLimit") or "100"
        if timeout is None or timeout < 0 or not limit_text.isdigit() or int(limit_text) < 1:
            raise SoapFault("env:Sender", ["ter:InvalidArgVal"], "PullMessages needs a Timeout and a MessageLimit of 1 or more")
        limit = int(limit_text)
        deadline = time.time() + min(timeout, LONGEST_PULL)
        with self.lock:
            while True:
                now = time.time()
                subscription = self._subscription(path, now)
                subscription.collect(now)
                if subscription.queue or now >= deadline or self.quirks.down:
                    break
                upcoming = subscription.next_due()
                wake = min(deadline, upcoming if upcoming is not None else deadline)
                self.lock.wait(max(0.01, min(wake - now, 0.25)))  # a slice: a "down" switch is seen soon
            taken, subscription.queue = subscription.queue[:limit], subscription.queue[limit:]
            first = subscription.sent
            subscription.sent += len(taken)
            subscription.pulls += 1
            answer = E("tev:PullMessagesResponse", *self._times("tev", subscription, now))
        notifications = [self._notification(message, due, first + n) for n, (due, message) in enumerate(taken)]
        if self.quirks.events_out_of_order:
            notifications.reverse()
        return answer.add(*notifications)

    def _notification(self, message, due, place):
        topic, source, data_name = topic_of(message)
        utc = due + self.skew()
        if self.quirks.events_out_of_order and place % 2 == 1:
            utc -= OUT_OF_ORDER_STEP
        data = [(data_name, "true" if message.status else "false")]
        if topic == "tns1:Rig/Unknown":
            data.append(("Kind", str(message.kind)))
        return notification("wsnt:NotificationMessage", topic, [source], data, utc)

    def renew(self, request, path):
        now = time.time()
        with self.lock:
            subscription = self._subscription(path, now)
            subscription.termination = self._lifetime(text_of(request, "TerminationTime"), now)
            subscription.renewals += 1
            times = self._times("wsnt", subscription, now)
        return E("wsnt:RenewResponse", times[1], times[0])

    def unsubscribe(self, request, path):
        with self.lock:
            subscription = self._subscription(path, time.time())
            del self.subscriptions[subscription.number]
            self.lock.notify_all()
        return E("wsnt:UnsubscribeResponse")

    def set_synchronization_point(self, request, path):
        with self.lock:
            self._subscription(path, time.time())
        return E("tev:SetSynchronizationPointResponse")

    def get_service_capabilities(self, request):
        return E("tev:GetServiceCapabilitiesResponse", E("tev:Capabilities", attrs={
            "WSSubscriptionPolicySupport": "false", "WSPullPointSupport": "true",
            "WSPausableSubscriptionManagerInterfaceSupport": "false", "MaxNotificationProducers": "0",
            "MaxPullPoints": "16", "PersistentNotificationStorage": "false"}))

    def get_event_properties(self, request):
        def described(name, source, data):
            return E(name, E("tt:MessageDescription",
                             E("tt:Source", E("tt:SimpleItemDescription",
                                              attrs={"Name": source, "Type": "tt:ReferenceToken"})),
                             E("tt:Data", E("tt:SimpleItemDescription", attrs={"Name": data, "Type": "xs:boolean"})),
                             attrs={"IsProperty": "true"}), attrs={"wstop:topic": "true"})

        topics = E("wstop:TopicSet",
                   E("tns1:Device", E("Trigger", described("DigitalInput", "InputToken", "LogicalState"))),
                   E("tns1:VideoSource", described("MotionAlarm", "Source", "State"),
                     described("SignalLoss", "Source", "State"),
                     E("GlobalSceneChange", described("ImagingService", "Source", "State"))))
        return E("tev:GetEventPropertiesResponse",
                 leaf("tev:TopicNamespaceLocation", "http://www.onvif.org/onvif/ver10/topics/topicns.xml"),
                 leaf("wsnt:FixedTopicSet", True), topics,
                 leaf("wsnt:TopicExpressionDialect", TOPIC_DIALECT),
                 leaf("wsnt:TopicExpressionDialect", "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete"),
                 leaf("tev:MessageContentFilterDialect", "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter"),
                 leaf("tev:MessageContentSchemaLocation", "http://www.onvif.org/onvif/ver10/schema/onvif.xsd"))
