/*
 * Builds the windowed updater's shared core in member order: settings over the platform's backend,
 * services given a run-log appender, the port enumerator, the front end picked from the product
 * identity, its context and the run. The body then wires the context. RunLogTo makes the appender.
 */
#include "ui/WindowSession.h"

#include <cstdio>
#include <optional>

#include "shell/ProductIdentity.h"

namespace torvane {

WindowSession::WindowSession(const GuiOptions& options, Platform& platform, const WarnUser& warn,
                             WarnUser warnAside, WindowThread& thread, MessageBoxHost& boxes)
    : settingsBackend_(platform.settings()),
      settings_{*settingsBackend_, warn},
      services_{settings_, platform.udpListeners(), platform, RunLogTo(platform.recordFiles(), std::move(warnAside)),
                run_},
      portEnumerator_(platform.portEnumerator()),
      frontEnd_(ChooseFrontEnd(options.identity ? std::optional<std::string_view>(*options.identity) : std::nullopt)),
      ctx_(frontEnd_),
      run_(ctx_, platform.clock(), thread) {
    // Runs after run_ exists, so its pump, boxes and notices can be taken; no trace is wired.
    WireRun(ctx_, {.ports = platform.serialPorts(),
                   .pump = run_.pump(),
                   .clock = &platform.clock(),
                   .host = &run_.boxes(boxes),
                   .notice = run_.notices(warn),
                   .trace = {}});
}

RunLogAppender RunLogTo(RecordFiles& files, WarnUser warn) {
    return [&files, warn = std::move(warn), told = false](const std::string& record) mutable {
        const std::string path = files.runLogPath();
        const std::string failure = files.appendLine(path, record);
        if (failure.empty()) return;
        std::fprintf(stderr, "torvane: the run was not recorded in %s: %s\n", path.c_str(), failure.c_str());
        // told lives in the lambda, so each appender warns the user at most once.
        if (told) return;
        told = true;
        warn("The runs are not recorded in " + path + ": " + failure);
    };
}

}  // namespace torvane
