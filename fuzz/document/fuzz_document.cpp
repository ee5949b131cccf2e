// Feeds arbitrary bytes to the parameter document reader, the way Load CFG does
// (safety walk, parse, every section into a target), and checks two things:
//  - the walk before parsing never sees fewer levels or attributes than the tree
//    the parser then builds, so no document can hide its depth from the check;
//  - any text written by Save Config reads back as the same bytes.
#include "document_reader.h"
#include "document_writer.h"
#include "field_text.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vyr::paramfile;

// Takes every value and keeps the texts, so the reader's work is not optimised away.
class KeepTexts : public ImportTarget {
public:
    std::string texts[9];
    void setText(TextField field, const std::string& text) override { texts[static_cast<int>(field)] = text; }
    void selectEntry(ChoiceList, int) override {}
    void setAddress(AddressField, std::uint32_t) override {}
    void setPort(std::int16_t) override {}
    void setCipherChoices(const std::vector<std::string>&) override {}
    void setCheck(CheckBox, bool) override {}
    const std::string& text(TextField field) const { return texts[static_cast<int>(field)]; }
};

// Levels and the most attributes of one element in the tree, without recursion.
std::pair<int, int> treeShape(const TiXmlDocument& document)
{
    int depth = 0, attributes = 0;
    std::vector<std::pair<const TiXmlElement*, int>> pending;
    for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement())
        pending.emplace_back(e, 1);
    while (!pending.empty()) {
        const auto [element, level] = pending.back();
        pending.pop_back();
        depth = std::max(depth, level);
        int count = 0;
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            ++count;
        attributes = std::max(attributes, count);
        for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
            pending.emplace_back(e, level + 1);
    }
    return {depth, attributes};
}

void checkWalkAgainstTree(std::string_view text)
{
    const SafetyLimits limits;
    const ParsedDocument parsed(text, limits);
    if (parsed.safety() != SafetyVerdict::Acceptable)
        return;
    const auto [depth, attributes] = treeShape(parsed.tree());
    if (depth > limits.maxDepth || attributes > limits.maxAttributes)
        std::abort();
}

void checkWrittenTextReadsBack(std::string_view bytes)
{
    // Texts stop at a zero byte, as the editor's texts do.
    const std::string value(bytes.substr(0, std::min<std::size_t>(bytes.find('\0'), 200)));
    StagedValues values;
    values.stageBase = values.stageWifi = true;
    values.devNo = values.carPlate = values.ssid = values.wifiPasswd = value;
    KeepTexts target;
    if (importDocument(printDocument(values), target) != ReadResult::Applied)
        std::abort();
    // Longer texts keep what fits in 31 bytes without splitting a character.
    const std::string cut(vyr::cutAtWholeCharacter(value, 31));
    if (target.text(TextField::DevNo) != value || target.text(TextField::CarPlate) != cut ||
        target.text(TextField::Ssid) != cut || target.text(TextField::WifiPasswd) != cut)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    KeepTexts target;
    importDocument(text, target);
    checkWalkAgainstTree(text);
    checkWrittenTextReadsBack(text);
    return 0;
}
