// The fake dialog the logic tests drive holds the logic to the template (a
// control it lacks, or of another kind, is a fault), and the About box's logic
// run on it.
#include "about_logic.h"
#include "fake_dialog_port.h"

#include <gtest/gtest.h>

#include <stdexcept>

using vyr::ui::AboutLogic;
using vyr::ui::testing::FakeDialogPort;

TEST(FakeDialogPort, RefusesWhatTheTemplateDoesNotHave)
{
    FakeDialogPort dialog(vyr::kDeviceListDialogId);
    EXPECT_THROW(dialog.setText(4242, "x"), std::logic_error);      // no such control
    EXPECT_THROW(dialog.address(1000), std::logic_error);           // a button has no address
    EXPECT_THROW(dialog.setEntries(1005, {"a"}), std::logic_error); // the list has rows, not entries
    EXPECT_EQ(dialog.text(1000), "Search");                         // the template's text
    EXPECT_TRUE(dialog.isAddressBlank(1003));
    dialog.setEnabled(1001, false);
    EXPECT_THROW(dialog.click(1001), std::logic_error); // nobody clicks a disabled button
}

TEST(FakeDialogPort, WorkPostedBeforeTheDialogWentNeverRuns)
{
    FakeDialogPort dialog(vyr::kAboutDialogId);
    AboutLogic logic;
    dialog.start(logic);
    int ran = 0;
    dialog.post([&] { ++ran; });
    dialog.post([&] { dialog.post([&] { ++ran; }); }); // work that posts more
    EXPECT_EQ(dialog.runPosted(), 3);
    dialog.post([&] { ++ran; });
    dialog.destroy();
    dialog.post([&] { ++ran; });
    EXPECT_EQ(dialog.runPosted(), 0);
    EXPECT_EQ(ran, 2);
}

TEST(AboutLogic, OkAndEnterCloseTheBoxCancelToo)
{
    struct Case {
        const char* how;
        void (*act)(FakeDialogPort&);
        int result;
    };
    const Case cases[] = {
        {"确定 clicked", [](FakeDialogPort& d) { d.click(1); }, 1},
        {"Enter", [](FakeDialogPort& d) { d.pressEnter(); }, 1},
        {"Esc", [](FakeDialogPort& d) { d.pressEscape(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        FakeDialogPort dialog(vyr::kAboutDialogId);
        AboutLogic logic;
        dialog.start(logic);
        c.act(dialog);
        EXPECT_EQ(dialog.closedWith(), c.result);
    }
}
