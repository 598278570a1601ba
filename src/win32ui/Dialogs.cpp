/*
 * Builds and drives the two modeless Win32 dialogs. The port dialog fills two parallel combo boxes
 * from one discovery, selects the current port's entry, and on OK passes the selected position to
 * ChoosePort, all under the run's hold. The version dialog lists the image versions and shows
 * where the guide is. Each refills only when going from hidden to shown.
 */
#include "win32ui/Dialogs.h"

#include <vector>

#include "images/VersionListing.h"
#include "win32ui/Win32Text.h"

namespace torvane::win32ui {

namespace {

constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr int ListDropHeight = 200;  // the open list of the combo box, design pixels
constexpr std::string_view GuideIntroduction = "What each verdict means and what to do:\r\n";
constexpr wchar_t GuideFileName[] = L"docs\\guide.md";  // where the setup and the zip put it

// Makes a visible child of `parent` with `style` and sets its text, converted to wide text.
HWND Text(HWND parent, const wchar_t* windowClass, DWORD style, layout::Rect where, int id, std::string_view text,
          HFONT font) {
    HWND control = MakeChild(parent, windowClass, WS_VISIBLE | style, where, id, font);
    ::SetWindowTextW(control, WideOf(text).c_str());
    return control;
}

// A combo box's creation height includes its open list, so a box placed 20 high is created 220
// high.
layout::Rect WithDropDown(layout::Rect r) { return {r.x, r.y, r.width, r.height + ListDropHeight}; }

}  // namespace

// --- TForm3 --------------------------------------------------------------------

TForm3::TForm3(FrontEndContext& ctx, PortEnumerator& ports, WindowRun& run) : ctx_(ctx), ports_(ports), run_(run) {
    using L = layout::Form3;
    create(DialogStyle, WS_EX_DLGMODALFRAME, L::ClientArea, L::ScreenPosition, nullptr);
    setCaption(L::Caption);
    HFONT font = FontFor(layout::SansFont, layout::DialogFontHeight);
    Label1 = Text(hwnd(), L"STATIC", SS_LEFT, L::Label1, 0, L::Label1Caption, font);
    // OK is the default button: Enter presses it unless Cancel has the keyboard.
    Button1 = Text(hwnd(), L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, L::Button1, Button1Id, L::Button1Caption, font);
    Button2 = Text(hwnd(), L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, L::Button2, Button2Id, L::Button2Caption, font);
    // Typed text never becomes an entry: the two lists must stay parallel.
    ComboBox1 = MakeChild(hwnd(), L"COMBOBOX", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                          WithDropDown(L::ComboBox1), ComboBox1Id, font);
    // Without WS_VISIBLE the port names stay unseen. Neither box sorts, so entry i in each comes
    // from index i of lists_.
    ComboBox2 = MakeChild(hwnd(), L"COMBOBOX", CBS_DROPDOWNLIST, WithDropDown(L::ComboBox2), ComboBox2Id, font);
}

// Both boxes are emptied first, so a refill does not append to old entries; the ports are then
// discovered afresh into lists_.
void TForm3::FillPortLists() {
    ::SendMessageW(ComboBox1, CB_RESETCONTENT, 0, 0);
    ::SendMessageW(ComboBox2, CB_RESETCONTENT, 0, 0);
    lists_ = PortLists::Discover(ports_);
    for (const auto& name : lists_.friendlyNames)
        ::SendMessageW(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOf(name).c_str()));
    for (const auto& name : lists_.portNames)
        ::SendMessageW(ComboBox2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOf(name).c_str()));
}

void TForm3::FormShow() {
    // The hold lasts until FormShow returns, covering the discovery and the read of CurrentPort
    // for the selection.
    auto hold = run_.hold();
    FillPortLists();
    ::SendMessageW(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(lists_.EntryOfPort(ctx_.port.CurrentPort)), 0);
}

void TForm3::show() {
    // A dialog already on the screen is only brought forward: refilling it
    // would undo the user's choice.
    if (!::IsWindowVisible(hwnd())) {
        FormShow();
        KeepOnScreen(hwnd());
    }
    ::ShowWindow(hwnd(), SW_SHOW);
    ::SetForegroundWindow(hwnd());
    ::SetFocus(ComboBox1);
}

