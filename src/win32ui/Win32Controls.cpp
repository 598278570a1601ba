/*
 * Binds the control models to Win32 windows: each setter records the change in its model base
 * class, then hands a lambda to Draw, which either runs it at once on the windows' thread or posts
 * it to a TaskWindow queue made there. Owner-drawn statics (labels, bevels, pictures) store
 * themselves under a window property, and the parent's WM_DRAWITEM handler finds them through
 * OwnerDrawn::Of to call draw. Labels and panels paint from a shared copy of their model that only
 * queued lambdas update, so a paint shows what the windows' thread has been told so far, not the
 * live model.
 */
#include "win32ui/Win32Controls.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "win32ui/MessageLoop.h"
#include "win32ui/Win32Text.h"
#include "win32ui/Win32Window.h"

namespace torvane::win32ui {

namespace {

// Window property under which attach stores the OwnerDrawn pointer; Of and the destructor look it
// up by this same name.
constexpr wchar_t DrawnProperty[] = L"Torvane.OwnerDrawn";
// Class name registered by RegisterPanelClass and used by the Win32Panel constructor.
constexpr wchar_t PanelClass[] = L"TorvanePanel";

// Draws that wait in the queue, dropped ones included.
std::atomic<int> queuedDraws{0};
// Set by the first call to DrawQueue; Draw compares the caller's thread id with it to decide
// whether a write may run directly.
std::atomic<DWORD> windowsThread{0};

// Made by PrepareDrawing, on the windows' thread.
TaskWindow& DrawQueue() {
    // Function-local static: built on the first call, with C++'s thread-safe initialisation of
    // statics.
    static TaskWindow queue;
    // The comma expression records the creating thread as part of a one-time static
    // initialisation; the bool exists only to make it run once.
    static const bool known = (windowsThread = ::GetCurrentThreadId(), true);
    (void)known;
    return queue;
}

// Marks the whole client area invalid with erasing; the paint itself comes later from the message
// loop.
void Redraw(HWND control) { ::InvalidateRect(control, nullptr, TRUE); }

// Unlike Redraw, RDW_UPDATENOW paints the control and its children before the call returns.
void PaintNow(HWND control) {
    ::RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// SW_SHOWNA shows the control without activating it.
void Show(HWND control, bool visible) { ::ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE); }

// Left, and any value outside the enum, falls through to DT_LEFT.
UINT DrawTextFormat(Alignment a) {
    switch (a) {
    case Alignment::Right: return DT_RIGHT;
    case Alignment::Centre: return DT_CENTER;
    case Alignment::Left: break;
    }
    return DT_LEFT;
}

}  // namespace

// --- owner-drawn controls ------------------------------------------------------

void Draw(std::function<void()> draw) {
    // With even one write still waiting, running this one now would put it ahead of earlier writes
    // to the same control.
    if (queuedDraws == 0 && ::GetCurrentThreadId() == windowsThread) {
        draw();
        return;
    }
    // Counted before posting, so a write made right after this one on the windows' thread sees the
    // queue busy and queues behind it.
    ++queuedDraws;
    // Counted off when the task has run, or is dropped.
    std::shared_ptr<void> queued(nullptr, [](void*) { --queuedDraws; });
    // The null shared_ptr is a guard: its deleter runs when the lambda holding its last copy is
    // destroyed, and that deleter is what decrements the count.
    DrawQueue().post([draw = std::move(draw), queued = std::move(queued)] { draw(); });
}

// Touches DrawQueue only to force its creation and fix windowsThread to the caller;
// RegisterWindowClasses calls it.
void PrepareDrawing() { (void)DrawQueue(); }

// Drops the property so Of on this window stops returning the object being destroyed; skipped when
// the handle is null or the window is already gone.
OwnerDrawn::~OwnerDrawn() {
    if (control_ != nullptr && ::IsWindow(control_)) ::RemovePropW(control_, DrawnProperty);
}

// Null for any window attach never marked, so WM_DRAWITEM for system-drawn items falls through to
// default handling.
OwnerDrawn* OwnerDrawn::Of(HWND control) { return static_cast<OwnerDrawn*>(::GetPropW(control, DrawnProperty)); }

// Keeps the handle for the destructor; a null handle from a failed creation sets no property.
void OwnerDrawn::attach(HWND control) {
    control_ = control;
    if (control != nullptr) ::SetPropW(control, DrawnProperty, this);
}

std::string TextOf(HWND control) {
    // The extra element leaves room for the terminator GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    // Trims to the count actually copied, which excludes the terminator and can be shorter than
    // the length first reported.
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return Utf8Of(text);
}

// --- labels --------------------------------------------------------------------

Win32Label::Win32Label(HWND parent, int id, layout::Rect where, std::string_view fontFamily, bool notify)
    : family_(fontFamily),
      hwnd_(MakeChild(parent, L"STATIC", WS_VISIBLE | SS_OWNERDRAW | (notify ? SS_NOTIFY : 0), where, id, nullptr)) {
    // Makes the label findable for WM_DRAWITEM, then seeds shown_ with the model as constructed,
    // before any queued write updates it.
    attach(hwnd_);
    *shown_ = *this;
}

// Each setter records the value in Label first, then queues the window change; the lambdas capture
// the handle and values by copy, not this.
void Win32Label::setVisible(bool v) {
    Label::setVisible(v);
    Draw([h = hwnd_, v] { Show(h, v); });
}
void Win32Label::setEnabled(bool e) {
    Label::setEnabled(e);
    Draw([h = hwnd_, e] { ::EnableWindow(h, e); });
    // draw takes the text colour from shown_.enabled(), so the copy must be refreshed and the
    // label invalidated.
    redraw();
}
void Win32Label::setFocus() {
    Label::setFocus();
    Draw([h = hwnd_] { ::SetFocus(h); });
}
void Win32Label::repaint() {
    Label::repaint();
    Draw([h = hwnd_] { PaintNow(h); });
}
void Win32Label::setCaption(const std::string& c) {
    Label::setCaption(c);
    // c is captured by copy because the queued call may run after the caller's string is gone.
    Draw([h = hwnd_, c] { ::SetWindowTextW(h, WideOf(c).c_str()); });
    // The window text serves TextOf; the painted text comes from shown_.caption(), hence the
    // redraw.
    redraw();
}
// These style setters change nothing in the window itself; they only need shown_ refreshed and a
// repaint.
void Win32Label::setFontColour(Colour c) {
    Label::setFontColour(c);
    redraw();
}
void Win32Label::setBackground(Colour c) {
    Label::setBackground(c);
    redraw();
}
void Win32Label::setFontStyle(FontStyle s) {
    Label::setFontStyle(s);
    redraw();
}
void Win32Label::setFontHeight(int h) {
    Label::setFontHeight(h);
    redraw();
}
void Win32Label::setAlignment(Alignment a) {
    Label::setAlignment(a);
    redraw();
}
void Win32Label::setOpaque(bool o) {
    Label::setOpaque(o);
    redraw();
}
void Win32Label::redraw() {
    // Copies the whole model at call time, so each queued redraw carries a snapshot and snapshots
    // are applied in the order written; the shared_ptr copy keeps the target alive while the
    // lambda waits.
    Draw([h = hwnd_, shown = shown_, model = static_cast<const Label&>(*this)] {
        *shown = model;
        Redraw(h);
    });
}

void Win32Label::draw(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    // A transparent label shows what lies behind it: the window's own face.
    const Label& shown = *shown_;
    const COLORREF back = shown.opaque() ? ToColorRef(shown.background()) : ::GetSysColor(COLOR_BTNFACE);
    // A brush is made for each paint and deleted right after FillRect, since the colour can change
    // with any write.
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, shown.enabled() ? ToColorRef(shown.fontColour()) : ::GetSysColor(COLOR_GRAYTEXT));
    // FontFor keeps its fonts in a cache, so this HFONT is not deleted; only the previous font is
    // selected back.
    HGDIOBJ old = ::SelectObject(dc, FontFor(family_, shown.fontHeight(), shown.fontStyle()));
    // DT_WORDBREAK wraps long captions inside the item rectangle, and DT_NOPREFIX keeps '&'
    // literal instead of underlining the next letter.
    const std::wstring text = WideOf(shown.caption());
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DrawTextFormat(shown.alignment()) | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, old);
}

