// The Corvane Image List Class Tester: one window that exercises the keyed image list.
#include "tester/automation.h"
#include "tester/qt_desktop.h"
#include "tester/qt_form_window.h"
#include "tester/qt_messages.h"

#include "resources/tester_resources.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Returns the exit status: 0 when all went well, 1 when the screenshot could not be written, 2 for
// an unknown name.
int RunScript(QApplication& app, tester::FormWindow& window, const tester::Script& script) {
    int status = 0;
    // Set before show, so that the first activation is not missed. The captured locals stay alive
    // because exec below does not return until the callback calls exit.
    window.OnActivated([&] {
        for (const std::string& name : script.clicks) {
            if (!window.Click(name)) {
                std::cerr << "CorvaneImageListTester: no button or option named '" << name
                          << "'\n";
                // The remaining clicks and the screenshot are skipped, as the window would not be
                // in the state the script asked for.
                status = 2;
                break;
            }
        }
        if (status == 0 && !script.screenshot.empty() &&
            !window.grab().save(QString::fromStdString(script.screenshot),
                                script.screenshotFormat.c_str())) {
            std::cerr << "CorvaneImageListTester: cannot write '" << script.screenshot << "'\n";
            status = 1;
        }
        app.exit(status);
    });
    window.show();
    window.activateWindow();  // offscreen too, so that the picture shows where the focus is
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (tester::AsksForHelp(std::vector<std::string>(argv + (argc > 0), argv + argc))) {
        std::cout << tester::kUsage;  // needs no display
        return 0;
    }
    // The restart hands these on unchanged, so that the new process sees Qt's flags too.
    const std::vector<std::string> originalArgs(argv, argv + argc);  // before Qt takes its own
    // Has to run before the QApplication exists, because Qt reads its scaling variables while it
    // starts.
    const tester::DesktopScaling scaling = tester::TakeOverDesktopScaling();
    tester::HoldToolkitMessagesWhileStarting();
    QApplication app(argc, argv);  // takes out Qt's own flags
    const QScreen* screen = QGuiApplication::primaryScreen();
    // When a restart succeeds, the process is replaced and this call does not return, so it comes
    // before the window is made. If it fails, the program carries on at the toolkit's scale.
    tester::RestartAtDeviceRatioOne(scaling, originalArgs);
    tester::ToolkitStarted(screen ? screen->depth() : 0);

    std::vector<std::string> args;
    for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());
    std::string error;
    const std::optional<tester::Script> script = tester::ParseArguments(args, &error);
    if (!script) {
        std::cerr << "CorvaneImageListTester: " << error << '\n' << tester::kUsage;
        return 2;
    }

    crvn::RegisterTesterResources();
    tester::UseWindowLook(app);
    // The palette is read after UseWindowLook, since setting a style can change it. The dpi must
    // be in place before the window is built from it.
    tester::AdoptDesktop(screen, QApplication::palette(), tester::DesktopFactor(screen, scaling));

    using Report = tester::FormWindow::ErrorReport;
    // The window follows the screen it is on, so its surface is made for the largest.
    const auto dpiOf = [&scaling](const QScreen* s) {
        return tester::ScreenDpi(s, tester::DesktopFactor(s, scaling));
    };
    // With screens at 96 and 144 dpi this ends as 144; a screen whose dpi cannot be worked out
    // counts as 0.
    int largestDpi = 0;
    for (const QScreen* s : QGuiApplication::screens())
        largestDpi = std::max({largestDpi, dpiOf(s).x, dpiOf(s).y});
    // A scripted run reports to standard error, as a modal message box would hold the script up
    // until somebody closed it.
    tester::FormWindow window(script->Scripted() ? Report::StandardError : Report::MessageBox,
                              largestDpi);
    window.FollowScreens(dpiOf, [&scaling](const QScreen* s) { return tester::CompositorScale(s, scaling); });
    if (script->trace) window.Trace(&std::cout);
    if (script->Scripted()) return RunScript(app, window, *script);
    window.show();
    return app.exec();
}
