// Answers of an event subscription as a device sends them (PullMessages,
// CreatePullPointSubscription, Renew): the notifications read and mapped
// to NetAlarmInfo records, the subscription's reference parameters written
// back as headers.
#include "EventMessages.h"
#include "Soap.h"
#include "Url.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Broken(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const standard::SoapAnswer answer = standard::ReadSoapAnswer(text);
    if (!answer.Ok()) return 0;
    const standard::SubscriptionAnswer read = standard::ReadSubscriptionAnswer(*answer.body);
    if (read.notifications.size() > standard::kMaxNotificationsPerAnswer) Broken("too many notifications kept");
    (void)standard::ParseUrl(read.address);
    // The reference parameters as they go back in the headers.
    if (read.reference.size() > standard::kMaxReferenceElements) Broken("too many reference parameters kept");
    QByteArray headers;
    QXmlStreamWriter writer(&headers);
    standard::WriteAddressing(writer, "action", read.address, read.reference);
    const standard::EventSources sources{{"vs0", "vs1"}, {"DI_0", "DI_1"}};
    for (const standard::EventNotification& notification : read.notifications) {
        if (notification.topic.size() > standard::kMaxEventText) Broken("a topic longer than its bound");
        const standard::MappedEvent mapped = standard::MapNotification(notification, sources);
        if (!mapped.record) {
            if (mapped.dropped.empty()) Broken("a notification dropped without a reason");
            continue;
        }
        const NetAlarmInfo& record = *mapped.record;
        if (record.channel < 0 || record.channel > 31) Broken("a channel outside 0..31");
        if (record.kind != 1 && record.kind != 4 && record.kind != 5 && record.kind != 6) Broken("an unknown kind");
        if (record.status > 1) Broken("a status other than 0 or 1");
    }
    return 0;
}
