#include "document_safety.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace vyr::paramfile {
namespace {

// TinyXML's lexical helpers are protected statics of TiXmlBase. This class only
// makes them reachable, so the walk below reads white space, names and markers
// exactly as the parser does. It is never instantiated.
struct Lex : TiXmlBase {
    using TiXmlBase::IsAlpha;
    using TiXmlBase::ReadName;
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlBase::StringEqual;
};

enum class Kind { None, Declaration, Comment, CData, Unknown, Element };

// TiXmlNode::Identify, without making the node.
Kind identify(const char* p, TiXmlEncoding enc)
{
    p = Lex::SkipWhiteSpace(p, enc);
    if (!p || !*p || *p != '<')
        return Kind::None;
    if (Lex::StringEqual(p, "<?xml", true, enc))
        return Kind::Declaration;
    if (Lex::StringEqual(p, "<!--", false, enc))
        return Kind::Comment;
    if (Lex::StringEqual(p, "<![CDATA[", false, enc))
        return Kind::CData;
    if (Lex::StringEqual(p, "<!", false, enc))
        return Kind::Unknown;
    if (Lex::IsAlpha(static_cast<unsigned char>(p[1]), enc) || p[1] == '_')
        return Kind::Element;
    return Kind::Unknown;
}

// Nodes that hold no other node are read by TinyXML's own classes: they do not
// recurse, and reading them with the real code keeps the walk in step with the
// parser (entities, multi-byte characters, quotes). Without a parent or parsing
// data they report nothing.
const char* parseLeaf(Kind kind, const char* p, TiXmlEncoding enc, std::string* declaredEncoding)
{
    switch (kind) {
    case Kind::Declaration: {
        TiXmlDeclaration declaration;
        p = declaration.Parse(p, nullptr, enc);
        if (declaredEncoding)
            *declaredEncoding = declaration.Encoding();
        return p;
    }
    case Kind::Comment: {
        TiXmlComment comment;
        return comment.Parse(p, nullptr, enc);
    }
    case Kind::CData: {
        TiXmlText text("");
        text.SetCDATA(true);
        return text.Parse(p, nullptr, enc);
    }
    case Kind::Unknown: {
        TiXmlUnknown unknown;
        return unknown.Parse(p, nullptr, enc);
    }
    case Kind::None:
    case Kind::Element:
        break;
    }
    return nullptr;
}

class Walker {
public:
    Walker(const SafetyLimits& limits, bool enforce, TiXmlEncoding encoding)
        : limits_(limits), enforce_(enforce), enc_(encoding)
    {
    }

    SafetyVerdict verdict = SafetyVerdict::Acceptable;
    DocumentShape shape;

