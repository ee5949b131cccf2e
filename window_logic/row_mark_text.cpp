/*
 * Turns a row mark into fixed tooltip text; marks without text break out to the shared empty
 * return.
 */
#include "row_mark_text.h"

namespace vyr::ui {

std::string rowMarkTip(RowMark mark)
{
    switch (mark) {
    case RowMark::Locked:
        return "Locked: this terminal asks for its password before its settings are read in full or "
               "changed.";
    case RowMark::None:
        break;
    }
    return {};
}

} // namespace vyr::ui
