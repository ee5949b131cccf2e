#include "command_line.h"
#include "vyr_config_app.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// While the toolkit opens the display: its messages are held back, and a
// failure to open one, which the toolkit ends with an abort, becomes one line
// and the exit status for no display instead.
QtMessageHandler g_previousHandler = nullptr;
std::vector<std::pair<QtMsgType, std::string>> g_heldMessages;

void holdWhileOpening(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        g_heldMessages.emplace_back(type, message.toStdString());
        (void)context;
        return;
    }
    // The first thing the toolkit said is the reason ("could not connect to display :1").
    std::string reason = message.section(QLatin1Char('\n'), 0, 0).toStdString();
    for (const auto& [held, text] : g_heldMessages)
        if (held == QtWarningMsg || held == QtCriticalMsg) {
            reason = text;
            break;
        }
    std::fprintf(stderr, "vyr_config: cannot open the window: %s\n", reason.c_str());
    std::fflush(stderr);
    std::_Exit(vyr::kExitNoDisplay);
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before any display is opened: they need none.
    const std::vector<std::string> words(argv + 1, argv + argc);
    const vyr::StartChoice choice = vyr::readCommandLine(words);
    switch (choice.action) {
    case vyr::StartChoice::Action::Help:
    case vyr::StartChoice::Action::Version:
        std::fputs(choice.text.c_str(), stdout);
        return choice.exitStatus;
    case vyr::StartChoice::Action::Refuse:
        std::fputs(choice.text.c_str(), stderr);
        return choice.exitStatus;
    case vyr::StartChoice::Action::OpenWindow:
        break;
    }
    if (const std::string missing = vyr::missingDisplay(words, &environment); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return vyr::kExitNoDisplay;
    }

    g_previousHandler = qInstallMessageHandler(&holdWhileOpening);
    CVyr_ConfigApp theApp(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    // The display opened: what the toolkit said meanwhile is told as usual.
    for (const auto& [type, text] : g_heldMessages)
        qt_message_output(type, QMessageLogContext(), QString::fromStdString(text));
    g_heldMessages.clear();

    theApp.InitInstance();
    return 0;
}
