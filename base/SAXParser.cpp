/*
 * Offers SAX-style events on top of tinyxml2, which first parses the whole input into a tree. A
 * file is read into memory and passed to the buffer form of parse, which walks the finished tree
 * with a visitor. The visitor calls the static handlers with the parser as ctx, and these forward
 * to the parser's delegator, if one is set.
 */
#include "base/SAXParser.h"

#include <cstring>
#include <vector>

#include <tinyxml2.h>

#include "base/FileUtils.h"

namespace korrin {

namespace {

// Turns a walk over a parsed document into SAX callbacks of one parser.
class XmlSaxHander : public tinyxml2::XMLVisitor {
public:
    explicit XmlSaxHander(SAXParser* parser) : _parser(parser) {}

    // Flattens the attributes into name, value pairs closed by a null: x="1" y="2" becomes x, 1,
    // y, 2, null, and an element without attributes gives just the null. The list lives only for
    // this call, so a delegator must copy what it keeps. Returning true lets the walk go on into
    // the children.
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute) override {
        std::vector<const char*> atts;
        for (const tinyxml2::XMLAttribute* attribute = firstAttribute; attribute != nullptr;
             attribute = attribute->Next()) {
            atts.push_back(attribute->Name());
            atts.push_back(attribute->Value());
        }
        atts.push_back(nullptr);
        SAXParser::startElement(_parser, element.Value(), atts.data());
        return true;
    }

    bool VisitExit(const tinyxml2::XMLElement& element) override {
        SAXParser::endElement(_parser, element.Value());
        return true;
    }

    // CDATA sections are text nodes in tinyxml2 too, so they also arrive here.
    bool Visit(const tinyxml2::XMLText& text) override {
        const char* value = text.Value();
        SAXParser::textHandler(_parser, value, std::strlen(value));
        return true;
    }

private:
    SAXParser* _parser;
};

}  // namespace

bool SAXParser::init(const char* encoding) { return true; }

bool SAXParser::parse(const std::string& filename) {
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return false;
    }
    Data data = files->getDataFromFile(filename);
    if (data.isEmpty()) {
        return false;
    }
    // data stays alive until the inner parse returns, so the buffer needs no copy here.
    return parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

bool SAXParser::parse(const char* xmlData, size_t dataLength) {
    if (xmlData == nullptr || dataLength == 0) {
        return false;
    }
    // Entities are decoded, and whitespace around text is kept for the delegator. The tree is
    // local, so the names and texts handed out die with it when parse returns.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.Parse(xmlData, dataLength);
    XmlSaxHander handler(this);
    return document.Accept(&handler);
}

// ctx must be the SAXParser itself, as the visitor passes it. With no delegator the event is
// dropped and the walk carries on.
void SAXParser::startElement(void* ctx, const char* name, const char** atts) {
    auto* parser = static_cast<SAXParser*>(ctx);
    if (parser->_delegator != nullptr) {
        parser->_delegator->startElement(ctx, name, atts);
    }
}

void SAXParser::endElement(void* ctx, const char* name) {
    auto* parser = static_cast<SAXParser*>(ctx);
    if (parser->_delegator != nullptr) {
        parser->_delegator->endElement(ctx, name);
    }
}

void SAXParser::textHandler(void* ctx, const char* text, size_t len) {
    auto* parser = static_cast<SAXParser*>(ctx);
    if (parser->_delegator != nullptr) {
        parser->_delegator->textHandler(ctx, text, len);
    }
}

}  // namespace korrin
