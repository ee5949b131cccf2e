#include "program_runs.h"

#include "polling.h"
#include "program_under_test.h"
#include "utf8_text.h"
#include "window_access.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vyr::window_driver {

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
    if (!waitUntil([&] { return listRowCount(list) >= static_cast<int>(options.terminals.size()); }, 10s)) {
        std::fprintf(stderr, "window_driver: Search listed %d terminals in 10 s\n", listRowCount(list));
        return 1;
    }
    // The window in front, as after a person's click; later answers and the
    // status line have their moment to be drawn.
    giveFocus(GetDlgItem(window, 1000));
    Sleep(1000);
    RECT place{};
    GetWindowRect(window, &place);
    FILE* posed = _wfopen(options.posedFile.c_str(), L"wb");
    if (!posed) {
        std::fprintf(stderr, "window_driver: cannot write %s\n",
                     platform::utf8FromWide(options.posedFile).c_str());
        return 1;
    }
    std::fprintf(posed, "%ld %ld %ld %ld\n", place.left, place.top, place.right - place.left,
                 place.bottom - place.top);
    std::fclose(posed);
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
        QueryPerformanceCounter(&started);
        if (!program.start(options.program, options.folder, error)) {
            std::fprintf(stderr, "window_driver: %s\n", error.c_str());
            return 1;
        }
        // FindWindow by the caption, and the window it finds is this program's and shown.
        const bool found = waitUntil(
            [&] {
                HWND window = FindWindowW(nullptr, L"Vyr_Config");
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                return window && owner == program.id() && IsWindowVisible(window);
            },
            60s);
        QueryPerformanceCounter(&shown);
        if (!found) {
            std::fprintf(stderr, "window_driver: start %d: no window in 60 s\n", run + 1);
            return 1;
        }
        seconds.push_back(double(shown.QuadPart - started.QuadPart) / double(frequency.QuadPart));
        std::printf("start %d: window shown after %.3f s\n", run + 1, seconds.back());
        program.stop();
    }
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    std::printf("start to window shown: median %.3f s of %zu (fastest %.3f s, slowest %.3f s)\n", median, n,
                seconds.front(), seconds.back());
    return 0;
}

} // namespace vyr::window_driver
