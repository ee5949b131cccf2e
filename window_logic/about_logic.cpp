#include "about_logic.h"

namespace vyr::ui {

void AboutLogic::attach(DialogPort&)
{
    // The box asks its dialog for nothing.
}

void AboutLogic::onCommand(int)
{
    // "确定" is the OK button: the dialog closes the box itself.
}

} // namespace vyr::ui
