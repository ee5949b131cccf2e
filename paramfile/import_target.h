// Where a loaded document's values go. The editor implements this over its
// members and controls; the reader decides every value, the target only stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::paramfile {

enum class TextField { DevNo, CarPlate, Mac, Ssid, WifiPasswd, Apn, PhoneNo, UserName, UserPasswd };

enum class ChoiceList { TimeZone, NetMode, WorkMode, AuthMode, CryptType, NetType };

enum class AddressField { CmsIp, LocalIp, Mask, Gateway };

// The check boxes a document can set, by their control numbers. The LocalNet
// "DHCP" box (1059) is missing on purpose: a load leaves it alone.
enum class CheckBox : int {
    Enable808 = 1037,
    WifiDhcp = 1031,
    OsdDevId = 1056,
    OsdChnName = 1052,
    OsdTime = 1055,
    OsdGps = 1054,
    OsdPlate = 1053,
};

class ImportTarget {
public:
    virtual ~ImportTarget() = default;

    // The member takes the text whole.
    virtual void setText(TextField field, const std::string& text) = 0;
    // Selects entry `index` directly on the list, without the reactions to a
    // user's choice; an index outside the list leaves it without a selection.
    virtual void selectEntry(ChoiceList list, int index) = 0;
    virtual void setAddress(AddressField field, std::uint32_t hostOrder) = 0;
    virtual void setPort(std::int16_t port) = 0;
    // Empties the cipher list and adds `entries` in order, selecting none.
    virtual void setCipherChoices(const std::vector<std::string>& entries) = 0;
    virtual void setCheck(CheckBox box, bool ticked) = 0;
};

} // namespace vyr::paramfile
