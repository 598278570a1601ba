#pragma once
// The windows' thread: its message loop, and a queue of tasks that other
// threads hand it (a window's run shows its progress and asks its message
// boxes through it).

#include <windows.h>

#include <functional>

#include "ui/WindowRun.h"

namespace torvane::win32ui {

// Hands one message to its window; keyboard navigation (Tab, Enter, the
// underlined letters) goes through the window it belongs to first.
void Dispatch(MSG& message);

// Handles every message waiting now. A quit request stays queued for the
// message loop.
void DispatchPending();

// The message loop: until the program is asked to quit. Returns the exit code it was given.
int RunMessageLoop();

// Tasks posted as messages to a message-only window, so that every loop
// that dispatches the thread's messages runs them: the main loop, a message
// box's, a menu's, and the move loop of a window being dragged.
class TaskWindow : public WindowThread {
public:
    TaskWindow();   // on the windows' thread
    ~TaskWindow();  // drops what is still queued
    TaskWindow(const TaskWindow&) = delete;
    TaskWindow& operator=(const TaskWindow&) = delete;
    // From any thread. A task the queue cannot take (it is full) is tried
    // again for a while from another thread, and then dropped.
    void post(std::function<void()> task) override;

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l);
    HWND hwnd_;
};

}  // namespace torvane::win32ui
