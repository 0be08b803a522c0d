// HTTP responses as a device sends them, in pieces of the sizes the input's
// first bytes choose; then the authentication challenges they carry.
#include "FuzzInput.h"
#include "HttpAuth.h"
#include "HttpResponseParser.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinput::ByteReader reader(data, size);
    // Steps run from 1 to 64 and limits from 1 to 65536, so neither is zero: a first byte of 130
    // gives 1 + 130 % 64 = 3 bytes a piece.
    const size_t step = 1 + reader.Take<uint8_t>() % 64;
    const size_t limit = 1 + reader.Take<uint16_t>();
    // The step took one byte and the limit two; the min keeps the pointer inside a shorter input
    // and the length below from wrapping.
    const uint8_t* body = data + std::min<size_t>(size, 3);
    const size_t length = size - std::min<size_t>(size, 3);
    standard::HttpResponseParser parser(limit);
    size_t at = 0;
    while (at < length && !parser.Done() && !parser.Failed()) {
        const size_t used = parser.Feed(body + at, std::min(step, length - at));
        at += used;
        // Without progress the same piece would be offered forever.
        if (used == 0) break;
    }
    // The end of the input stands for the peer closing the connection.
    if (!parser.Done() && !parser.Failed()) parser.FinishAtClose();
    // The bound must hold after a failed parse too.
    if (parser.body().size() > limit) {
        std::fprintf(stderr, "fuzz invariant broken: a body past its limit\n");
        std::abort();
    }
    if (parser.Done()) {
        const auto challenge = standard::ChooseChallenge(parser.head().Fields("WWW-Authenticate"));
        if (challenge) {
            standard::Authenticator authenticator(*challenge, {"user", "password"});
            const std::string field = authenticator.Authorization("POST", "/onvif/device_service");
            // A CR or LF here would end the header line early.
            if (field.find('\n') != std::string::npos || field.find('\r') != std::string::npos) {
                std::fprintf(stderr, "fuzz invariant broken: a line break in the Authorization field\n");
                std::abort();
            }
        }
    }
    return 0;
}
