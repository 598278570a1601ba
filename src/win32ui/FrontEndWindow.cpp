/*
 * Base of the front-end windows: it creates a fixed-size top-level window with a one-entry menu,
 * sends WM_COMMAND on to the subclass's command, and routes closing through the controller. It
 * shows the attached port and version dialogs. fitExplanation grows or shrinks the whole window as
 * an explanation text's height changes.
 */
#include "win32ui/FrontEndWindow.h"

#include <string>

#include "win32ui/Dialogs.h"
#include "win32ui/MessageBoxes.h"
#include "win32ui/Win32Controls.h"
#include "win32ui/Win32Text.h"

namespace torvane::win32ui {

namespace {

// The menu's one entry sends WM_COMMAND with MenuEntryId and code 0, as command expects.
HMENU MenuWithOneEntry(std::string_view caption, int id) {
    HMENU menu = ::CreateMenu();
    ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), WideOf(caption).c_str());
    return menu;
}

// An edit control breaks lines at "\r\n" only.
std::wstring EditText(std::string_view text) {
    // Each line feed gets a carriage return before it: a\nb becomes a\r\nb.
    std::wstring wide;
    for (const wchar_t c : WideOf(text)) {
        if (c == L'\n') wide.push_back(L'\r');
        wide.push_back(c);
    }
    return wide;
}

// The height `text` takes in the edit control `edit` at `width` screen pixels.
int TextHeight(HWND edit, const std::wstring& text, int width) {
    const LRESULT margins = ::SendMessageW(edit, EM_GETMARGINS, 0, 0);
    // The edit's left and right margins (low and high words) are taken off, so the text wraps at
    // the width the control really uses.
    RECT r{0, 0, width - LOWORD(margins) - HIWORD(margins), 0};
    HDC dc = ::GetDC(edit);
    // The edit's own font is selected so the measure matches what it draws.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
    ::DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(edit, dc);
    return r.bottom - r.top;
}

// Moves a child window down by `by` screen pixels.
void MoveDown(HWND child, int by) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    ::SetWindowPos(child, nullptr, r.left, r.top + by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
    // hint_ keeps the first non-empty caption set; later captions do not change it.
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

// Posted, so the close runs after the current message, through the same close() path as the close
// box.
void FrontEndWindow::closeLater() { ::PostMessageW(hwnd(), WM_CLOSE, 0, 0); }

void FrontEndWindow::showError(const std::string& message) { ShowErrorBox(message); }

HWND FrontEndWindow::makeExplanation(layout::Rect area, int id) {
    explanation_ = MakeChild(hwnd(), L"EDIT", ES_MULTILINE | ES_READONLY | WS_TABSTOP, area, id, font());
    return explanation_;
}

Explainer FrontEndWindow::explainAbove(HWND statusBar, layout::Rect statusBarPlace) {
    using E = layout::Explanation;
    // The strip is inset on both sides at the status bar's y: a 400-wide bar with inset 8 gives x
    // 8, width 384. Its height comes from the text.
    const layout::Rect strip{E::Inset, statusBarPlace.y, statusBarPlace.width - 2 * E::Inset, 0};
    makeExplanation(strip, 0);
    return [this, statusBar, strip](std::string_view text) {
        Draw([this, statusBar, strip, shown = std::string(text)] {
            fitExplanation(explanation_, strip, statusBar, shown);
        });
    };
}

void FrontEndWindow::fitExplanation(HWND label, layout::Rect area, HWND below, std::string_view text) {
    const std::wstring wide = EditText(text);
    const layout::Rect scaled{Scaled(area.x), Scaled(area.y), Scaled(area.width), Scaled(area.height)};
    const int textHeight = text.empty() ? 0 : TextHeight(label, wide, scaled.width);
    const auto place = layout::PlaceExplanation(scaled, textHeight, Scaled(layout::Explanation::Gap));
    // grownBy_ is the growth already applied, so only the difference is applied now: a text
    // needing 40 grows the window by 40, and a later one needing 25 shrinks it by 15.
    const int grow = place.growth - grownBy_;
    grownBy_ = place.growth;
    if (grow != 0) {
        RECT outer{};
        ::GetWindowRect(hwnd(), &outer);
        ::SetWindowPos(hwnd(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + grow,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The window below, the status bar, moves with the bottom edge.
        if (below != nullptr) MoveDown(below, grow);
    }
    const layout::Rect& r = place.text;
    ::SetWindowPos(label, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowTextW(label, wide.c_str());
    ::ShowWindow(label, text.empty() ? SW_HIDE : SW_SHOWNA);
}

void FrontEndWindow::close() {
    // Unless the controller answers Close::Now, the window stays. When it does, the window is only
    // hidden, then onClosed runs if set.
    if (controller().RequestClose() != FrontEndController::Close::Now) return;
    ::ShowWindow(hwnd(), SW_HIDE);
    if (onClosed) onClosed();
}

LRESULT FrontEndWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        // Enter arrives as IDOK; it presses the focused button instead of going to command.
        if (LOWORD(w) == IDOK && HIWORD(w) == BN_CLICKED) {
            PressFocusedButton(hwnd());
            return 0;
        }
        command(LOWORD(w), HIWORD(w));
        return 0;
    // WM_CLOSE does not reach Window::handle: close() alone decides.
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
