// The Win32 front end's dialog: any of the program's templates built in memory
// and run modally with DialogBoxIndirectParamW, its controls reached by their
// template numbers, the user's actions handed to the dialog's logic. One class
// for every template: the logic (window_logic/) knows no toolkit.
#pragma once

#include "dialog_port.h"
#include "glyph_fallback.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vyr::win32 {

class Win32DialogPort final : public ui::DialogPort {
public:
    // Runs the dialog of template `templateId` with `logic`, modally, owned by
    // `owner` (none: the program's main window); returns the dialog's result
    // (1 OK, 2 Cancel/Close, -1 when the system could not make the dialog:
    // GetLastError says why). The controls numbered in `omitted` are left
    // out of the window.
    static int run(HINSTANCE instance, HWND owner, int templateId, ui::DialogLogic& logic,
                   const std::vector<int>& omitted = {});

    ~Win32DialogPort() override;

    std::string text(int id) const override;
    void setText(int id, const std::string& text) override;
    void insertAtCaret(int id, const std::string& text) override;
    void makeSecret(int id) override;
    SecretBytes takeSecret(int id) override;
    void setTextLimit(int id, int maxChars) override;

    bool isChecked(int id) const override;
    void setChecked(int id, bool checked) override;

    void setEntries(int id, const std::vector<std::string>& entries) override;
    int entryCount(int id) const override;
    int selection(int id) const override;
    void select(int id, int position) override;

    std::uint32_t address(int id) const override;
    bool isAddressBlank(int id) const override;
    void setAddress(int id, std::uint32_t hostOrder) override;
    void clearAddress(int id) override;

    void setColumns(int id, const std::vector<ui::ListColumn>& columns) override;
    void clearRows(int id) override;
    void insertRow(int id, int position, const std::vector<std::string>& cells) override;
    int rowCount(int id) const override;
    std::string cellText(int id, int row, int column) const override;
    void setRowMark(int id, int row, ui::RowMark mark) override;

    void setEnabled(int id, bool enabled) override;
    bool isEnabled(int id) const override;
    void setVisible(int id, bool visible) override;
    void setFocus(int id) override;

    void showStatus(const std::string& text) override;
    void showMessage(const std::string& text, ui::MessageKind kind) override;
    bool askYesNo(const std::string& text) override;
    ui::PasswordAnswer askPassword(ui::PasswordQuestion question) override;
    ui::AdminPasswordAnswer askAdminPasswords(const ui::AdminPasswordQuestion& question) override;

    void post(std::function<void()> work) override;
    void startTimer(int intervalMs, std::function<void()> tick) override;
    void stopTimer() override;

    int runChild(int templateId, ui::DialogLogic& logic) override;
    void close(int result) override;

private:
    // What post() reaches from other threads; it outlives the window (the
    // port lives until the dialog has returned), and work posted once the
    // window is gone is dropped.
    struct PostQueue {
        std::mutex mutex;
        HWND window = nullptr;
        bool gone = false;
        std::deque<std::function<void()>> work;
    };

    Win32DialogPort(HINSTANCE instance, int templateId, ui::DialogLogic& logic);
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL initDialog();
    void command(int id, int code);
    INT_PTR notify(const NMHDR& header);
    void contextMenu(LPARAM where);
    void runPosted();
    void destroy();
    HWND item(int id) const;

    HINSTANCE m_instance;
    int m_templateId;
    ui::DialogLogic& m_logic;
    HWND m_window = nullptr;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    PostQueue m_posted;
    std::function<void()> m_tick;
    int m_timerInterval = 0;
    std::set<int> m_secrets;
    // Fonts for the texts the template's font cannot draw (released after the dialog).
    GlyphFallback m_glyphs;
    bool m_focusChosen = false; // the logic set the focus while the dialog opened
};

} // namespace vyr::win32
