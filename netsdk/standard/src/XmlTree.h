// A small read-only element tree of an XML document, built with
// QXmlStreamReader. Elements are found by local name whatever their prefix
// or namespace: devices differ in both. Bounded in size and depth.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standard {

constexpr size_t kMaxXmlBytes = 4 * 1024 * 1024;
constexpr int kMaxXmlDepth = 64;
constexpr size_t kMaxXmlElements = 100000;

struct XmlElement {
    std::string name;       // local name
    std::string nameSpace;  // namespace URI
    std::string text;       // the element's own character data, trimmed
    std::vector<std::pair<std::string, std::string>> attributes;  // local name, value
    std::vector<std::unique_ptr<XmlElement>> children;

    // The first child of that local name, or null.
    const XmlElement* Child(const std::string& local) const;
    // Every child of that local name.
    std::vector<const XmlElement*> Children(const std::string& local) const;
    // The first element of that local name below this one (depth first), or null.
    const XmlElement* Find(const std::string& local) const;
    // Follows a path of local names ("Date/Year"); null when a step is missing.
    const XmlElement* Path(const std::string& path) const;
    std::string TextAt(const std::string& path) const;
    std::optional<std::string> Attribute(const std::string& local) const;
};

// The document's root element, or nothing with `error` set when it is not
// well-formed XML or passes the limits above.
std::unique_ptr<XmlElement> ParseXml(const std::string& text, std::string* error = nullptr);

}  // namespace standard
