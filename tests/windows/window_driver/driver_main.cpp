// window_driver.exe: the cases (test_vyr_config_window.cpp), or one of the
// program runs the screenshot and the figures use (program_runs.h).
#include "driver_options.h"
#include "program_runs.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace vyr::window_driver;
    ::testing::InitGoogleTest(&argc, argv);
    std::string error;
    DriverOptions& options = driverOptions();
    if (!readDriverOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "window_driver: %s\n", error.c_str());
        return 2;
    }
    if (options.measureStarts > 0)
        return measureStart(options);
    if (!options.posedFile.empty())
        return poseAfterSearch(options);
    return RUN_ALL_TESTS();
}
