/*
 * Turns the XML of a pull-point answer into plain structs and those into NetAlarmInfo records, and
 * writes the pieces of a request that go the other way. ReadSubscriptionAnswer copies what it
 * needs out of the tree, so its result outlives the XML; the reference parameters cloned there are
 * what WriteAddressing later sends back. Its notifications then go one by one to MapNotification,
 * which needs the login's token lists to find a channel. No state is kept between calls, and a
 * notification that cannot be used is counted or explained in the result.
 */
#include "EventMessages.h"

#include <QString>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace standard {

namespace {

constexpr int32_t kMaxChannel = 31;  // NetAlarmInfo channels 0..31

// The notification topics the library knows, by their path after the
// prefix: the kind of NetAlarmInfo, the source item naming the channel and
// the data item holding the state.
struct KnownTopic {
    const char* path;
    int32_t kind;
    const char* sourceItem;
    const char* dataItem;
    bool input;  // the source names a digital input, else a video source
};

// Paths are compared whole, so a topic one level deeper or shorter than an entry is unknown. Keep
// the paths distinct: the search in MapNotification does not stop at a match, and the last one
// would win.
constexpr KnownTopic kTopics[] = {
    {"Device/Trigger/DigitalInput", 1, "InputToken", "LogicalState", true},
    {"VideoSource/MotionAlarm", 4, "Source", "State", false},
    {"VideoSource/SignalLoss", 5, "Source", "State", false},
    {"VideoSource/GlobalSceneChange/ImagingService", 6, "Source", "State", false},
};

std::string Cut(const std::string& text) { return text.size() > kMaxEventText ? text.substr(0, kMaxEventText) : text; }

// "tns1:VideoSource/MotionAlarm" → "VideoSource/MotionAlarm": the prefix
// is the device's choice, as every other prefix.
std::string TopicPath(const std::string& topic) {
    // A colon is the end of a prefix only before the first slash: "VideoSource/a:b" is returned
    // whole, as is a topic without a colon.
    const size_t colon = topic.find(':');
    const size_t slash = topic.find('/');
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon)) return topic;
    return topic.substr(colon + 1);
}

EventItems ReadItems(const XmlElement* at) {
    EventItems items;
    if (at == nullptr) return items;
    for (const XmlElement* item : at->Children("SimpleItem")) {
        const auto name = item->Attribute("Name");
        const auto value = item->Attribute("Value");
        // An item lacking either attribute is skipped. Order and duplicates are kept, and Item
        // then finds the first of a name.
        if (name && value) items.emplace_back(Cut(*name), Cut(*value));
    }
    return items;
}

// The result points into `items`, so it holds only while that list lives unchanged; null when no
// item has the name.
const std::string* Item(const EventItems& items, const char* name) {
    for (const auto& item : items)
        if (item.first == name) return &item.second;
    return nullptr;
}

std::optional<uint8_t> State(const std::string& value) {
    std::string lower;
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char may have.
    for (char c : value) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "true" || lower == "1") return 1;
    if (lower == "false" || lower == "0") return 0;
    // Other text, the empty one included, is no state at all, so an unreadable value is not taken
    // for status 0.
    return std::nullopt;
}

// The token's place in the list; else the number it ends with ("DI_3" → 3).
std::optional<int32_t> ChannelOf(const std::string& token, const std::vector<std::string>& known) {
    // The list goes before the number: with "DI_3" as the first known input the channel is 0, not
    // 3.
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i] == token) return static_cast<int32_t>(i);
    size_t digits = token.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(token[digits - 1]))) --digits;
    // No digits at the end, or more than two, name no channel: "Cam100" gives nothing, "Cam07"
    // gives 7. The limit also keeps std::stoi from throwing on a number too large for it.
    if (digits == token.size() || token.size() - digits > 2) return std::nullopt;
    return std::stoi(token.substr(digits));
}

EventNotification ReadNotification(const XmlElement& message) {
    EventNotification notification;
    notification.topic = Cut(message.TextAt("Topic"));
    const XmlElement* inner = message.Path("Message/Message");
    // With the topic alone the notification is still returned; having no source items, it is
    // dropped by MapNotification.
    if (inner == nullptr) return notification;
    notification.operation = Cut(inner->Attribute("PropertyOperation").value_or(""));
    if (const auto time = inner->Attribute("UtcTime")) notification.utcMs = ParseXsDateTime(*time);
    notification.source = ReadItems(inner->Child("Source"));
    notification.data = ReadItems(inner->Child("Data"));
    return notification;
}

// A copy of the element and what is below it, within `budget` elements.
std::shared_ptr<XmlElement> Clone(const XmlElement& from, size_t& budget) {
    // `budget` is shared by the whole recursion and by the caller's further calls, one taken per
    // element. Null means it ran out.
    if (budget == 0) return nullptr;
    --budget;
    auto copy = std::make_shared<XmlElement>();
    copy->name = from.name;
    copy->nameSpace = from.nameSpace;
    copy->text = Cut(from.text);
    copy->attributes = from.attributes;
    for (const auto& child : from.children) {
        auto below = Clone(*child, budget);
        // The failure is passed up to the top, so a parameter is copied whole or not at all.
        if (!below) return nullptr;
        copy->children.push_back(std::make_unique<XmlElement>(std::move(*below)));
    }
    return copy;
}

