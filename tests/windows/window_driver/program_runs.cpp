/*
 * Runs the program for a picture or for timing, in place of the test cases. Both runs start it
 * through ProgramUnderTest and poll with waitUntil, because its windows appear in their own time.
 * Posing clicks Search, waits for the list to fill, may open one further window, and writes the
 * position file last; timing repeats start, wait and stop, then prints the median. Failures go to
 * stderr and give exit status 1.
 */
#include "program_runs.h"

#include "polling.h"
#include "program_under_test.h"
#include "utf8_text.h"
#include "window_access.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vyr::window_driver {

namespace {

constexpr int kAddressColumn = 2; // No., DevNo, IP

// The row of the terminal at `address`, -1 when it is not listed.
int rowOf(const ProgramUnderTest& program, HWND list, const std::string& address)
{
    // The row count is asked again on each pass, since the list belongs to a running program and
    // can still grow.
    for (int row = 0; row < listRowCount(list); ++row) {
        if (listCell(program.handle(), list, row, kAddressColumn) == address)
            return row;
    }
    return -1;
}

// Opens what options.pose names over the searched window, as a person would;
// that window, or nullptr.
HWND openPosed(const ProgramUnderTest& program, HWND window, const DriverOptions& options)
{
    HWND list = GetDlgItem(window, 1005);
    HWND opened = nullptr;
    if (options.pose == "editor") {
        // The first terminal that is not locked.
        const auto open = std::find_if(options.terminals.begin(), options.terminals.end(),
                                       [&](const std::string& address) { return address != options.locked; });
        // Row -1 covers both a list of nothing but locked terminals and an address that is not
        // shown.
        const int row = open == options.terminals.end() ? -1 : rowOf(program, list, *open);
        if (row < 0 || !clickListRow(program.handle(), list, row))
            return nullptr;
        // The result of the wait can be ignored: the predicate stores each lookup in opened, which
        // is still null after a timeout.
        waitUntil([&] { return (opened = ownedWindow(program.id(), window, "Config")) != nullptr; }, 10s);
    } else if (options.pose == "new-config") {
        clickButton(GetDlgItem(window, 1044));
        waitUntil([&] { return (opened = ownedWindow(program.id(), window, "Config")) != nullptr; }, 10s);
    } else if (options.pose == "about") {
        // What choosing the system menu's About item sends the window.
        PostMessageW(window, WM_SYSCOMMAND, 16, 0);
        waitUntil([&] { return (opened = ownedWindow(program.id(), window, "关于 Vyr_Config")) != nullptr; },
                  10s);
    } else if (options.pose == "password") {
        const int row = rowOf(program, list, options.locked);
        if (row < 0 || !clickListRow(program.handle(), list, row))
            return nullptr;
        // Looked up by process alone, unlike the windows above, which are also matched by owner
        // and caption.
        waitUntil([&] { return (opened = passwordDialogOf(program.id())) != nullptr; }, 10s);
    }
    return opened;
}

} // namespace

int poseAfterSearch(const DriverOptions& options)
{
    ProgramUnderTest program;
    std::string error;
    if (!program.start(options.program, options.folder, error)) {
        std::fprintf(stderr, "window_driver: %s\n", error.c_str());
        return 1;
    }
    HWND window = nullptr;
    if (!waitUntil([&] { return (window = mainWindowOf(program.id(), "Vyr_Config")) != nullptr; }, 30s)) {
        std::fprintf(stderr, "window_driver: no window captioned \"Vyr_Config\" in 30 s\n");
        return 1;
    }
    HWND list = GetDlgItem(window, 1005);
    clickButton(GetDlgItem(window, 1000));
    // At least as many rows as addresses, not exactly as many: with three addresses given, a
    // fourth terminal answering does not fail the run.
    if (!waitUntil([&] { return listRowCount(list) >= static_cast<int>(options.terminals.size()); }, 10s)) {
        std::fprintf(stderr, "window_driver: Search listed %d terminals in 10 s\n", listRowCount(list));
        return 1;
    }
    // The window in front, as after a person's click; later answers and the
    // status line have their moment to be drawn.
    giveFocus(GetDlgItem(window, 1000));
    Sleep(1000);
    HWND posed = window;
    if (options.pose != "search") {
        posed = openPosed(program, window, options);
        if (!posed) {
            std::fprintf(stderr, "window_driver: --pose=%s opened nothing in 10 s\n", options.pose.c_str());
            return 1;
        }
        Sleep(1000);
    }
    RECT place{};
    GetWindowRect(posed, &place);
    // Written only now, after the pauses, because the file's appearance tells whoever waits for it
    // that the picture can be taken.
    FILE* file = _wfopen(options.posedFile.c_str(), L"wb");
    if (!file) {
        std::fprintf(stderr, "window_driver: cannot write %s\n",
                     platform::utf8FromWide(options.posedFile).c_str());
        return 1;
    }
    // Edges become a size here: left 100 and right 740 are written as 100 and a width of 640.
    std::fprintf(file, "%ld %ld %ld %ld\n", place.left, place.top, place.right - place.left,
                 place.bottom - place.top);
    std::fclose(file);
    // Reached on success only; the failing returns above skip it.
    program.leaveRunning();
    return 0;
}

int measureStart(const DriverOptions& options)
{
    std::vector<double> seconds;
    for (int run = 0; run < options.measureStarts; ++run) {
        ProgramUnderTest program;
        std::string error;
        LARGE_INTEGER frequency, started, shown;
        QueryPerformanceFrequency(&frequency);
        // Read before start(), so creating the process is part of the measured time.
        QueryPerformanceCounter(&started);
        if (!program.start(options.program, options.folder, error)) {
            std::fprintf(stderr, "window_driver: %s\n", error.c_str());
            return 1;
        }
        // FindWindow by the caption, and the window it finds is this program's and shown.
        const bool found = waitUntil(
            [&] {
                // The caption alone could match another process's window, so the owner and
                // visibility are checked too. With no window found, owner stays 0 and the null
                // handle makes the test false.
                HWND window = FindWindowW(nullptr, L"Vyr_Config");
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                return window && owner == program.id() && IsWindowVisible(window);
            },
            60s);
        // Taken before anything is printed. waitUntil pauses 20 ms between looks, so a time can
        // come out late by about that much.
        QueryPerformanceCounter(&shown);
        if (!found) {
            std::fprintf(stderr, "window_driver: start %d: no window in 60 s\n", run + 1);
            return 1;
        }
        // Ticks over ticks per second: 5,000,000 at a frequency of 10,000,000 is 0.5 s.
        seconds.push_back(double(shown.QuadPart - started.QuadPart) / double(frequency.QuadPart));
        std::printf("start %d: window shown after %.3f s\n", run + 1, seconds.back());
        program.stop();
    }
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    // Needs the sorted order and at least one entry, which the option's lower bound of 1 ensures.
    // Four times 0.4, 0.5, 0.7, 0.9 give (0.5 + 0.7) / 2 = 0.6; with three, the entry at index 1
    // is taken.
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    std::printf("start to window shown: median %.3f s of %zu (fastest %.3f s, slowest %.3f s)\n", median, n,
                seconds.front(), seconds.back());
    return 0;
}

} // namespace vyr::window_driver
