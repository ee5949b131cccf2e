// CVyr_ConfigApp: the application object. Runs the device list window; when it
// closes, the program ends.
#pragma once

#include <QApplication>

class CVyr_ConfigApp : public QApplication {
    Q_OBJECT
public:
    CVyr_ConfigApp(int& argc, char** argv);

    // Runs the device list window modally; returns false, as there is nothing
    // more to run once it has closed.
    bool InitInstance();
};
