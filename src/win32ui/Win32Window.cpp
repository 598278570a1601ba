/*
 * Gives the controls their shared Win32 plumbing: design-pixel scaling from the screen's DPI,
 * colour and font lookup, child-window creation, and the top-level Window with its window
 * procedure. RegisterWindowClasses registers the window and panel classes and makes the draw queue
 * on the calling thread, once per process; Window::create calls it before making its window. The
 * Window pointer passed to CreateWindowExW is stored at WM_NCCREATE, and Procedure routes messages
 * through it to handle, which paints owner-drawn children and colours statics.
 */
#include "win32ui/Win32Window.h"

#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "ui/EndTexts.h"
#include "win32ui/MessageBoxes.h"
#include "win32ui/Win32Controls.h"
#include "win32ui/Win32Text.h"

namespace torvane::win32ui {

namespace {

// Layouts are given in pixels at 96 dpi; Scaled converts from it.
constexpr int DesignDpi = 96;
// A colour with its whole top byte set names a system colour whose index is in the low byte;
// ToColorRef resolves it.
constexpr Colour ThemeColourFlag = 0xFF000000;
constexpr Colour ThemeIndexMask = 0x000000FF;
constexpr wchar_t WindowClass[] = L"TorvaneWindow";

int ScreenDpi() {
    // Read once from the screen DC; a missing DC or a non-positive value falls back to 96.
    static const int dpi = [] {
        HDC screen = ::GetDC(nullptr);
        const int d = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : DesignDpi;
        if (screen != nullptr) ::ReleaseDC(nullptr, screen);
        return d > 0 ? d : DesignDpi;
    }();
    return dpi;
}

// FontFor keys its cache on this face name, so all unknown families share one entry per height and
// style.
std::wstring FaceOf(std::string_view family) {
    if (family == layout::SerifFont) return L"Times New Roman";
    if (family == layout::MonoFont) return L"Courier New";
    if (family == layout::TahomaFont) return L"Tahoma";
    return L"Microsoft Sans Serif";  // "MS Sans Serif" and anything unknown
}

}  // namespace

// MulDiv rounds: at 144 dpi, 10 design pixels become 15 and 7 become 11 (10.5 rounded up).
int Scaled(int designPixels) { return ::MulDiv(designPixels, ScreenDpi(), DesignDpi); }

RECT ScaledRect(layout::Rect r) {
    // Each value is scaled separately, so right is Scaled(x) + Scaled(width) rather than Scaled(x
    // + width); rounding can make the two differ by one.
    return {Scaled(r.x), Scaled(r.y), Scaled(r.x) + Scaled(r.width), Scaled(r.y) + Scaled(r.height)};
}

COLORREF ToColorRef(Colour colour) {
    // e.g. 0xFF000005 gives GetSysColor(5); any other colour has its top byte dropped and the rest
    // used as a COLORREF.
    if ((colour & ThemeColourFlag) == ThemeColourFlag) return ::GetSysColor(static_cast<int>(colour & ThemeIndexMask));
    return static_cast<COLORREF>(colour & 0x00FFFFFF);
}

HFONT FontFor(std::string_view family, int height, FontStyle style) {
    // Fonts are made once per face, height, bold and italic and held in this static map; callers
    // must not delete the handles it returns.
    static std::map<std::tuple<std::wstring, int, bool, bool>, HFONT> fonts;
    const auto key = std::make_tuple(FaceOf(family), height, style.bold, style.italic);
    if (const auto found = fonts.find(key); found != fonts.end()) return found->second;
    HFONT font = ::CreateFontW(Scaled(height), 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, style.italic ? TRUE : FALSE,
                               FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               CLEARTYPE_QUALITY, DEFAULT_PITCH, std::get<0>(key).c_str());
    // Falls back to the stock GUI font, and caches that too, so a failing face is not tried again.
    if (font == nullptr) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    fonts.emplace(key, font);
    return font;
}

HWND MakeChild(HWND parent, const wchar_t* windowClass, DWORD style, layout::Rect where, int id, HFONT font,
               DWORD exStyle) {
    const RECT r = ScaledRect(where);
    // WS_CLIPSIBLINGS keeps overlapping children, such as controls inside a bevel, from painting
    // over each other; the id goes in the HMENU slot as the child's control id.
    HWND child = ::CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | style, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                   nullptr);
    // lParam FALSE asks the control not to redraw at once.
    if (child != nullptr && font != nullptr) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

void RegisterWindowClasses() {
    // The static guard makes every later call, one per Window::create, do nothing.
    static const bool registered = [] {
        WNDCLASSEXW window{};
        window.cbSize = sizeof window;
        window.lpfnWndProc = Window::Procedure;
        window.hInstance = ::GetModuleHandleW(nullptr);
        window.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        window.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        window.hIcon = ::LoadIconW(window.hInstance, MAKEINTRESOURCEW(1));
        window.lpszClassName = WindowClass;
        ::RegisterClassExW(&window);
        RegisterPanelClass();
        // The draw queue is made here, so the thread that creates the first window becomes the
        // windows' thread.
        PrepareDrawing();
        return true;
    }();
    (void)registered;
}

// Clearing GWLP_USERDATA first sends messages that arrive during DestroyWindow to DefWindowProcW
// instead of this object.
Window::~Window() {
    if (hwnd_ != nullptr) {
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
}

void Window::setCaption(std::string_view caption) { ::SetWindowTextW(hwnd_, WideOf(caption).c_str()); }

std::string Window::caption() const {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
    return Utf8Of(text);
}

void Window::create(DWORD style, DWORD exStyle, layout::Size client, layout::Point position, HMENU menu,
                    HWND owner) {
    RegisterWindowClasses();
    // The client size is scaled, then AdjustWindowRectEx adds frame, caption and a one-line menu
    // bar to give the outer size.
    RECT frame{0, 0, Scaled(client.width), Scaled(client.height)};
    ::AdjustWindowRectEx(&frame, style, menu != nullptr, exStyle);
    hwnd_ = ::CreateWindowExW(exStyle | WS_EX_CONTROLPARENT, WindowClass, L"", style, Scaled(position.x),
                              Scaled(position.y), frame.right - frame.left, frame.bottom - frame.top, owner, menu,
                              ::GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr) throw std::runtime_error("cannot create a window (error " + std::to_string(::GetLastError()) + ")");
    if (menu != nullptr) {
        // A menu bar that wraps grows the frame: fit the client area again.
        RECT now{};
        ::GetClientRect(hwnd_, &now);
        // e.g. a scaled client height of 300 with a wrapped menu leaving 281 grows the window by
        // 19.
        const int missing = Scaled(client.height) - (now.bottom - now.top);
        if (missing != 0) {
            RECT outer{};
            ::GetWindowRect(hwnd_, &outer);
            ::SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + missing,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

LRESULT Window::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        // Only children marked by attach are drawn here; other items go on to DefWindowProcW.
        if (OwnerDrawn* drawn = OwnerDrawn::Of(item->hwndItem)) {
            drawn->draw(*item);
            return TRUE;
        }
        break;
    }
    case WM_CTLCOLORSTATIC:
    // Statics and dialog backgrounds get the system face and text colours; GetSysColorBrush
    // returns a system brush that is not deleted.
    case WM_CTLCOLORDLG: {
        HDC dc = reinterpret_cast<HDC>(w);
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    default: break;
    }
    return ::DefWindowProcW(hwnd_, message, w, l);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    // WM_NCCREATE carries the this given to CreateWindowExW; hwnd_ is set now, before
    // CreateWindowExW returns, so handle can work during the rest of creation.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages before WM_NCCREATE, or after the destructor cleared the pointer, get default
    // handling.
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, w, l);
    // An error must not unwind through Windows' own frames: it is shown
    // here, and the program goes on, as after any failed action.
    try {
        return self->handle(message, w, l);
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    } catch (...) {
        ShowErrorBox(UnexpectedErrorText);
    }
    // After a caught exception the message is answered with 0.
    return 0;
}

void FocusFirstControl(HWND window) {
    if (HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE)) ::SetFocus(first);
}

void PressFocusedButton(HWND window) {
    HWND focus = ::GetFocus();
    wchar_t kind[16] = {};
    // The case-insensitive class-name test limits BM_CLICK to BUTTON-class children of this
    // window; 16 characters are enough to hold that name.
    if (focus != nullptr && ::IsChild(window, focus) && ::GetClassNameW(focus, kind, 16) > 0 &&
        ::lstrcmpiW(kind, L"Button") == 0)
        ::SendMessageW(focus, BM_CLICK, 0, 0);
}

void KeepOnScreen(HWND window) {
    RECT frame{};
    ::GetWindowRect(window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT area = monitor.rcWork;
    // Per axis: a window at least as large as the area, or starting before it, goes to the area's
    // start, and one running past the end is pulled back. E.g. area 0..1000 with a 900-wide window
    // at 300: 1200 > 1000, so x = 1000 - 900 = 100.
    const auto placed = [](LONG start, LONG length, LONG low, LONG room) {
        if (length >= room || start < low) return low;
        return start + length > low + room ? low + room - length : start;
    };
    const LONG x = placed(frame.left, frame.right - frame.left, area.left, area.right - area.left);
    const LONG y = placed(frame.top, frame.bottom - frame.top, area.top, area.bottom - area.top);
    // Moves the window only when one of its coordinates changed.
    if (x != frame.left || y != frame.top)
        ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace torvane::win32ui
