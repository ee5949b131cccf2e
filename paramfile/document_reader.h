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

// The parsed document of one import. The text is taken up to its first zero byte
// and parsed from a copy followed by zero bytes (TinyXML reads a few bytes past a
// multi-byte character cut off at the end). A text that fails the safety checks is
// not parsed at all. Whatever elements the parser delivered are used, finished or not.
class ParsedDocument {
public:
    explicit ParsedDocument(std::string_view text, const SafetyLimits& limits = {});
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;

    // The first child element of the first top-level VariCfgSec, or null: a
    // document without one is refused ("File Format Error!").
    const TiXmlElement* firstSection() const { return firstSection_; }
    SafetyVerdict safety() const { return safety_; }

private:
    TiXmlDocument document_;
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
