// A parameter document to apply to many terminals: config.xml as Save Config
// writes it, read by the same reader as Load CFG.
#pragma once

#include "sections.h"
#include "terminal_values.h"

#include <memory>
#include <optional>
#include <string>

namespace vyr::paramfile {
class ParsedDocument;
}

namespace vyr::fleet {

class ParamSet {
public:
    // The document's text; nullopt with a message when it is no parameter
    // document (the messages of Load CFG, with the file's name).
    static std::optional<ParamSet> fromText(std::string text, std::string& error);
    static std::optional<ParamSet> fromFile(const std::string& path, std::string& error);

    // The sections the document holds (stBaseInfo or stCarInfo count as base).
    SectionSet sections() const { return sections_; }

    // The values after loading the document over `values`, as Load CFG loads
    // it into an editor opened on a terminal. Safe from several threads.
    void loadInto(TerminalValues& values) const;

    // The MAC the document's local Ethernet section names; empty when it names
    // none. A document whose MAC is a terminal's own is that terminal's export.
    const std::string& mac() const { return mac_; }

private:
    // Parsed once and only read afterwards (by many workers at once): a
    // thousand terminals do not parse the same text a thousand times.
    std::shared_ptr<const paramfile::ParsedDocument> document_;
    SectionSet sections_;
    std::string mac_;
};

} // namespace vyr::fleet
