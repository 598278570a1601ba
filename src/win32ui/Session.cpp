/*
 * Passes the kit session warning boxes and the task queue and box host, which the earlier base
 * builds first.
 */
#include "win32ui/Session.h"

#include <string>

namespace torvane::win32ui {

namespace {

void Warn(const std::string& message) { ShowWarningBox(message); }

}  // namespace

Session::Session(const GuiOptions& options, Platform& platform)
    : KitSession(options, platform, Warn, Warn, thread_, boxHost_) {}

}  // namespace torvane::win32ui
