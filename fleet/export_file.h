// A terminal's export on disk: the document of exportDocument written whole
// or not at all, readable by its owner alone, since it holds the terminal's
// Wi-Fi, access-point and dial-up passwords. vyrctl export and the fleet
// window's Export config.xml both write through here.
#pragma once

#include "config_file.h"
#include "korv_sdk.h"

#include <string>

namespace vyr::fleet {

// Replaces `path` with the record's document, mode 0600 from the first byte
// on (an older file of wider permissions is replaced, not kept as it was).
paramfile::SaveResult saveExport(const DevInfo& record, const std::string& path);

} // namespace vyr::fleet
