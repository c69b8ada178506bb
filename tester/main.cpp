// The Corvane Image List Class Tester: one window that exercises the keyed image list.
#include "tester/automation.h"
#include "tester/qt_desktop.h"
#include "tester/qt_form_window.h"

#include "resources/tester_resources.h"

#include <QApplication>
#include <QFont>
#include <QPixmap>
#include <QStyleFactory>

#include <iostream>

namespace {

// Captions were laid out for a small 8-point sans-serif face; a condensed face keeps the
// longest of them ("Get Picture Strip->") inside its button.
void UseWindowLook(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QFont font("DejaVu Sans Condensed");
    font.setStretch(QFont::Condensed);
    font.setPointSizeF(8);
    app.setFont(font);
}

int RunScript(QApplication& app, tester::FormWindow& window, const tester::Script& script) {
    int status = 0;
    window.OnActivated([&] {
        for (const std::string& name : script.clicks) {
            if (!window.Click(name)) {
                std::cerr << "CorvaneImageListTester: no button or option named '" << name
                          << "'\n";
                status = 2;
                break;
            }
        }
        if (status == 0 && !script.screenshot.empty() &&
            !window.grab().save(QString::fromStdString(script.screenshot), "PNG")) {
            std::cerr << "CorvaneImageListTester: cannot write '" << script.screenshot << "'\n";
            status = 1;
        }
        app.exit(status);
    });
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // takes out Qt's own flags
    std::vector<std::string> args;
    for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());
    std::string error;
    const std::optional<tester::Script> script = tester::ParseArguments(args, &error);
    if (!script) {
        std::cerr << "CorvaneImageListTester: " << error << '\n' << tester::kUsage;
        return 2;
    }
    if (script->help) {
        std::cout << tester::kUsage;
        return 0;
    }

    crvn::RegisterTesterResources();
    UseWindowLook(app);
    tester::AdoptDesktop(QGuiApplication::primaryScreen(), QApplication::palette());

    using Report = tester::FormWindow::ErrorReport;
    tester::FormWindow window(script->Scripted() ? Report::StandardError : Report::MessageBox);
    if (script->Scripted()) return RunScript(app, window, *script);
    window.show();
    return app.exec();
}
