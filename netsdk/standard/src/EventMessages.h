// The answers of an ONVIF pull-point subscription (CreatePullPointSubscription,
// PullMessages, Renew) and the mapping of their notifications to the
// network library's NetAlarmInfo records. Bounded: at most
// kMaxNotificationsPerAnswer notifications are read from one answer, texts
// are cut at kMaxEventText bytes; the XML itself is bounded by XmlTree.
#pragma once

#include "XmlTree.h"
#include "XsDateTime.h"

#include <NetSDK.h>

#include <QXmlStreamWriter>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standard {

constexpr size_t kMaxNotificationsPerAnswer = 1024;
constexpr size_t kMaxEventText = 256;
constexpr size_t kMaxReferenceElements = 64;  // of a subscription's reference parameters, all told

namespace ns {
constexpr const char* kNotification = "http://docs.oasis-open.org/wsn/b-2";
constexpr const char* kAddressing = "http://www.w3.org/2005/08/addressing";
}

using EventItems = std::vector<std::pair<std::string, std::string>>;  // SimpleItem Name, Value

struct EventNotification {
    std::string topic;      // the topic expression as sent ("tns1:VideoSource/MotionAlarm")
    std::string operation;  // PropertyOperation: Initialized, Changed, Deleted, or empty
    std::optional<int64_t> utcMs;
    EventItems source;
    EventItems data;
};

// What a subscription answer says; the times are the device's clock.
using ReferenceParameters = std::vector<std::shared_ptr<const XmlElement>>;

struct SubscriptionAnswer {
    std::string address;  // SubscriptionReference/Address (create only)
    // SubscriptionReference/ReferenceParameters (create only), sent back as
    // headers of every request to the subscription; empty when there are
    // more than kMaxReferenceElements elements (`referenceTooLarge`).
    ReferenceParameters reference;
    bool referenceTooLarge = false;
    std::optional<int64_t> currentMs;
    std::optional<int64_t> terminationMs;
    std::vector<EventNotification> notifications;
    size_t leftOut = 0;  // notifications past kMaxNotificationsPerAnswer
};

// Reads a CreatePullPointSubscriptionResponse, PullMessagesResponse or
// RenewResponse element (the SOAP body's first child).
SubscriptionAnswer ReadSubscriptionAnswer(const XmlElement& answer);

// Writes WS-Addressing headers of a request to a subscription: its Action,
// To (when `to` is not empty) and the reference parameters.
void WriteAddressing(QXmlStreamWriter& writer, const std::string& action, const std::string& to,
                     const ReferenceParameters& reference);

// xs:duration of a request ("PT5S", "PT1.500S").
std::string XsDuration(int64_t milliseconds);

// The tokens by which notifications name a channel: the login's video
// sources and digital inputs, in their order (the channel is the place).
struct EventSources {
    std::vector<std::string> videoSources;
    std::vector<std::string> inputs;
};

struct MappedEvent {
    std::optional<NetAlarmInfo> record;
    std::string dropped;  // why not, for the trace
};

// The record of a notification (topic table in docs/standard-devices.md),
// or why it is dropped: an unknown topic, a token naming no channel, no
// state in its data, a deleted property.
MappedEvent MapNotification(const EventNotification& notification, const EventSources& sources);

}  // namespace standard