// --- bevels and pictures -------------------------------------------------------

Win32Bevel::Win32Bevel(HWND parent, layout::Rect where) {
    HWND bevel = MakeChild(parent, L"STATIC", WS_VISIBLE | SS_OWNERDRAW, where, 0, nullptr);
    // Below everything it frames: the controls inside it paint over it.
    ::SetWindowPos(bevel, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    attach(bevel);
}

// A flat face with a one-pixel sunken outer edge around the item rectangle.
void Win32Bevel::draw(const DRAWITEMSTRUCT& item) {
    RECT r = item.rcItem;
    ::FillRect(item.hDC, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    ::DrawEdge(item.hDC, &r, BDR_SUNKENOUTER, BF_RECT);
}

// Loaded from the executable's resources as a DIB section, keeping the alpha channel AlphaBlend
// uses; a failed load leaves bitmap_ null, and draw then paints only the face.
Win32Picture::Win32Picture(HWND parent, layout::Rect where, int bitmapResource, bool fill)
    : hwnd_(MakeChild(parent, L"STATIC", WS_VISIBLE | SS_OWNERDRAW, where, 0, nullptr)),
      bitmap_(static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapResource),
                                                IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))),
      fill_(fill) {
    attach(hwnd_);
}

// Deletes the loaded bitmap; the window handle is not destroyed here.
Win32Picture::~Win32Picture() {
    if (bitmap_ != nullptr) ::DeleteObject(bitmap_);
}

