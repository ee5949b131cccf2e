// The About box (dialog 100): the program icon, "Vyr_Config 1.10 版" and
// "确定", which is the box's OK button and closes it. Everything it shows is
// in its template, so its logic has nothing to decide.
#pragma once

#include "dialog_port.h"

namespace vyr::ui {

class AboutLogic final : public DialogLogic {
public:
    void attach(DialogPort& port) override;
    void onCommand(int id) override;
};

} // namespace vyr::ui
