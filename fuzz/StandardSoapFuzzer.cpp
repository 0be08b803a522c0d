// SOAP answers and faults as a device sends them, and the element tree.
#include "Soap.h"
#include "XmlTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const standard::SoapAnswer answer = standard::ReadSoapAnswer(text);
    if (answer.Ok()) {
        // What the log-in and the configuration reads look up.
        (void)answer.body->Find("UTCDateTime");
        (void)answer.body->TextAt("MediaUri/Uri");
        for (const standard::XmlElement* profile : answer.body->Children("Profiles"))
            (void)profile->Attribute("token");
    }
    if (answer.fault) (void)standard::IsAuthenticationFault(*answer.fault);
    return 0;
}
