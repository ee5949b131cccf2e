// The messages of Load CFG and Save Config, the same on every system.
#include "config_file.h"

namespace vyr::paramfile {

const char* loadFailureMessage(LoadStatus status)
{
    switch (status) {
    case LoadStatus::Loaded:
        return "";
    case LoadStatus::OpenError:
        return kMsgOpenError;
    case LoadStatus::SizeError:
        return kMsgSizeError;
    case LoadStatus::ReadError:
        return kMsgReadError;
    case LoadStatus::FormatError:
        return kMsgFormatError;
    }
    return kMsgFormatError;
}

std::string saveFailureMessage(const SaveResult& result)
{
    return "Create config.xml Error!\n" + result.error + "\nThe previous config.xml, if any, is unchanged.";
}

} // namespace vyr::paramfile
