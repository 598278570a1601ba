#pragma once
// What one running updater with windows holds besides its windows, the same
// whichever window system draws them: the settings, the services the windows
// use, the port list, the front end (chosen once, here) and the run's
// context wired to the platform, and the thread the runs go out on. A window
// system's session adds its thread's queue, its message boxes and the
// windows, and says how it warns the user without waiting for an answer.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "platform/PortEnumerator.h"
#include "platform/SettingsBackend.h"
#include "shell/SettingsStore.h"
#include "ui/FrontEndContext.h"
#include "ui/GuiOptions.h"
#include "ui/GuiServices.h"
#include "ui/WindowRun.h"

namespace torvane {

// Shows a warning beside the windows; the runs go on meanwhile.
using WarnUser = std::function<void(const std::string& message)>;

class WindowSession {
public:
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    FrontEnd frontEnd() const { return frontEnd_; }
    FrontEndContext& context() { return ctx_; }
    WindowRun& run() { return run_; }

    // What the windows are made with (ui/WindowSet.h).
    struct Parts {
        FrontEnd frontEnd;
        FrontEndContext& ctx;
        GuiServices& services;
        PortEnumerator& ports;
        WindowRun& run;
    };
    Parts parts() { return {frontEnd_, ctx_, services_, *portEnumerator_, run_}; }

protected:
    // Settings that cannot be read are set aside, not lost: `warn` tells the
    // user. A run log that cannot be written is told once with `warnAside`,
    // which must not wait for the user.
    // `thread` is the queue of the windows' thread and `boxes` their message
    // boxes; both must outlive the session. The context is wired to the
    // platform's ports and clock, the run's waits, `boxes` and `warn` for
    // the port's notices.
    WindowSession(const GuiOptions& options, Platform& platform, const WarnUser& warn, WarnUser warnAside,
                  WindowThread& thread, MessageBoxHost& boxes);
    ~WindowSession() = default;
    // Before the windows go: a run that is out stops at its next wait and
    // ends (its record is kept).
    void endRun() { run_.finish(); }

    std::unique_ptr<SettingsBackend> settingsBackend_;
    SettingsStore settings_;
    GuiServices services_;
    std::unique_ptr<PortEnumerator> portEnumerator_;
    FrontEnd frontEnd_;
    FrontEndContext ctx_;
    WindowRun run_;
};

// Appends each run's record to the run log of `files`. A log that cannot be
// written must not stop the updating: the failure is said on stderr every
// time, and once with `warn`, for a window started from a menu has no
// terminal to show stderr.
RunLogAppender RunLogTo(RecordFiles& files, WarnUser warn);

}  // namespace torvane
