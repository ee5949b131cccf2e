/*
 * Turns a configuration text into a parsed tree that can be laid over the values of many
 * terminals. fromFile passes the loaded text to fromText, which parses it, notes which sections it
 * holds and reads its MAC. Copies of a set share one constant tree, which loadInto walks again on
 * each call.
 */
#include "param_set.h"

#include "config_file.h"
#include "document_reader.h"

namespace vyr::fleet {

namespace pf = paramfile;

std::optional<ParamSet> ParamSet::fromText(std::string text, std::string& error)
{
    auto document = std::make_shared<const pf::ParsedDocument>(text);
    if (!document->firstSection()) {
        error = pf::kMsgFormatError;
        return std::nullopt;
    }
    ParamSet set;
    for (const TiXmlElement* e = document->firstSection(); e; e = e->NextSiblingElement()) {
        switch (pf::sectionNamed(e->Value())) {
        // Either element alone marks the base section as present.
        case pf::Section::BaseInfo:
        case pf::Section::CarInfo:
            set.sections_.add(Section::Base);
            break;
        case pf::Section::Cms:
            set.sections_.add(Section::Cms);
            break;
        case pf::Section::LocalEth0:
            set.sections_.add(Section::LocalEth);
            break;
        case pf::Section::NetWorkMode:
            set.sections_.add(Section::NetMode);
            break;
        case pf::Section::Wifi:
            set.sections_.add(Section::Wifi);
            break;
        case pf::Section::MobileGNet:
            set.sections_.add(Section::Mobile);
            break;
        case pf::Section::Osd:
            set.sections_.add(Section::Osd);
            break;
        default:
            break; // the terminals' other sections carry nothing we send
        }
    }
    set.document_ = std::move(document);
    TerminalValues blank;
    // loadInto reads document_, so the tree has to be moved in first. Importing into blank values
    // gets the MAC through the same path as a real load, so both read it alike.
    set.loadInto(blank);
    set.mac_ = blank.fields.mac;
    return set;
}

std::optional<ParamSet> ParamSet::fromFile(const std::string& path, std::string& error)
{
    const pf::LoadedFile file = pf::loadConfigFile(path);
    if (file.status != pf::LoadStatus::Loaded) {
        error = std::string(pf::loadFailureMessage(file.status)) + " (" + path + ")";
        return std::nullopt;
    }
    // fromText knows no file name, so the path is added to its message here.
    auto set = fromText(file.text, error);
    if (!set)
        error += " (" + path + ")";
    return set;
}

// Sections are imported in document order, and one the document lacks is not visited. Concurrent
// callers share just the constant tree, so each needs a `values` of its own.
void ParamSet::loadInto(TerminalValues& values) const
{
    // As importDocument does, over the tree parsed once.
    ValuesTarget target(values);
    for (const TiXmlElement* e = document_->firstSection(); e; e = e->NextSiblingElement())
        pf::importSection(pf::sectionNamed(e->Value()), *e, target);
}

} // namespace vyr::fleet
