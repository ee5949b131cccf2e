/*
 * Builds the application object, runs InitInstance and returns 0 from main.
 */
#include "vyr_config_app.h"

int main(int argc, char** argv)
{
    CVyr_ConfigApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
