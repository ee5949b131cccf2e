// What a row's mark says (its tooltip), the same in every front end.
#pragma once

#include "dialog_port.h"

#include <string>

namespace vyr::ui {

// The tooltip of a row with `mark`; empty for none.
std::string rowMarkTip(RowMark mark);

} // namespace vyr::ui
