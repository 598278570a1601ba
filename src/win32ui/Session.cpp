#include "win32ui/Session.h"

#include <string>

namespace torvane::win32ui {

namespace {

void Warn(const std::string& message) { ShowWarningBox(message); }

}  // namespace

Session::Session(const GuiOptions& options, Platform& platform)
    : WindowSession(options, platform, Warn, Warn, thread_, boxHost_), windows_(parts(), options) {}

Session::~Session() { endRun(); }

}  // namespace torvane::win32ui