// A picture has no model, so visibility goes straight to the window instead of through Draw's
// queue.
void Win32Picture::setVisible(bool v) { Show(hwnd_, v); }

void Win32Picture::draw(const DRAWITEMSTRUCT& item) {
    RECT r = item.rcItem;
    ::FillRect(item.hDC, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    BITMAP info{};
    // Stops after the face fill when there is no bitmap or its size is not positive, which also
    // keeps zero out of the divisions below.
    if (bitmap_ == nullptr || ::GetObjectW(bitmap_, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0)
        return;
    const int roomW = r.right - r.left;
    const int roomH = r.bottom - r.top;
    int w = roomW;
    int h = roomH;
    if (!fill_) {  // as large as fits, in proportion, centred
        // Compares aspect ratios by cross-multiplying in 64 bits: room 200x100 with a 50x50 bitmap
        // gives 10000 > 5000, so height limits it, w = MulDiv(100, 50, 50) = 100, and it is drawn
        // 50 pixels in from the left.
        if (static_cast<long long>(roomW) * info.bmHeight > static_cast<long long>(roomH) * info.bmWidth)
            w = ::MulDiv(roomH, info.bmWidth, info.bmHeight);
        else
            h = ::MulDiv(roomW, info.bmHeight, info.bmWidth);
    }
    // A memory DC holds the bitmap as AlphaBlend's source; its previous object is selected back
    // before the DC is deleted.
    HDC source = ::CreateCompatibleDC(item.hDC);
    HGDIOBJ old = ::SelectObject(source, bitmap_);
    ::SetStretchBltMode(item.hDC, HALFTONE);
    // Constant alpha 255 leaves each pixel's alpha as it is, and AC_SRC_ALPHA makes AlphaBlend use
    // it.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};  // the picture is premultiplied
    ::AlphaBlend(item.hDC, r.left + (roomW - w) / 2, r.top + (roomH - h) / 2, w, h, source, 0, 0, info.bmWidth,
                 info.bmHeight, blend);
    ::SelectObject(source, old);
    ::DeleteDC(source);
}

// --- buttons -------------------------------------------------------------------

Win32Button::Win32Button(HWND parent, int id, layout::Rect where, HFONT font)
    : hwnd_(MakeChild(parent, L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, where, id, font)) {}

// Buttons are system-drawn, so each setter only queues its window call; there is no shown copy to
// keep.
void Win32Button::setVisible(bool v) {
    Button::setVisible(v);
    Draw([h = hwnd_, v] { Show(h, v); });
}
void Win32Button::setEnabled(bool e) {
    Button::setEnabled(e);
    Draw([h = hwnd_, e] { ::EnableWindow(h, e); });
}
void Win32Button::setFocus() {
    Button::setFocus();
    Draw([h = hwnd_] { ::SetFocus(h); });
}
void Win32Button::repaint() {
    Button::repaint();
    Draw([h = hwnd_] { PaintNow(h); });
}
void Win32Button::setCaption(const std::string& c) {
    Button::setCaption(c);
    Draw([h = hwnd_, c] { ::SetWindowTextW(h, WideOf(c).c_str()); });
}

// --- panels --------------------------------------------------------------------

void RegisterPanelClass() {
    // No background brush: the procedure answers WM_ERASEBKGND itself and fills the client area in
    // WM_PAINT.
    WNDCLASSEXW panel{};
    panel.cbSize = sizeof panel;
    panel.lpfnWndProc = Win32Panel::Procedure;
    panel.hInstance = ::GetModuleHandleW(nullptr);
    panel.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    panel.lpszClassName = PanelClass;
    ::RegisterClassExW(&panel);
}

// The this pointer goes into GWLP_USERDATA only after creation returns, so a paint before that
// finds null and uses ClBtnFace; WS_EX_CONTROLPARENT lets dialog-style tabbing reach the panel's
// children.
Win32Panel::Win32Panel(HWND parent, int id, layout::Rect where)
    : hwnd_(MakeChild(parent, PanelClass, WS_VISIBLE | WS_CLIPCHILDREN, where, id, nullptr, WS_EX_CONTROLPARENT)) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK Win32Panel::Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<Win32Panel*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_ERASEBKGND: return TRUE;  // painted whole in WM_PAINT
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(hwnd, &paint);
        RECT r{};
        ::GetClientRect(hwnd, &r);
        // Reads shownBackground_, which only queued writes change, not the model's background.
        HBRUSH brush = ::CreateSolidBrush(ToColorRef(self != nullptr ? *self->shownBackground_ : ClBtnFace));
        ::FillRect(dc, &r, brush);
        ::DeleteObject(brush);
        ::DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
        ::EndPaint(hwnd, &paint);
        return 0;
    }
    // What the controls on the panel tell their parent goes to the window.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORBTN:
    // The parent's answer is returned unchanged, which matters for WM_CTLCOLOR*, where it is the
    // brush, and for WM_DRAWITEM handled by Window::handle.
    case WM_CTLCOLORSTATIC: return ::SendMessageW(::GetParent(hwnd), message, w, l);
    default: return ::DefWindowProcW(hwnd, message, w, l);
    }
}