    // TiXmlDocument::Parse.
    void document(const char* p)
    {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        if (enc_ == TIXML_ENCODING_UNKNOWN && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
            enc_ = TIXML_ENCODING_UTF8;
        p = Lex::SkipWhiteSpace(p, enc_);
        while (p && *p && verdict == SafetyVerdict::Acceptable) {
            const Kind kind = identify(p, enc_);
            if (kind == Kind::None)
                break;
            if (kind == Kind::Element) {
                p = elementTree(p);
            } else {
                std::string declared;
                p = parseLeaf(kind, p, enc_, &declared);
                if (kind == Kind::Declaration && enc_ == TIXML_ENCODING_UNKNOWN)
                    enc_ = encodingNamed(declared);
            }
            p = Lex::SkipWhiteSpace(p, enc_);
        }
    }

private:
    static TiXmlEncoding encodingNamed(const std::string& name)
    {
        if (name.empty() || Lex::StringEqual(name.c_str(), "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
            Lex::StringEqual(name.c_str(), "UTF8", true, TIXML_ENCODING_UNKNOWN))
            return TIXML_ENCODING_UTF8;
        return TIXML_ENCODING_LEGACY;
    }

    // TiXmlElement::Parse and TiXmlElement::ReadValue, which recurse into each
    // other once per level, turned into a loop over a stack of open element names.
    // Returns where the parser would go on after the tree, or null where it stops.
    // White space is condensed, TinyXML's default, which this program never changes.
    const char* elementTree(const char* p)
    {
        std::vector<std::string> open;
        for (;;) {
            // The start tag of an element; p is at its '<'.
            p = Lex::SkipWhiteSpace(p, enc_);
            if (!p || *p != '<')
                return nullptr;
            ++shape.elementOpenings;
            // The level counts as soon as the parser makes the element: it stays
            // in the tree even when its name or attributes then fail.
            shape.depth = std::max(shape.depth, static_cast<int>(open.size()) + 1);
            if (enforce_ && shape.depth > limits_.maxDepth) {
                verdict = SafetyVerdict::TooDeep;
                return nullptr;
            }
            p = Lex::SkipWhiteSpace(p + 1, enc_);
            std::string name;
            p = Lex::ReadName(p, &name, enc_);
            if (!p || !*p)
                return nullptr;
            int attributes = 0;
            std::unordered_set<std::string> attributeNames;
            bool hasContent = false;
            for (;;) {
                p = Lex::SkipWhiteSpace(p, enc_);
                if (!p || !*p)
                    return nullptr;
                if (*p == '/') {
                    if (*++p != '>')
                        return nullptr;
                    ++p;
                    break;
                }
                if (*p == '>') {
                    ++p;
                    hasContent = true;
                    break;
                }
                TiXmlAttribute attribute;
                p = attribute.Parse(p, nullptr, enc_);
                if (!p || !*p)
                    return nullptr;
                if (!attributeNames.insert(attribute.NameTStr()).second)
                    return nullptr; // a repeated name stops the parser
                shape.maxAttributes = std::max(shape.maxAttributes, ++attributes);
                if (enforce_ && attributes > limits_.maxAttributes) {
                    verdict = SafetyVerdict::TooManyAttributes;
                    return nullptr;
                }
            }
            if (hasContent) {
                open.push_back(std::move(name));
            } else if (open.empty()) {
                return p;
            }

            // The content of the innermost open element, up to a child element's
            // start tag (the outer loop reads it) or this element's end tag.
            for (;;) {
                bool childElement = false;
                p = Lex::SkipWhiteSpace(p, enc_);
                while (p && *p) {
                    if (*p != '<') {
                        TiXmlText text("");
                        p = text.Parse(p, nullptr, enc_);
                    } else if (Lex::StringEqual(p, "</", false, enc_)) {
                        break;
                    } else {
                        const Kind kind = identify(p, enc_);
                        if (kind == Kind::Element) {
                            childElement = true;
                            break;
                        }
                        p = parseLeaf(kind, p, enc_, nullptr);
                    }
                    p = Lex::SkipWhiteSpace(p, enc_);
                }
                if (childElement)
                    break;
                if (!p || !*p)
                    return nullptr;
                const std::string endTag = "</" + open.back();
                if (!Lex::StringEqual(p, endTag.c_str(), false, enc_))
                    return nullptr;
                p = Lex::SkipWhiteSpace(p + endTag.size(), enc_);
                if (!p || *p != '>')
                    return nullptr;
                ++p;
                open.pop_back();
                if (open.empty())
                    return p;
            }
        }
    }

    const SafetyLimits& limits_;
    const bool enforce_;
    TiXmlEncoding enc_;
};

// Every '<' that the parser could take for a start tag, wherever it stands.
std::size_t countElementOpenings(const char* text, std::size_t length)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (text[i] != '<')
            continue;
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 127 || next == '_' || (next < 127 && std::isalpha(next)))
            ++count;
    }
    return count;
}

} // namespace

SafetyVerdict checkDocumentSafety(const char* text, const SafetyLimits& limits, TiXmlEncoding encoding)
{
    const std::size_t length = std::strlen(text);
    if (length > limits.maxBytes)
        return SafetyVerdict::TooLarge;
    if (countElementOpenings(text, length) > limits.maxElementOpenings)
        return SafetyVerdict::TooManyElements;
    Walker walker(limits, true, encoding);
    walker.document(text);
    return walker.verdict;
}

DocumentShape measureDocument(const char* text, TiXmlEncoding encoding)
{
    Walker walker(SafetyLimits{}, false, encoding);
    walker.document(text);
    return walker.shape;
}

} // namespace vyr::paramfile
