/*
 * Turns a device record into its export document and saves it with owner-only access.
 */
#include "export_file.h"

#include "terminal_values.h"

namespace vyr::fleet {

paramfile::SaveResult saveExport(const DevInfo& record, const std::string& path)
{
    return paramfile::saveConfigFile(exportDocument(record), path, paramfile::FileAccess::OwnerOnly);
}

} // namespace vyr::fleet
