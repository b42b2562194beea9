/*
 * Turns a container of values into XML text by building a tinyxml2 tree and printing it. The tree
 * grows by recursion: nodeFromValue picks an element by the value's type and goes back to dictNode
 * or arrayNode for nested containers. Every node is made by the one document passed along, which
 * owns the nodes, so it must outlive the tree. documentText then wraps the root container and
 * copies the printed text out before that document is destroyed.
 */
#include "base/PlistWriter.h"

#include <tinyxml2.h>

namespace korrin {

namespace {

// A proper DOCTYPE declaration (an XMLUnknown prints as "<!...>"), so that
// strict XML readers accept the file.
constexpr const char* kDocType =
    "DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"";

// Declared ahead because it and the two container builders call one another. A null result means
// that the value has no element.
tinyxml2::XMLElement* nodeFromValue(const Value& value, tinyxml2::XMLDocument* doc);

// The text passes as a C string, so it ends at the first NUL character.
tinyxml2::XMLElement* textElement(tinyxml2::XMLDocument* doc, const char* name, const std::string& text) {
    tinyxml2::XMLElement* element = doc->NewElement(name);
    element->InsertEndChild(doc->NewText(text.c_str()));
    return element;
}

tinyxml2::XMLElement* dictNode(const ValueMap& dict, tinyxml2::XMLDocument* doc) {
    tinyxml2::XMLElement* element = doc->NewElement("dict");
    for (const auto& [key, value] : dict) {
        element->InsertEndChild(textElement(doc, "key", key));
        if (tinyxml2::XMLElement* child = nodeFromValue(value, doc)) {
            element->InsertEndChild(child);
        }
    }
    return element;
}

// A skipped value leaves no placeholder, so the elements after it move up by one.
tinyxml2::XMLElement* arrayNode(const ValueVector& array, tinyxml2::XMLDocument* doc) {
    tinyxml2::XMLElement* element = doc->NewElement("array");
    for (const Value& value : array) {
        if (tinyxml2::XMLElement* child = nodeFromValue(value, doc)) {
            element->InsertEndChild(child);
        }
    }
    return element;
}

tinyxml2::XMLElement* nodeFromValue(const Value& value, tinyxml2::XMLDocument* doc) {
    switch (value.getType()) {
        case Value::Type::MAP:
            return dictNode(value.asValueMap(), doc);
        case Value::Type::VECTOR:
            return arrayNode(value.asValueVector(), doc);
        case Value::Type::INTEGER:
            return textElement(doc, "integer", value.asString());
        case Value::Type::FLOAT:
        case Value::Type::DOUBLE:
            return textElement(doc, "real", value.asString());
        case Value::Type::BOOLEAN:
            // The value's text becomes the element's name, and the element has no content.
            return doc->NewElement(value.asString().c_str());
        case Value::Type::STRING:
            return textElement(doc, "string", value.asString());
        default:
            return nullptr;  // NONE, BYTE, UNSIGNED, INT_KEY_MAP have no form here
    }
}

// Prints `root` (made in `doc`) as the one element of a plist document.
std::string documentText(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* root) {
    // Insertion order is print order: the declaration must come first, then the DOCTYPE, then the
    // plist element.
    doc->InsertEndChild(doc->NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    doc->InsertEndChild(doc->NewUnknown(kDocType));
    tinyxml2::XMLElement* plist = doc->NewElement("plist");
    plist->SetAttribute("version", "1.0");
    doc->InsertEndChild(plist);
    plist->InsertEndChild(root);
    tinyxml2::XMLPrinter printer(nullptr, false);
    doc->Print(&printer);
    // CStrSize counts the terminating NUL, so 1 is taken off: 5 printed characters give a size of
    // 6. The test keeps a size of 0 from going negative.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

}  // namespace

std::string plistTextFromValueMap(const ValueMap& dict) {
    // The first argument turns entity processing on, so characters such as & and < in keys and
    // strings are printed escaped.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    return documentText(&doc, dictNode(dict, &doc));
}

std::string plistTextFromValueVector(const ValueVector& array) {
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    return documentText(&doc, arrayNode(array, &doc));
}

}  // namespace korrin
