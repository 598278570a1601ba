/*
 * Starts the GUI: the updater behind a single-instance claim, or the station window without one.
 * Each runs Qt's event loop inside RunShowingErrors, which turns an escaping exception into an
 * error box and the ExitStartFailed code. NoDisplayMessage checks the environment and command line
 * for a display Qt can draw on. While the updater runs, quitting on the last closed window is off,
 * and the loop ends on the front window's closed signal. Exceptions thrown inside event handlers
 * are caught in GuiApplication::notify, so the loop keeps going.
 */
#include "qt/StartUp.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "shell/ExitCodes.h"
#include "shell/SingleInstance.h"
#include "ui/EndTexts.h"
#include "qt/GuiSession.h"
#include "qt/StationWindow.h"

namespace torvane {

namespace {

QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Runs the windows; an error that escapes them is shown in a box and ends
// the program with ExitStartFailed.
int RunShowingErrors(const StartUpBoxes& boxes, const std::function<void()>& windows) {
    try {
        windows();
        return 0;
    } catch (const std::exception& e) {
        // boxes.error may be empty; the exit code is ExitStartFailed either way.
        if (boxes.error) boxes.error(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (boxes.error) boxes.error(Latin1(UnexpectedStopText));
    }
    return ExitStartFailed;
}

// Qt's platforms that draw on an X server or a Wayland compositor.
bool NeedsDisplay(std::string_view platform) {
    // Only the name before any colon counts: "wayland-egl:opt" gives "wayland-egl", which needs a
    // display; "offscreen" does not.
    platform = platform.substr(0, platform.find(':'));  // "xcb:option=value"
    return platform == "xcb" || platform.starts_with("wayland");
}

}  // namespace

std::string NoDisplayMessage(const std::function<std::string(const char*)>& variable,
                             const std::vector<std::string>& args) {
    if (!variable("DISPLAY").empty() || !variable("WAYLAND_DISPLAY").empty()) return {};
    // The command line's choice outranks the environment's; a list names
    // platforms to try in turn.
    std::string platforms = variable("QT_QPA_PLATFORM");
    // The last -platform wins; one given as the final argument, with no value after it, is
    // ignored.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-platform" || args[i] == "--platform") platforms = args[i + 1];
    // The test from <= size lets the piece after the last ';' be read. "xcb;;offscreen" yields
    // xcb, then an empty piece that is skipped, then offscreen, which returns no message. An empty
    // list gives the message.
    for (std::size_t from = 0; !platforms.empty() && from <= platforms.size();) {
        const std::size_t end = std::min(platforms.find(';', from), platforms.size());
        const std::string_view one = std::string_view(platforms).substr(from, end - from);
        if (!one.empty() && !NeedsDisplay(one)) return {};
        from = end + 1;
    }
    return "torvane: no display to show the windows on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
           "Without windows, update with torvane-cli update (torvane-cli update --help lists its options);\n"
           "for the windows, run torvane in a desktop session or set DISPLAY.\n";
}

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuiApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(Latin1(UnexpectedErrorText));
    }
    // Returning false reports the event as not handled.
    return false;
}

int StartUp(const GuiOptions& options, InstanceGuard& guard, const StartUpBoxes& boxes) {
    const bool first = ClaimSingleInstance(guard, [&](std::string_view text, std::string_view caption) {
        SetApplicationTitle("");
        if (boxes.topmost) boxes.topmost(Latin1(text), Latin1(caption));
    });
    if (!first) return 0;

    // Closing a dialog never ends the program; closing the main window does.
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    const int exitCode = RunShowingErrors(boxes, [&] {
        GuiSession session(options);
        FrontEndWindow& front = session.frontWindow();
        // Queued, so quit runs only after the code emitting closed has returned.
        QObject::connect(&front, &FrontEndWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        front.show();
        QApplication::exec();
    });
    // This is restored after errors too, since RunShowingErrors catches them; the guard is
    // released after that.
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    guard.release();
    return exitCode;
}

int StartStation(const GuiOptions& options, const std::vector<int>& ports, const StartUpBoxes& boxes) {
    return RunShowingErrors(boxes, [&] {
        StationWindow window(HostPlatform(), StationSettingsFor(options.identity), ports);
        window.show();
        QApplication::exec();
    });
}

}  // namespace torvane
