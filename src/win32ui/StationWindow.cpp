/*
 * Builds the station window's controls and drives them for the StationBoard: the port list,
 * Repeat, the all-ports buttons and the totals across the top, and below them a grid of cells, one
 * for each checked port, four to a row. The constructor creates the window and the list first,
 * fills the list, and then has the board rebuild from the checked ports. The board works the grid
 * through the StationSurface overrides (makeCells, layOut, the show and enable methods). Clicks
 * reach command, which turns them into board calls. A close asks the board first and hides the
 * window only when the board answers Now.
 */
#include "win32ui/StationWindow.h"

#include <algorithm>

#include "formats/ComName.h"
#include "platform/Platform.h"
#include "win32ui/Win32Text.h"

namespace torvane::win32ui {

namespace {

// Design pixels.
constexpr int Margin = 8;
constexpr int Gap = 8;
// Cells per row; makeCell and layOut both derive column and row from it.
constexpr int GridColumns = 4;
constexpr int CellWidth = 230;
constexpr int CellHeight = 196;
constexpr int MinimumWidth = 620;  // the row of Repeat, the totals and the buttons
constexpr int PortListHeight = 96;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;
constexpr int LineHeight = 14;
constexpr int TotalsWidth = 130;
constexpr int VerdictFontHeight = -13;
constexpr layout::Point ScreenPosition{40, 40};
constexpr DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Where a cell's controls sit, from the top-left corner of its group box.
struct CellLayout {
    static constexpr int Inner = 10;  // left and right, inside the frame
    // 210 pixels: the cell width less the inner margin on both sides.
    static constexpr int Width = CellWidth - 2 * Inner;
    static constexpr layout::Rect Device{Inner, 18, Width, LineHeight};
    static constexpr layout::Rect Bar{Inner, 36, Width, 16};
    static constexpr layout::Rect Status{Inner, 56, Width, LineHeight};
    static constexpr layout::Rect Chip{Inner, 72, Width, LineHeight};
    // Two lines tall (28 pixels), so a failure reason can wrap once.
    static constexpr layout::Rect Detail{Inner, 88, Width, 2 * LineHeight};
    static constexpr layout::Rect Verdict{Inner, 120, Width, 20};
    static constexpr layout::Rect Counter{Inner, 144, Width, LineHeight};
    static constexpr layout::Rect Start{Inner, 164, ButtonWidth, ButtonHeight};
    // One button and one gap to the right of Start: x = 10 + 75 + 8 = 93.
    static constexpr layout::Rect Stop{Inner + ButtonWidth + Gap, 164, ButtonWidth, ButtonHeight};
};

// Below the port list: 8 + 96 + 8 = 112.
constexpr int ControlsTop = Margin + PortListHeight + Gap;
// Below the row of buttons: 112 + 23 + 8 = 143, where the first row of cells starts.
constexpr int GridTop = ControlsTop + ButtonHeight + Gap;

// Moves a cell-relative rect by the cell's corner and keeps its size.
layout::Rect At(int x, int y, layout::Rect r) { return {x + r.x, y + r.y, r.width, r.height}; }

// A visible child with the given style and font, its text converted with WideOf.
HWND Text(HWND parent, const wchar_t* windowClass, DWORD style, layout::Rect where, int id, std::string_view text,
          HFONT font) {
    HWND control = MakeChild(parent, windowClass, WS_VISIBLE | style, where, id, font);
    ::SetWindowTextW(control, WideOf(text).c_str());
    return control;
}

void SetText(HWND control, std::string_view text) { ::SetWindowTextW(control, WideOf(text).c_str()); }

// Design pixels go through ScaledRect first; the z-order and activation stay as they are.
void Place(HWND control, layout::Rect where) {
    const RECT r = ScaledRect(where);
    ::SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Null entries, such as a binding or control that was never made, are skipped.
StationCell::~StationCell() {
    // The bindings leave their controls to the window; a cell goes alone.
    for (HWND control : {box, device, bar ? bar->hwnd() : nullptr, status, chip, detail,
                         verdict ? verdict->hwnd() : nullptr, counter, start ? start->hwnd() : nullptr,
                         stop ? stop->hwnd() : nullptr})
        if (control != nullptr) ::DestroyWindow(control);
}

// PortList's initialiser creates the window itself, so every later initialiser can use hwnd().
// This relies on the order in which the members are declared, not the order written here, and
// board_ comes last.
StationWindow::StationWindow(Platform& platform, StationSettings settings, std::vector<int> chosen)
    : platform_(platform),
      settings_(std::move(settings)),
      font_(FontFor(layout::SansFont, layout::DialogFontHeight)),
      PortList(createWithPortList()),
      Repeat(Text(hwnd(), L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, {Margin, ControlsTop, 320, ButtonHeight}, RepeatId,
                  RepeatCaption, font_)),
      StartAll(hwnd(), StartAllId, {0, ControlsTop, ButtonWidth, ButtonHeight}, font_),
      StopAll(hwnd(), StopAllId, {0, ControlsTop, ButtonWidth, ButtonHeight}, font_),
      Totals(Text(hwnd(), L"STATIC", SS_RIGHT | SS_NOPREFIX | SS_CENTERIMAGE, {0, ControlsTop, TotalsWidth, ButtonHeight},
                  TotalsId, "", font_)),
      board_(platform, settings_, *this, thread_) {
    StartAll.setCaption(std::string(StartAllCaption));
    StopAll.setCaption(std::string(StopAllCaption));
    ::SendMessageW(Repeat, BM_SETCHECK, settings_.repeat ? BST_CHECKED : BST_UNCHECKED, 0);
    // The list has to be filled before the board's first rebuild reads the checked rows. Filling
    // it also records devicePaths_, which makeCell reads.
    fillPortList(chosen);
    board_.rebuild(checkedPorts());
}

// The window starts MinimumWidth wide and tall enough for the list and the button row (143 + 8 =
// 151); layOut sets its real size later.
HWND StationWindow::createWithPortList() {
    create(Style, 0, {MinimumWidth, GridTop + Margin}, ScreenPosition, nullptr);
    setCaption(StationTitle);
    return MakeChild(hwnd(), L"LISTBOX",
                     // Without LBS_NOINTEGRALHEIGHT: whole rows, never half of one.
                     WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_MULTIPLESEL,
                     {Margin, Margin, MinimumWidth - 2 * Margin, PortListHeight}, PortListId, font_);
}

StationWindow::~StationWindow() = default;

void StationWindow::show() {
    KeepOnScreen(hwnd());
    ::ShowWindow(hwnd(), SW_SHOW);
    ::SetForegroundWindow(hwnd());
    ::UpdateWindow(hwnd());
    FocusFirstControl(hwnd());
}

// Each row stores its port index as item data, and chosen rows start selected. A row the list box
// fails to add (negative index) is skipped, although its device path is still recorded.
void StationWindow::fillPortList(const std::vector<int>& chosen) {
    ::SendMessageW(PortList, LB_RESETCONTENT, 0, 0);
    for (const StationPortEntry& p : StationPortList(platform_, chosen)) {
        devicePaths_[p.portIndex] = p.devicePath;
        const auto row = ::SendMessageW(PortList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOf(p.text).c_str()));
        if (row < 0) continue;
        ::SendMessageW(PortList, LB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(p.portIndex));
        ::SendMessageW(PortList, LB_SETSEL, p.chosen ? TRUE : FALSE, row);
    }
}

// The port indexes of the selected rows, taken from item data; the result is empty when no row is
// selected.
std::vector<int> StationWindow::checkedPorts() const {
    // The listing's order (the list box does not sort), as the Qt window's.
    std::vector<int> ports;
    const auto rows = static_cast<int>(::SendMessageW(PortList, LB_GETCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        if (::SendMessageW(PortList, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0)
            ports.push_back(static_cast<int>(::SendMessageW(PortList, LB_GETITEMDATA, static_cast<WPARAM>(row), 0)));
    return ports;
}

// Destroys all existing cells, and with them their controls, before making new ones. The slot is
// the position in `ports`, which fixes both the cell's place in the grid and its button ids.
void StationWindow::makeCells(const std::vector<int>& ports) {
    cells_.clear();
    for (std::size_t slot = 0; slot < ports.size(); ++slot) makeCell(static_cast<int>(slot), ports[slot]);
}

void StationWindow::makeCell(int slot, int portIndex) {
    auto c = std::make_unique<StationCell>();
    c->portIndex = portIndex;
    HWND parent = hwnd();
    // For example, slot 5 lands in column 1 and row 1: x = 8 + 1·238 = 246 and y = 143 + 1·204 =
    // 347.
    const int x = Margin + (slot % GridColumns) * (CellWidth + Gap);
    const int y = GridTop + (slot / GridColumns) * (CellHeight + Gap);
    using L = CellLayout;
    const auto line = [&](layout::Rect where, DWORD style, std::string_view text) {
        return Text(parent, L"STATIC", SS_LEFT | SS_NOPREFIX | style, At(x, y, where), 0, text, font_);
    };
    // A port that the listing did not report gets an empty device line.
    const auto path = devicePaths_.find(portIndex);
    c->device = line(L::Device, SS_PATHELLIPSIS, path != devicePaths_.end() ? path->second : std::string());
    c->bar = std::make_unique<Win32ProgressBar>(parent, 0, At(x, y, L::Bar));
    c->status = line(L::Status, SS_ENDELLIPSIS, "");
    c->chip = line(L::Chip, SS_ENDELLIPSIS, "");
    c->detail = line(L::Detail, SS_EDITCONTROL, "");  // two lines, broken at words
    c->verdict = std::make_unique<Win32Label>(parent, 0, At(x, y, L::Verdict), layout::SansFont);
    c->verdict->setOpaque(false);
    c->verdict->setAlignment(Alignment::Centre);
    c->verdict->setFontStyle(layout::Bold);
    c->verdict->setFontHeight(VerdictFontHeight);
    c->counter = line(L::Counter, 0, "");
    // Button ids come from the slot: slot 2 gets 104 for Start and 105 for Stop, and command
    // decodes them back.
    c->start = std::make_unique<Win32Button>(parent, StartId(slot), At(x, y, L::Start), font_);
    c->start->setCaption(std::string(StartCaption));
    c->stop = std::make_unique<Win32Button>(parent, StopId(slot), At(x, y, L::Stop), font_);
    c->stop->setCaption(std::string(StopCaption));
    // The frame last and below its contents: they are its siblings, not its
    // children (a group box passes no clicks on), and must not be covered.
    c->box = Text(parent, L"BUTTON", BS_GROUPBOX, {x, y, CellWidth, CellHeight}, 0, ComName(portIndex),
                  FontFor(layout::SansFont, layout::DialogFontHeight, layout::Bold));
    ::SetWindowPos(c->box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    cells_.push_back(std::move(c));
}

// columns is at least 1 even with no cells and at most 4. With 5 cells: 4 columns and 2 rows,
// width max(620, 16 + 920 + 24) = 960, height 143 + 408 + 8 − 8 = 551. With no cells the window is
// 620 by 151.
void StationWindow::layOut() {
    const int columns = std::clamp(cellCount(), 1, GridColumns);
    const int rows = (cellCount() + GridColumns - 1) / GridColumns;
    const int width = std::max(MinimumWidth, 2 * Margin + columns * CellWidth + (columns - 1) * Gap);
    // The last row needs no gap below it, so one Gap is taken back whenever there is a row.
    const int height = GridTop + rows * (CellHeight + Gap) + Margin - (rows > 0 ? Gap : 0);
    Place(PortList, {Margin, Margin, width - 2 * Margin, PortListHeight});
    // Stop All sits at the right margin, Start All to its left and Totals left of that. At width
    // 620 they start at x = 537, 454 and 316.
    const int stopX = width - Margin - ButtonWidth;
    const int startX = stopX - Gap - ButtonWidth;
    Place(StopAll.hwnd(), {stopX, ControlsTop, ButtonWidth, ButtonHeight});
    Place(StartAll.hwnd(), {startX, ControlsTop, ButtonWidth, ButtonHeight});
    Place(Totals, {startX - Gap - TotalsWidth, ControlsTop, TotalsWidth, ButtonHeight});
    // The scaled client size is grown by the frame of Style, because SetWindowPos takes the outer
    // size.
    RECT frame{0, 0, Scaled(width), Scaled(height)};
    ::AdjustWindowRectEx(&frame, Style, FALSE, WS_EX_CONTROLPARENT);
    ::SetWindowPos(hwnd(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(hwnd(), nullptr, TRUE);
}

void StationWindow::showLine(int slot, CellLine line, const std::string& text) {
    StationCell& c = cell(slot);
    switch (line) {
    case CellLine::Status: SetText(c.status, text); break;
    case CellLine::Chip: SetText(c.chip, text); break;
    case CellLine::Detail: SetText(c.detail, text); break;
    // None leaves every line as it is.
    case CellLine::None: break;
    }
}

// The next step shares the detail line and overwrites any failure text on it.
void StationWindow::showNextStep(int slot, const std::string& text) { SetText(cell(slot).detail, text); }

// A negative slot writes to the window's Totals instead of a cell.
void StationWindow::showCounts(int slot, const std::string& text) { SetText(slot >= 0 ? cell(slot).counter : Totals, text); }

// cell() uses at(), so a slot beyond the grid throws std::out_of_range.
void StationWindow::enableCell(int slot, bool start, bool stop) {
    cell(slot).start->setEnabled(start);
    cell(slot).stop->setEnabled(stop);
}

// `choose` governs both the port list and Repeat, so the ports and the repeat setting change
// together only when the board allows it.
void StationWindow::enableControls(bool startAll, bool stopAll, bool choose) {
    StartAll.setEnabled(startAll);
    StopAll.setEnabled(stopAll);
    ::EnableWindow(PortList, choose);
    ::EnableWindow(Repeat, choose);
}

// Leave the report's handler first; the close then comes from the message loop.
void StationWindow::closeLater() { ::PostMessageW(hwnd(), WM_CLOSE, 0, 0); }

// Any answer other than Now leaves the window open and visible. With Now it is hidden rather than
// destroyed, and then onClosed runs. closeLater's posted WM_CLOSE also arrives here.
void StationWindow::close() {
    if (board_.requestClose() != StationBoard::Close::Now) return;
    ::ShowWindow(hwnd(), SW_HIDE);
    if (onClosed) onClosed();
}

// A selection change in the list rebuilds the grid; every other action needs BN_CLICKED.
void StationWindow::command(int id, int code) {
    if (id == PortListId && code == LBN_SELCHANGE) board_.rebuild(checkedPorts());
    if (code != BN_CLICKED) return;
    // The new setting reaches the board before the grid is rebuilt from the checked ports.
    if (id == RepeatId) {
        board_.setRepeat(::SendMessageW(Repeat, BM_GETCHECK, 0, 0) == BST_CHECKED);
        board_.rebuild(checkedPorts());
    } else if (id == StartAllId) {
        board_.startAll();
    } else if (id == StopAllId) {
        board_.stopAll();
    } else if (id >= FirstCellId && id < FirstCellId + 2 * cellCount()) {
        const int slot = (id - FirstCellId) / 2;
        if ((id - FirstCellId) % 2 == 0) board_.startPort(slot);
        else board_.stopPort(slot);
    }
}

// Enter arrives as IDOK and presses the focused button. Any other command, including Escape's
// IDCANCEL, goes to command, which matches none of its ids and ignores it.
LRESULT StationWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(w) == IDOK && HIWORD(w) == BN_CLICKED) PressFocusedButton(hwnd());
        else command(LOWORD(w), HIWORD(w));
        return 0;
    // WM_CLOSE never reaches the default handler, so a close does not destroy the window; close
    // decides what happens.
    case WM_CLOSE: close(); return 0;
    case WM_SETFOCUS:
        // The window itself takes no keys: its first control does.
        FocusFirstControl(hwnd());
        return 0;
    default: return Window::handle(message, w, l);
    }
}

}  // namespace torvane::win32ui
