/*
 * Reports success for whatever number is asked, since there is no limit to raise.
 */
#include "open_file_limit.h"

namespace vyr::platform {

std::string ensureOpenFiles(std::size_t)
{
    return {};
}

} // namespace vyr::platform
