/*
 * Turns the reader's stream of events into a tree in which each element owns its children, and
 * offers lookups on it. ParseXml checks its limits while reading and gives up the whole tree on
 * the first failure, so a caller gets a complete document or null. The pointers that the lookups
 * return belong to the tree and end with the root.
 */
#include "XmlTree.h"

#include <QXmlStreamReader>

namespace standard {

namespace {

std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

const XmlElement* XmlElement::Child(const std::string& local) const {
    for (const auto& child : children)
        if (child->name == local) return child.get();
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::Children(const std::string& local) const {
    std::vector<const XmlElement*> found;
    for (const auto& child : children)
        if (child->name == local) found.push_back(child.get());
    return found;
}

const XmlElement* XmlElement::Find(const std::string& local) const {
    // A child's whole subtree is searched before its next sibling. If the first child holds a "b"
    // and the second child is itself a "b", the inner one is returned, unlike with Child.
    for (const auto& child : children) {
        if (child->name == local) return child.get();
        if (const XmlElement* below = child->Find(local)) return below;
    }
    return nullptr;
}

const XmlElement* XmlElement::Path(const std::string& path) const {
    const XmlElement* at = this;
    size_t begin = 0;
    // For "Date/Year" (9 characters) begin goes 0, 5, 10 and the loop ends. The <= makes an empty
    // path or a trailing slash look for an empty name, which gives null in a parsed tree.
    while (at != nullptr && begin <= path.size()) {
        size_t slash = path.find('/', begin);
        if (slash == std::string::npos) slash = path.size();
        at = at->Child(path.substr(begin, slash - begin));
        begin = slash + 1;
    }
    return at;
}

std::string XmlElement::TextAt(const std::string& path) const {
    const XmlElement* at = Path(path);
    // A missing element and an empty one look the same here; use Path to tell them apart.
    return at == nullptr ? std::string() : at->text;
}

std::optional<std::string> XmlElement::Attribute(const std::string& local) const {
    for (const auto& attribute : attributes)
        if (attribute.first == local) return attribute.second;
    return std::nullopt;
}

std::unique_ptr<XmlElement> ParseXml(const std::string& text, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        return std::unique_ptr<XmlElement>();
    };
    if (text.size() > kMaxXmlBytes) return fail("document larger than 4 MiB");
    // The bytes are not copied, so `text` must outlive the reader, as it does within this call.
    QXmlStreamReader reader(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    std::unique_ptr<XmlElement> root;
    // The chain of elements not yet closed, outermost first. `texts` runs in step with it, one
    // buffer for each, so both are pushed and popped together.
    std::vector<XmlElement*> open;
    std::vector<QString> texts;
    size_t elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The root is level 1, so a 65th level is refused. This also bounds the recursion of
            // Find and of the tree's destruction.
            if (open.size() >= static_cast<size_t>(kMaxXmlDepth)) return fail("elements nested too deep");
            if (++elements > kMaxXmlElements) return fail("too many elements");
            auto element = std::make_unique<XmlElement>();
            element->name = reader.name().toString().toStdString();
            element->nameSpace = reader.namespaceUri().toString().toStdString();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element->attributes.emplace_back(attribute.name().toString().toStdString(),
                                                 attribute.value().toString().toStdString());
            // Taken before the move. The element stays at its address when ownership passes on,
            // even if the vector of children grows later.
            XmlElement* raw = element.get();
            if (open.empty()) {
                if (root) return fail("more than one root element");
                root = std::move(element);
            } else {
                open.back()->children.push_back(std::move(element));
            }
            open.push_back(raw);
            texts.emplace_back();
            break;
        }
        case QXmlStreamReader::EndElement:
            if (open.empty()) return fail("unbalanced element");
            // Text arrives in pieces around child elements: "x", a child, then "z" gives "xz", and
            // the child's text stays with the child. Trimming waits until the pieces are joined,
            // so inner spaces are kept.
            open.back()->text = Trimmed(texts.back());
            open.pop_back();
            texts.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!texts.empty()) texts.back() += reader.text();
            break;
        // Without a DTD a document cannot declare entities of its own, so small input cannot
        // expand into huge text.
        case QXmlStreamReader::DTD: return fail("document type declarations are not accepted");
        case QXmlStreamReader::EntityReference: return fail("unknown entity");
        default: break;
        }
    }
    // atEnd is also true after a parse error, so leaving the loop does not yet mean success.
    if (reader.hasError()) return fail(reader.errorString().toStdString());
    if (!root) return fail("no root element");
    return root;
}

}  // namespace standard
