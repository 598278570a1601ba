#include "win32ui/MessageLoop.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "win32ui/MessageBoxes.h"

namespace torvane::win32ui {

namespace {

constexpr wchar_t TaskWindowClass[] = L"TorvaneTasks";
constexpr UINT RunTask = WM_APP + 1;  // lParam: a std::function<void()>* the window deletes

using Task = std::function<void()>;

// A task the queue will not take now (it is full) is tried again this often,
// from another thread, as long as it may take the windows' thread to catch
// up: the end of a run or of a station's port must reach the window.
constexpr DWORD PostRetryMs = 10;
constexpr int PostTries = 500;

}  // namespace

void Dispatch(MSG& message) {
    HWND top = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (top != nullptr && ::IsDialogMessageW(top, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

void DispatchPending() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that waits for it
            return;
        }
        Dispatch(message);
    }
}

int RunMessageLoop() {
    MSG message;
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return 1;
        Dispatch(message);
    }
    return static_cast<int>(message.wParam);
}

TaskWindow::TaskWindow() {
    static const bool registered = [] {
        WNDCLASSEXW tasks{};
        tasks.cbSize = sizeof tasks;
        tasks.lpfnWndProc = Procedure;
        tasks.hInstance = ::GetModuleHandleW(nullptr);
        tasks.lpszClassName = TaskWindowClass;
        ::RegisterClassExW(&tasks);
        return true;
    }();
    (void)registered;
    hwnd_ = ::CreateWindowExW(0, TaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr)
        throw std::runtime_error("cannot create the task window (error " + std::to_string(::GetLastError()) + ")");
}

TaskWindow::~TaskWindow() {
    MSG message;
    while (::PeekMessageW(&message, hwnd_, RunTask, RunTask, PM_REMOVE))
        delete reinterpret_cast<Task*>(message.lParam);
    ::DestroyWindow(hwnd_);
}

void TaskWindow::post(std::function<void()> task) {
    auto owned = std::make_unique<Task>(std::move(task));
    const bool elsewhere = ::GetWindowThreadProcessId(hwnd_, nullptr) != ::GetCurrentThreadId();
    for (int attempt = 0; attempt < PostTries; ++attempt) {
        if (::PostMessageW(hwnd_, RunTask, 0, reinterpret_cast<LPARAM>(owned.get()))) {
            owned.release();  // the window deletes it
            return;
        }
        if (!elsewhere || !::IsWindow(hwnd_)) return;
        ::Sleep(PostRetryMs);
    }
}

LRESULT CALLBACK TaskWindow::Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message != RunTask) return ::DefWindowProcW(hwnd, message, w, l);
    const std::unique_ptr<Task> task(reinterpret_cast<Task*>(l));
    // An exception must not cross the system's message dispatch.
    try {
        (*task)();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    return 0;
}

}  // namespace torvane::win32ui
