// Without a display the windows cannot open: torvane says so and what to use
// instead, before Qt would abort the program.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "shell/ExitCodes.h"
#include "qt/StartUp.h"

namespace torvane::test {
namespace {

// NoDisplayMessage returns an empty text when the windows may open and a refusal otherwise. For
// example, "wayland;linuxfb" passes with no display set because the frame buffer needs none, while
// "wayland;xcb" is refused. A command-line "-platform xcb" is refused although the environment
// asks for offscreen, and "--station offscreen" is refused because that value is not a platform.
TEST(NoDisplay, WindowsNeedADisplayUnlessQtIsToldToDrawWithoutOne) {
    using Environment = std::map<std::string, std::string>;
    const struct {
        const char* what;
        Environment environment;
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {"nothing set", {}, {}, true},
        {"an X display", {{"DISPLAY", ":0"}}, {}, false},
        {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {"X asked for without a display", {{"QT_QPA_PLATFORM", "xcb"}}, {}, true},
        {"Wayland then X, neither there", {{"QT_QPA_PLATFORM", "wayland;xcb"}}, {}, true},
        {"drawn off screen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {"off screen, with options", {{"QT_QPA_PLATFORM", "offscreen:configfile=/tmp/screens.json"}}, {}, false},
        {"Wayland, else the frame buffer", {{"QT_QPA_PLATFORM", "wayland;linuxfb"}}, {}, false},
        {"the command line's platform", {}, {"-platform", "minimal"}, false},
        {"the command line outranks the environment", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true},
        {"a port named like the option's value", {}, {"--station", "offscreen"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = NoDisplayMessage(
            [&](const char* name) {
                const auto it = c.environment.find(name);
                return it == c.environment.end() ? std::string() : it->second;
            },
            c.args);
        // A non-empty message means the windows were refused; it is printed on failure.
        EXPECT_EQ(!message.empty(), c.refused) << message;
    }
}

// The program itself, started as from a console with no desktop.
TEST(NoDisplay, TheProgramSaysWhatToUseInsteadAndEndsWithExitCode1) {
    // env -u removes the three variables from the child's environment, so the program starts as
    // from a console whatever the test's own environment holds.
    const std::vector<std::string> noDisplay{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                             "QT_QPA_PLATFORM"};
    // Covers no options, --station with no value, and a platform that needs the display that is
    // absent.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--station"}, {"-platform", "xcb"}}) {
        std::vector<std::string> argv = noDisplay;
        argv.push_back(TORVANE_GUI);
        argv.insert(argv.end(), args.begin(), args.end());
        // The trace names the first option after the program path, or "no options" when there is
        // none.
        SCOPED_TRACE(argv.size() > noDisplay.size() + 1 ? argv[noDisplay.size() + 1] : "no options");
        const Result r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, ExitStartFailed) << r.err;
        // The message has to name the problem, the command-line tool to use instead, and the
        // variable that would provide a display.
        EXPECT_NE(r.err.find("no display to show the windows on"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("torvane-cli update"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace torvane::test
