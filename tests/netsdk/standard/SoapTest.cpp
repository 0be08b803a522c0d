// SOAP envelopes, faults of any prefix, WS-Security tokens and the XML
// reader's limits.
#include "Soap.h"
#include "XmlTree.h"

#include <gtest/gtest.h>

using namespace standard;

// Checks the SOAP layer in both directions: building a request with a WS-Security token, and
// reading answers into either a body or a fault. The token tests fix time and nonce to get a known
// digest, then look for that digest in a written envelope. The answer tests use other prefixes and
// both SOAP versions, since devices choose their own. Last come inputs that must be refused with
// an error text, up to the XML reader's limit on nesting.
TEST(UsernameToken, DigestIsSha1OfNonceCreatedAndPassword) {
    // The time is in milliseconds since 1970. The nonce is given as 16 raw bytes, which go into
    // the digest as they are; only the token's field holds them in Base64.
    const UsernameToken token = MakeUsernameToken("admin", "secret", 1798279200000, "0123456789abcdef");
    EXPECT_EQ(token.created, "2026-12-26T10:00:00.000Z");
    EXPECT_EQ(token.nonceBase64, "MDEyMzQ1Njc4OWFiY2RlZg==");
    EXPECT_EQ(token.digestBase64, "UYKAikWJz4rcPUzes2J9r+sXGLw=");
    // A fresh nonce each time.
    EXPECT_NE(MakeUsernameToken("a", "p", 0).nonceBase64, MakeUsernameToken("a", "p", 0).nonceBase64);
}

TEST(SoapEnvelope, CarriesTheTokenAndTheBody) {
    // The "<" in the name has to be escaped on writing and restored on parsing; written as it is,
    // it would break the XML.
    const UsernameToken token = MakeUsernameToken("ad<min", "secret", 0);
    const std::string text = SoapEnvelope(
        [](QXmlStreamWriter& w) {
            w.writeStartElement(ns::kDevice, "GetDeviceInformation");
            w.writeEndElement();
        },
        &token);
    // Only the digest may travel, so the password mustn't appear anywhere in the text.
    EXPECT_EQ(text.find("secret"), std::string::npos);
    const auto root = ParseXml(text);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->nameSpace, ns::kSoap);
    // Paths start below the root and use local names, so they hold whatever prefixes the writer
    // picks.
    EXPECT_EQ(root->TextAt("Header/Security/UsernameToken/Username"), "ad<min");
    const XmlElement* password = root->Path("Header/Security/UsernameToken/Password");
    ASSERT_NE(password, nullptr);
    EXPECT_NE(password->Attribute("Type")->find("#PasswordDigest"), std::string::npos);
    EXPECT_EQ(password->text, token.digestBase64);
    const XmlElement* request = root->Path("Body/GetDeviceInformation");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->nameSpace, ns::kDevice);
}

TEST(SoapAnswer, ReadsAnswersAndFaultsWhateverThePrefix) {
    // The name sits in a foreign namespace next to an unknown element and a header entry; none of
    // them may keep the value from being found.
    const SoapAnswer ok = ReadSoapAnswer(
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:x=\"http://www.onvif.org/ver10/device/wsdl\"><SOAP-ENV:Header><Extra/></SOAP-ENV:Header>"
        "<SOAP-ENV:Body><x:GetHostnameResponse><x:HostnameInformation><y:Name xmlns:y=\"urn:other\">cam-1</y:Name>"
        "<Unknown>1</Unknown></x:HostnameInformation></x:GetHostnameResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    ASSERT_TRUE(ok.Ok()) << ok.error;
    EXPECT_EQ(ok.body->name, "GetHostnameResponse");
    EXPECT_EQ(ok.body->TextAt("HostnameInformation/Name"), "cam-1");

    const SoapAnswer fault = ReadSoapAnswer(
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:ter=\"http://www.onvif.org/ver10/error\">"
        "<env:Body><env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:NotAuthorized"
        "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">Sender not authorized</env:Text>"
        "</env:Reason></env:Fault></env:Body></env:Envelope>");
    ASSERT_TRUE(fault.fault);
    EXPECT_FALSE(fault.Ok());
    // Code and subcode lose their prefixes: "env:Sender" reads as "Sender", so callers can compare
    // plain names.
    EXPECT_EQ(fault.fault->code, "Sender");
    EXPECT_EQ(fault.fault->subcode, "NotAuthorized");
    EXPECT_EQ(fault.fault->reason, "Sender not authorized");
    EXPECT_TRUE(IsAuthenticationFault(*fault.fault));

    // SOAP 1.1 has another envelope namespace and puts faultcode and faultstring straight into the
    // fault, without prefixes. It is a fault like any other, but "Client" alone doesn't point to
    // the log-in.
    const SoapAnswer old = ReadSoapAnswer(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client"
        "</faultcode><faultstring>bad</faultstring></s:Fault></s:Body></s:Envelope>");
    ASSERT_TRUE(old.fault);
    EXPECT_EQ(old.fault->code, "Client");
    EXPECT_FALSE(IsAuthenticationFault(*old.fault));
}

TEST(SoapAnswer, RefusesWhatIsNotSoap) {
    // Covers no text, no XML, crossed tags, a foreign root, an envelope without a body, and a
    // document type that declares an entity.
    for (const char* text : {"", "not xml", "<a><b></a>", "<html><body/></html>", "<Envelope/>",
                             "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"xx\">]><Envelope><Body>&x;</Body></Envelope>"}) {
        const SoapAnswer answer = ReadSoapAnswer(text);
        EXPECT_FALSE(answer.Ok()) << text;
        // A fault means that the device answered in SOAP, so unreadable input has to show up as an
        // error alone.
        EXPECT_FALSE(answer.fault) << text;
        EXPECT_FALSE(answer.error.empty()) << text;
    }
}

TEST(XmlTree, BoundsDepth) {
    std::string deep;
    // The 100 levels are properly closed, so the depth is the only reason to refuse them.
    for (int i = 0; i < 100; ++i) deep += "<a>";
    for (int i = 0; i < 100; ++i) deep += "</a>";
    std::string error;
    EXPECT_FALSE(ParseXml(deep, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(ParseXml("<a>" + std::string(60, ' ') + "<b> x &amp; y </b></a>"));
    // The spaces around the text are trimmed, those inside are kept, and the entity is resolved.
    EXPECT_EQ(ParseXml("<a><b> x &amp; y </b></a>")->TextAt("b"), "x & y");
}
