/*
 * Copies the arguments after argv[0] as they are; an argc of 0 gives an empty list.
 */
#include "program_text.h"

namespace vyr::platform {

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace vyr::platform
