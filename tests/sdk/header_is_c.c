/* Compiles the interface header as C: its static layout checks run here too. */
#include "korv_sdk.h"

int korv_header_compiles_as_c(void)
{
    DevInfo info = {0};
    DevConfigCmd cmd = {0};
    cmd.iCmdType = CFG_RESET_ALL;
    return (int)sizeof info + cmd.iCmdType;
}
