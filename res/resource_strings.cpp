/*
 * Looks strings up by number; the returned literals are never freed.
 */
#include "resource_strings.h"

namespace vyr {

const char* resourceString(int id)
{
    switch (id) {
    case kAboutMenuStringId:
        return "关于 Vyr_Config(&A)...";
    default:
        return nullptr;
    }
}

} // namespace vyr