void WriteElement(QXmlStreamWriter& writer, const XmlElement& element, bool top) {
    writer.writeStartElement(QString::fromStdString(element.nameSpace), QString::fromStdString(element.name));
    if (top) writer.writeAttribute(ns::kAddressing, "IsReferenceParameter", "true");
    // The mark was written above for a top element; copying the device's own as well would repeat
    // it.
    for (const auto& attribute : element.attributes)
        if (attribute.first != "IsReferenceParameter")
            writer.writeAttribute(QString::fromStdString(attribute.first), QString::fromStdString(attribute.second));
    if (!element.text.empty()) writer.writeCharacters(QString::fromStdString(element.text));
    for (const auto& child : element.children) WriteElement(writer, *child, false);
    writer.writeEndElement();
}

}  // namespace

void WriteAddressing(QXmlStreamWriter& writer, const std::string& action, const std::string& to,
                     const ReferenceParameters& reference) {
    writer.writeTextElement(ns::kAddressing, "Action", QString::fromStdString(action));
    if (!to.empty()) writer.writeTextElement(ns::kAddressing, "To", QString::fromStdString(to));
    for (const auto& parameter : reference) WriteElement(writer, *parameter, true);
}

std::string XsDuration(int64_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    char text[48];
    // The fraction is padded to three digits: 1050 ms is "PT1.050S", where an unpadded 50 would
    // read as half a second. A negative length has become "PT0S" by now.
    if (milliseconds % 1000 == 0)
        std::snprintf(text, sizeof text, "PT%lldS", static_cast<long long>(milliseconds / 1000));
    else
        std::snprintf(text, sizeof text, "PT%lld.%03lldS", static_cast<long long>(milliseconds / 1000),
                      static_cast<long long>(milliseconds % 1000));
    return text;
}

SubscriptionAnswer ReadSubscriptionAnswer(const XmlElement& answer) {
    SubscriptionAnswer read;
    read.address = answer.TextAt("SubscriptionReference/Address");
    if (const XmlElement* parameters = answer.Path("SubscriptionReference/ReferenceParameters")) {
        size_t budget = kMaxReferenceElements;
        for (const auto& parameter : parameters->children) {
            auto copy = Clone(*parameter, budget);
            if (!copy) {
                // One budget covers all parameters: after one of 40 elements, a second of 30 runs
                // out. The first is then discarded too, so that no partial set is sent back.
                read.reference.clear();
                read.referenceTooLarge = true;
                break;
            }
            read.reference.push_back(std::move(copy));
        }
    }
    read.currentMs = ParseXsDateTime(answer.TextAt("CurrentTime"));
    read.terminationMs = ParseXsDateTime(answer.TextAt("TerminationTime"));
    for (const XmlElement* message : answer.Children("NotificationMessage")) {
        // The loop goes on past the limit only to count: 1030 messages give 1024 notifications and
        // `leftOut` 6.
        if (read.notifications.size() == kMaxNotificationsPerAnswer) {
            ++read.leftOut;
            continue;
        }
        read.notifications.push_back(ReadNotification(*message));
    }
    return read;
}

// The checks run in a fixed order and the first that fails gives the reason. For example
// "tns1:VideoSource/MotionAlarm" with Source "V1", second of the video sources, and State "true"
// becomes channel 1, kind 4, status 1.
MappedEvent MapNotification(const EventNotification& notification, const EventSources& sources) {
    MappedEvent mapped;
    const std::string path = TopicPath(notification.topic);
    const KnownTopic* topic = nullptr;
    for (const KnownTopic& known : kTopics)
        if (path == known.path) topic = &known;
    if (topic == nullptr) {
        mapped.dropped = "unknown topic";
        return mapped;
    }
    // Only this operation is turned away; Initialized is mapped just as Changed is, so a state
    // told at the start yields a record too.
    if (notification.operation == "Deleted") {
        mapped.dropped = "a deleted property";
        return mapped;
    }
    const std::string* token = Item(notification.source, topic->sourceItem);
    if (token == nullptr) {
        mapped.dropped = std::string("no source item ") + topic->sourceItem;
        return mapped;
    }
    // The range is checked for both ways of finding a channel: a number at the end of a token can
    // reach 99, and a list may have more than 32 entries.
    const auto channel = ChannelOf(*token, topic->input ? sources.inputs : sources.videoSources);
    if (!channel || *channel < 0 || *channel > kMaxChannel) {
        mapped.dropped = "the source names no channel 0 to 31";
        return mapped;
    }
    const std::string* value = Item(notification.data, topic->dataItem);
    const auto state = value != nullptr ? State(*value) : std::nullopt;
    if (!state) {
        mapped.dropped = std::string("no true or false data item ") + topic->dataItem;
        return mapped;
    }
    NetAlarmInfo record{};
    record.channel = *channel;
    record.kind = topic->kind;
    record.status = *state;
    mapped.record = record;
    return mapped;
}

}  // namespace standard
