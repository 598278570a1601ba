#include "win32ui/FrontEndWindow.h"

#include "win32ui/Dialogs.h"
#include "win32ui/MessageBoxes.h"
#include "win32ui/Win32Text.h"

namespace torvane::win32ui {

namespace {

HMENU MenuWithOneEntry(std::string_view caption, int id) {
    HMENU menu = ::CreateMenu();
    ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), WideOf(caption).c_str());
    return menu;
}

}  // namespace

FrontEndWindow::FrontEndWindow(FrontEndContext& ctx, GuiServices& services, layout::Size client,
                               layout::Point position, bool maximiseButton, std::string_view menuCaption,
                               std::string_view fontFamily)
    : ctx_(ctx), services_(services), font_(FontFor(fontFamily, layout::DialogFontHeight)) {
    // Fixed single border: the system menu and minimise always, maximise only
    // where the window asks for it (it cannot grow either way).
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    if (maximiseButton) style |= WS_MAXIMIZEBOX;
    create(style, 0, client, position, MenuWithOneEntry(menuCaption, MenuEntryId));
}

void FrontEndWindow::attachDialogs(TForm3* portDialog, TForm4* versionDialog) {
    portDialog_ = portDialog;
    versionDialog_ = versionDialog;
}

void FrontEndWindow::show() {
    KeepOnScreen(hwnd());
    ::ShowWindow(hwnd(), SW_SHOW);
    ::SetForegroundWindow(hwnd());
    ::UpdateWindow(hwnd());
    FocusFirstControl(hwnd());
}

void FrontEndWindow::setCaption(const std::string& caption) {
    if (hint_.empty()) hint_ = caption;
    Window::setCaption(caption);
}

void FrontEndWindow::setApplicationTitle(const std::string& title) { SetApplicationTitle(title); }

void FrontEndWindow::showPortDialog() {
    if (portDialog_ != nullptr) portDialog_->show();
}

void FrontEndWindow::showVersionDialog(const std::string& caption) {
    if (versionDialog_ != nullptr) versionDialog_->show(caption);
}

void FrontEndWindow::closeLater() { ::PostMessageW(hwnd(), WM_CLOSE, 0, 0); }

void FrontEndWindow::showError(const std::string& message) { ShowErrorBox(message); }

void FrontEndWindow::close() {
    if (controller().RequestClose() != FrontEndController::Close::Now) return;
    ::ShowWindow(hwnd(), SW_HIDE);
    if (onClosed) onClosed();
}

LRESULT FrontEndWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(w) == IDOK && HIWORD(w) == BN_CLICKED) {
            PressFocusedButton(hwnd());
            return 0;
        }
        command(LOWORD(w), HIWORD(w));
        return 0;
    case WM_CLOSE:
        close();
        return 0;
    case WM_SETFOCUS:
        // The window itself takes no keys: its first control does.
        FocusFirstControl(hwnd());
        return 0;
    default: break;
    }
    return Window::handle(message, w, l);
}

}  // namespace torvane::win32ui