void Win32Panel::setVisible(bool v) {
    Panel::setVisible(v);
    Draw([h = hwnd_, v] { Show(h, v); });
}
void Win32Panel::setEnabled(bool e) {
    Panel::setEnabled(e);
    Draw([h = hwnd_, e] { ::EnableWindow(h, e); });
}
void Win32Panel::repaint() {
    Panel::repaint();
    Draw([h = hwnd_] { PaintNow(h); });
}
void Win32Panel::setBackground(Colour c) {
    Panel::setBackground(c);
    // The new colour reaches shownBackground_ only when this lambda runs, in order with the
    // panel's other queued writes.
    Draw([h = hwnd_, shown = shownBackground_, c] {
        *shown = c;
        Redraw(h);
    });
}

// --- progress bars -------------------------------------------------------------

Win32ProgressBar::Win32ProgressBar(HWND parent, int id, layout::Rect where)
    : hwnd_(MakeChild(parent, PROGRESS_CLASSW, WS_VISIBLE, where, id, nullptr)) {
    // Sends the model's initial range and position to the control.
    applyRange();
}

// Keeps the current height in device pixels; only the width is scaled from design pixels.
void Win32ProgressBar::setWidth(int designWidth) {
    RECT r{};
    ::GetWindowRect(hwnd_, &r);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, Scaled(designWidth), r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32ProgressBar::setVisible(bool v) {
    ProgressBar::setVisible(v);
    Draw([h = hwnd_, v] { Show(h, v); });
}
void Win32ProgressBar::setEnabled(bool e) {
    ProgressBar::setEnabled(e);
    Draw([h = hwnd_, e] { ::EnableWindow(h, e); });
}
void Win32ProgressBar::repaint() {
    ProgressBar::repaint();
    Draw([h = hwnd_] { PaintNow(h); });
}
void Win32ProgressBar::setPosition(int p) {
    ProgressBar::setPosition(p);
    Draw([h = hwnd_, p] { ::SendMessageW(h, PBM_SETPOS, static_cast<WPARAM>(p), 0); });
}
void Win32ProgressBar::setMinimum(int m) {
    ProgressBar::setMinimum(m);
    applyRange();
}
void Win32ProgressBar::setMaximum(int m) {
    ProgressBar::setMaximum(m);
    applyRange();
}
void Win32ProgressBar::setSmooth(bool s) {
    ProgressBar::setSmooth(s);
    Draw([h = hwnd_, s] {
        // Toggles only PBS_SMOOTH, leaving the other style bits as they are; Redraw then shows the
        // change.
        LONG_PTR style = ::GetWindowLongPtrW(h, GWL_STYLE);
        style = s ? (style | PBS_SMOOTH) : (style & ~static_cast<LONG_PTR>(PBS_SMOOTH));
        ::SetWindowLongPtrW(h, GWL_STYLE, style);
        Redraw(h);
    });
}
void Win32ProgressBar::setState(BarState s) {
    ProgressBar::setState(s);
    // Mapped before queuing so the lambda carries only a WPARAM; any state other than Error or
    // Paused is sent as normal.
    const WPARAM state = s == BarState::Error ? PBST_ERROR : s == BarState::Paused ? PBST_PAUSED : PBST_NORMAL;
    Draw([h = hwnd_, state] { ::SendMessageW(h, PBM_SETSTATE, state, 0); });
}
void Win32ProgressBar::applyRange() {
    // Takes the model's values at call time; high is raised to low when the maximum is below the
    // minimum, so minimum 10 with maximum 5 sends 10..10. The position is sent again after the new
    // range.
    Draw([h = hwnd_, low = minimum(), high = std::max(minimum(), maximum()), p = position()] {
        ::SendMessageW(h, PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
        ::SendMessageW(h, PBM_SETPOS, static_cast<WPARAM>(p), 0);
    });
}

// --- status bars ---------------------------------------------------------------

Win32StatusBar::Win32StatusBar(HWND parent, int id, layout::Rect where, std::span<const int> widths, HFONT font)
    : StatusBar(static_cast<int>(widths.size())),
      hwnd_(MakeChild(parent, STATUSCLASSNAMEW, WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, where,
                      id, font)) {
    // SB_SETPARTS takes each part's right edge, not its width: design widths 100, 80, 50 at 96 dpi
    // give edges 100, 180 and -1, the last reaching the bar's right end.
    std::vector<int> edges;
    int edge = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        edge += Scaled(widths[i]);
        edges.push_back(i + 1 == widths.size() ? -1 : edge);
    }
    ::SendMessageW(hwnd_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

std::string Win32StatusBar::shownText(int index) const {
    // The low word of the result is the text length; the high word holds drawing flags.
    const LRESULT length = ::SendMessageW(hwnd_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(index), 0);
    std::wstring text(static_cast<std::size_t>(LOWORD(length)) + 1, L'\0');
    ::SendMessageW(hwnd_, SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    // Drops the terminator SB_GETTEXTW wrote.
    text.resize(LOWORD(length));
    return Utf8Of(text);
}

void Win32StatusBar::setVisible(bool v) {
    StatusBar::setVisible(v);
    Draw([h = hwnd_, v] { Show(h, v); });
}
void Win32StatusBar::setEnabled(bool e) {
    StatusBar::setEnabled(e);
    Draw([h = hwnd_, e] { ::EnableWindow(h, e); });
}
void Win32StatusBar::repaint() {
    StatusBar::repaint();
    Draw([h = hwnd_] { PaintNow(h); });
}
void Win32StatusBar::setPanelText(int index, const std::string& text) {
    StatusBar::setPanelText(index, text);
    // Checked after the model has its call, so an out-of-range index reaches the model but never
    // SB_SETTEXTW.
    if (index < 0 || index >= panelCount()) return;
    Draw([h = hwnd_, index, text] {
        ::SendMessageW(h, SB_SETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(WideOf(text).c_str()));
    });
}

// The hint is a tool tip over the whole bar; the tip window is made with
// the first hint and shown by the bar's own mouse messages (subclassed).
void Win32StatusBar::setHint(const std::string& text) {
    StatusBar::setHint(text);
    // An empty hint deactivates the tip instead of removing the tool, so a later non-empty hint
    // reuses the same tip window.
    Draw([bar = hwnd_, tip = tip_, text] {
        // Stored first so lpszText points into the tip's own string; TTM_UPDATETIPTEXTW below
        // hands the tool that pointer again on every call.
        tip->text = WideOf(text);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        // The tool is the bar itself under its parent (TTF_IDISHWND); TTF_SUBCLASS makes the tip
        // watch the bar's mouse messages.
        tool.hwnd = ::GetParent(bar);
        tool.uId = reinterpret_cast<UINT_PTR>(bar);
        tool.lpszText = tip->text.data();
        // On the first hint only: create the tip window, owned by the bar's parent, and add the
        // tool once.
        if (tip->window == nullptr) {
            tip->window = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, tool.hwnd,
                                            nullptr, nullptr, nullptr);
            // On failure the text stays in tip->text and the next hint tries creating the window
            // again.
            if (tip->window == nullptr) return;
            constexpr int TipWidth = 400;  // long advice breaks into lines
            ::SendMessageW(tip->window, TTM_SETMAXTIPWIDTH, 0, Scaled(TipWidth));
            ::SendMessageW(tip->window, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
        ::SendMessageW(tip->window, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        ::SendMessageW(tip->window, TTM_ACTIVATE, text.empty() ? FALSE : TRUE, 0);
    });
}

}  // namespace torvane::win32ui
