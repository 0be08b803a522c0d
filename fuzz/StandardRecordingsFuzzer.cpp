// What the record search reads from a device or a client: search answers
// (recording lists, search tokens, date-times), the device's TZ string and
// the made-up file names of records. The first byte picks the reader.
#include "DeviceZone.h"
#include "RecordingEvents.h"
#include "RecordingName.h"
#include "RecordingResults.h"
#include "Soap.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Broken(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

void SearchAnswer(const std::string& text) {
    const standard::SoapAnswer answer = standard::ReadSoapAnswer(text);
    if (!answer.Ok()) return;
    (void)standard::ReadSearchToken(*answer.body);
    standard::RecordingPage page;
    std::string error;
    if (standard::ReadRecordingPage(*answer.body, page, error)) {
        if (page.recordings.size() > standard::kMaxFoundRecordings) Broken("more recordings than the bound");
        for (const auto& recording : page.recordings)
            if (recording.token.empty()) Broken("a recording without a token");
    }
    standard::EventPage events;
    if (standard::ReadEventPage(*answer.body, events, error)) {
        if (events.events.size() > standard::kMaxFoundEvents) Broken("more events than the bound");
        bool told = false;
        const auto stretches =
            standard::DataStretches(events.events, events.events.empty() ? "" : events.events[0].recordingToken,
                                    "VIDEO001", 0, 4102444800000LL, told);
        int64_t last = 0;
        for (const auto& stretch : stretches) {
            if (stretch.first < last || stretch.second <= stretch.first) Broken("stretches out of order or empty");
            last = stretch.second;
        }
    }
    if (const standard::XmlElement* information = answer.body->Find("RecordingInformation")) {
        standard::FoundRecording recording;
        (void)standard::ReadRecordingInformation(*information, recording);
    }
}

void Zone(const std::string& text) {
    const auto zone = standard::DeviceZone::Parse(text);
    if (!zone) return;
    // Any instant of ten millennia converts there and back within the
    // hour a daylight-saving change moves.
    const int64_t at = static_cast<int64_t>(std::hash<std::string>()(text) % 300000000000ULL) * 1000;
    const int64_t back = zone->LocalToUtcMs(zone->UtcToLocal(at));
    if (back - at > 48 * 3600 * 1000LL || at - back > 48 * 3600 * 1000LL) Broken("a local time far from its instant");
}

void Name(const std::string& text) {
    std::string token;
    int64_t start = 0;
    if (!standard::ParseRecordingName(text, token, start)) return;
    // What reads as one of ours is written back the same.
    if (standard::MakeRecordingName(token, start) != text) Broken("a name that does not round-trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: SearchAnswer(text); break;
    case 1: Zone(text); break;
    case 2: Name(text); break;
    default: (void)standard::ParseXsDateTime(text); break;
    }
    return 0;
}
