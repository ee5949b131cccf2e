// One terminal's parameters as the editor holds them when it is opened on the
// terminal's record: texts, list positions, address fields and check boxes.
// A loaded parameter document changes them exactly as Load CFG changes the
// editor's fields, and each section command is then built from them exactly as
// the section's "Set" builds it (core/command_records). So what the fleet sends
// to a terminal is what a person would send with the editor, Load CFG and Set.
#pragma once

#include "import_target.h"
#include "korv_sdk.h"
#include "sections.h"
#include "staged_values.h"

#include <string>

namespace vyr::fleet {

struct TerminalValues {
    // The fields Save Config writes; the staged flags are not used here.
    paramfile::StagedValues fields;
    // The two CMS fields the document does not carry: the editor keeps the
    // terminal's own.
    std::string domain;
    int addressType = -1;
    // Entries in the cipher list now (it follows the authentication mode).
    int cipherCount = 0;
};

// The fields as the editor shows a record: list codes outside their lists
// leave the list without a choice, the Wi-Fi set follows the work mode, and
// address texts that do not convert show as 255.255.255.255.
TerminalValues valuesFromRecord(const DevInfo& record);

// An import target over the values, for paramfile::importDocument and the
// section readers.
class ValuesTarget : public paramfile::ImportTarget {
public:
    explicit ValuesTarget(TerminalValues& values) : v_(values) {}
    void setText(paramfile::TextField field, const std::string& text) override;
    void selectEntry(paramfile::ChoiceList list, int index) override;
    void setAddress(paramfile::AddressField field, std::uint32_t hostOrder) override;
    void setPort(std::int16_t port) override;
    void setCipherChoices(const std::vector<std::string>& entries) override;
    void setCheck(paramfile::CheckBox box, bool ticked) override;

private:
    TerminalValues& v_;
};

// The section's command, built as its "Set" button builds it.
SectionCommand commandFor(Section section, const TerminalValues& values);

// Empty when the base information fits its fields; otherwise the editor's
// message naming the field that is too long (such a command is never sent cut).
std::string baseInfoProblem(const TerminalValues& values);

// The record as a parameter document of the same form as Save Config, every
// section present: what `vyrctl export` writes, so one terminal can be cloned.
std::string exportDocument(const DevInfo& record);

} // namespace vyr::fleet
