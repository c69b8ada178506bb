/*
 * Stands between Qt's messages and standard error, with one static State shared by all the
 * functions. From HoldToolkitMessagesWhileStarting until ToolkitStarted, Handle queues what
 * arrives, and a fatal message ends the process through CannotStart. ToolkitStarted replays the
 * queue through Pass; after that, messages go on to the previous handler, except painting
 * failures, which are replaced by a single line.
 */
#include "tester/qt_messages.h"

#include <QtGlobal>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tester {
namespace {

constexpr const char* kProgram = "CorvaneImageListTester";

struct State {
    QtMessageHandler previous = nullptr;
    bool starting = false;
    std::vector<std::pair<QtMsgType, QString>> held;
    int bitsPerPixel = 0;
    bool paintFailureSaid = false;
};

State& TheState() {
    static State state;
    return state;
}

[[noreturn]] void CannotStart(const QString& fatal) {
    const State& state = TheState();
    // The first warning names the cause; the fatal message itself only gives up.
    QString cause = fatal.section('\n', 0, 0);
    bool noDisplay = false, found = false;
    for (const auto& [type, text] : state.held) {
        noDisplay = noDisplay || text.contains("could not connect to display");
        if (!found && (type == QtWarningMsg || type == QtCriticalMsg)) {
            cause = text;
            found = true;
        }
    }
    if (noDisplay) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "%s: no display could be opened (DISPLAY='%s'); to run without one, "
                     "use QT_QPA_PLATFORM=offscreen, e.g. QT_QPA_PLATFORM=offscreen %s "
                     "--click cmdShow --screenshot /tmp/window.png\n",
                     kProgram, display ? display : "", kProgram);
    } else {
        std::fprintf(stderr,
                     "%s: the window toolkit could not start (%s); to run without a display, "
                     "use QT_QPA_PLATFORM=offscreen\n",
                     kProgram, qUtf8Printable(cause));
    }
    // _Exit runs no destructors or atexit handlers and need not flush streams, so this is done by
    // hand. Returning instead would let Qt abort the process.
    std::fflush(stderr);
    std::_Exit(1);
}

void Pass(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (TheState().previous)
        TheState().previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

bool IsPaintFailure(const QString& text) {
    return text.startsWith("QPainter::") || text.startsWith("QWidget::paintEngine");
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    State& state = TheState();
    if (state.starting) {
        if (type == QtFatalMsg) CannotStart(text);
        state.held.emplace_back(type, text);
        return;
    }
    if (IsPaintFailure(text)) {
        if (state.paintFailureSaid) return;
        state.paintFailureSaid = true;
        std::fprintf(stderr,
                     "%s: the window toolkit cannot draw on this display (%d bits per pixel), "
                     "so the window stays blank; use a display of 24 bits per pixel, or run "
                     "offscreen (QT_QPA_PLATFORM=offscreen)\n",
                     kProgram, state.bitsPerPixel);
        return;
    }
    Pass(type, context, text);
}

}  // namespace

void HoldToolkitMessagesWhileStarting() {
    State& state = TheState();
    state.starting = true;
    // The flag is set before the install, so the first message to arrive is already held. Call
    // this once: a second call would store Handle as its own previous handler, and Pass would
    // recurse.
    state.previous = qInstallMessageHandler(Handle);
}

void ToolkitStarted(int displayBitsPerPixel) {
    State& state = TheState();
    // Cleared before the replay; otherwise a message raised during it would be appended to the
    // vector the loop is walking.
    state.starting = false;
    state.bitsPerPixel = displayBitsPerPixel;
    // Only type and text were queued, so the replay has no file, line or category to give. It
    // calls Pass directly, so held messages skip the paint failure filter.
    const QMessageLogContext none;
    for (const auto& [type, text] : state.held) Pass(type, none, text);
    state.held.clear();
}

}  // namespace tester