// Only a hidden dialog is restyled and moved: it gains the tool-window frame and goes to the
// top-left corner of `over`, keeping its size. SWP_FRAMECHANGED applies the new style.
void TForm3::showAsTool(HWND over) {
    if (!::IsWindowVisible(hwnd())) {
        ::SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, ::GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
        RECT r{};
        ::GetWindowRect(over, &r);
        ::SetWindowPos(hwnd(), nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    show();
}

// The position is whatever ComboBox1 has selected, or CB_ERR (-1) when nothing is; ChoosePort gets
// it as it is, under the hold.
void TForm3::Button1Click() {
    auto hold = run_.hold();
    const auto position = static_cast<int>(::SendMessageW(ComboBox1, CB_GETCURSEL, 0, 0));
    ChoosePort(ctx_, lists_, position);
    ::ShowWindow(hwnd(), SW_HIDE);
}

// The run's port is left unchanged; the selection is put back on its entry before hiding.
void TForm3::Button2Click() {
    auto hold = run_.hold();
    ::SendMessageW(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(lists_.EntryOfPort(ctx_.port.CurrentPort)), 0);
    ::ShowWindow(hwnd(), SW_HIDE);
}

LRESULT TForm3::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        // Enter (IDOK) and Escape (IDCANCEL) come from the keyboard.
        if (HIWORD(w) != BN_CLICKED) return 0;
        // Enter presses OK unless Cancel has the focus; then it falls to the next test and
        // cancels. Escape always cancels.
        if (LOWORD(w) == Button1Id || (LOWORD(w) == IDOK && ::GetFocus() != Button2)) Button1Click();
        else if (LOWORD(w) == Button2Id || LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) Button2Click();
        return 0;
    // The close box counts as Cancel.
    case WM_CLOSE: Button2Click(); return 0;
    default: return Window::handle(message, w, l);
    }
}

// --- TForm4 --------------------------------------------------------------------

TForm4::TForm4(const ImageCatalog& images) : images_(images) {
    using L = layout::Form4;
    create(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, L::ClientArea, L::ScreenPosition, nullptr);
    setCaption(L::Caption);
    HFONT font = FontFor(layout::SansFont, layout::DialogFontHeight);
    Button1 = Text(hwnd(), L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, L::Button1, Button1Id, L::Button1Caption, font);
    // LBS_NOINTEGRALHEIGHT keeps the list at its designed height rather than a whole number of
    // rows.
    ListBox1 = MakeChild(hwnd(), L"LISTBOX", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT,
                         L::ListBox1, ListBox1Id, FontFor(layout::MonoFont, layout::DialogFontHeight));
    ::SendMessageW(ListBox1, LB_SETITEMHEIGHT, 0, Scaled(L::ItemHeight));
    // The guide's place is a path to type or paste: the user can select and copy it.
    GuideLabel = Text(hwnd(), L"EDIT", ES_MULTILINE | ES_READONLY, L::GuideLabel, GuideLabelId,
                      std::string(GuideIntroduction) + GuideLocation(), font);
}

// Emptied and refilled with one line per image from ListImageVersions.
void TForm4::FormShow() {
    ::SendMessageW(ListBox1, LB_RESETCONTENT, 0, 0);
    std::vector<std::string> lines;
    ListImageVersions(images_, lines);
    for (const auto& line : lines)
        ::SendMessageW(ListBox1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOf(line).c_str()));
}

void TForm4::show(std::string_view caption) {
    // The caption changes on every call, even when the list is already shown and is not refilled.
    setCaption(caption);
    if (!::IsWindowVisible(hwnd())) {
        FormShow();
        KeepOnScreen(hwnd());
    }
    ::ShowWindow(hwnd(), SW_SHOW);
    ::SetForegroundWindow(hwnd());
}

LRESULT TForm4::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        // OK, Enter (IDOK) and Escape (IDCANCEL) close the list alike.
        if (HIWORD(w) == BN_CLICKED && (LOWORD(w) == Button1Id || LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL))
            ::ShowWindow(hwnd(), SW_HIDE);
        return 0;
    case WM_CLOSE: ::ShowWindow(hwnd(), SW_HIDE); return 0;
    default: return Window::handle(message, w, l);
    }
}

// GetModuleFileNameW returns the buffer size when the name is cut short, so the buffer doubles
// until it fits: a 300-character path fills 260, then fits in 520 and is trimmed to 300. The file
// name after the last slash becomes docs\guide.md; with no slash, or a failed call returning 0,
// only docs\guide.md is left.
std::string GuideLocation() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = 0;
    while ((n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(n);
    const std::size_t slash = path.find_last_of(L"\\/");
    path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + GuideFileName;
    return Utf8Of(path);
}

}  // namespace torvane::win32ui
