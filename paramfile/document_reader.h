// Reading a VariCfgSec document into an import target.
#pragma once

#include "document_safety.h"
#include "import_target.h"

#include <tinyxml.h>

#include <string>
#include <string_view>

namespace vyr::paramfile {

// The root's children that a reader recognises, in the order their names are
// compared. The ones without a reader are known names whose content is skipped.
enum class Section {
    BaseInfo,
    CarInfo,
    UserSec,
    NetWorkMode,
    LocalEth0,
    Ptt,
    Cms,
    TtCms,
    PttDcn,
    MobileGNet,
    Wifi,
    MainStream,
    SubStream,
    Osd,
    Other,
};

// Exact, case-sensitive match of an element name.
Section sectionNamed(const char* name);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The parsed document of one import. The text is taken up to its first zero byte
// and parsed from a copy followed by zero bytes (TinyXML reads a few bytes past a
// multi-byte character cut off at the end). A text that fails the safety checks is
// not parsed at all. Whatever elements the parser delivered are used, finished or not.
//
// Valid UTF-8 is parsed as TinyXML decides from the declaration. Any other text
// (a value cut in the middle of a character by the 31-byte limit, a file in a
// double-byte code page) is parsed byte by byte: in UTF-8 mode TinyXML takes a
// lead byte and the bytes after it as one character even when one of them is the
// closing quote, which would lose that value and every section after it.
class ParsedDocument {
public:
    explicit ParsedDocument(std::string_view text, const SafetyLimits& limits = {});
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;

    // The first child element of the first top-level VariCfgSec, or null: a
    // document without one is refused ("File Format Error!").
    const TiXmlElement* firstSection() const { return firstSection_; }
    SafetyVerdict safety() const { return safety_; }
    // The encoding the text was handed to the parser with, and the tree it made.
    TiXmlEncoding encoding() const { return encoding_; }
    const TiXmlDocument& tree() const { return document_; }

private:
    TiXmlDocument document_;
    TiXmlEncoding encoding_ = TIXML_ENCODING_UNKNOWN;
    SafetyVerdict safety_ = SafetyVerdict::Acceptable;
    const TiXmlElement* firstSection_ = nullptr;
};

// The section readers: each walks its element's attributes in document order and
// hands the recognised ones to the target; any other name is passed over.
void importBaseInfo(const TiXmlElement& section, ImportTarget& target);
void importCarInfo(const TiXmlElement& section, ImportTarget& target);
void importCms(const TiXmlElement& section, ImportTarget& target);
void importLocalEth0(const TiXmlElement& section, ImportTarget& target);
void importNetWorkMode(const TiXmlElement& section, ImportTarget& target);
void importWifi(const TiXmlElement& section, ImportTarget& target);
void importMobileGNet(const TiXmlElement& section, ImportTarget& target);
void importOsd(const TiXmlElement& section, ImportTarget& target);

// The reader of `section`, or nothing for the skipped and unknown names.
void importSection(Section section, const TiXmlElement& element, ImportTarget& target);

enum class ReadResult { Applied, FormatError };

// Parses `text` and applies every section of the root in document order. A
// refused document changes nothing in the target.
ReadResult importDocument(std::string_view text, ImportTarget& target);

} // namespace vyr::paramfile
