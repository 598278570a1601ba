#pragma once
// What the Windows window tests and the guide's pictures share: waiting,
// with the windows' messages handled, for a session's run to end.

#include <windows.h>

#include "win32ui/MessageLoop.h"
#include "win32ui/Session.h"

namespace torvane::win32ui {

// Handles the windows' messages until the session's run has ended and what
// it showed is drawn. False when it has not ended after a bound that only
// keeps a broken caller from hanging.
[[nodiscard]] inline bool RunEnded(Session& s) {
    constexpr DWORD RunWithinMs = 60000;
    const DWORD start = ::GetTickCount();
    while (s.run().running() && ::GetTickCount() - start < RunWithinMs) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        DispatchPending();
    }
    DispatchPending();
    return !s.run().running();
}

}  // namespace torvane::win32ui
