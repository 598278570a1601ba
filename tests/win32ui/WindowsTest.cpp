// The Windows windows, driven through their own messages as a user's clicks
// would drive them, against a module behind a COM port. The update runs need
// a simulated boot loader answering on the port TORVANE_TEST_MODULE_PORT
// names (COM7, say; tests/windows/windows-under-wine.sh links one there);
// without it they are skipped. Every result is read from the controls as
// Windows shows them, not from the models behind them.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "RunEnded.h"
#include "formats/ComName.h"
#include "platform/Platform.h"
#include "shell/SettingsStore.h"
#include "ui/FrontEnds.h"
#include "win32ui/Session.h"
#include "win32ui/Win32Text.h"

namespace torvane::win32ui {
namespace {

struct FrontEndCase {
    const char* name;
    std::string identity;  // chooses the front end
    BrandIndex brand;
    std::string success;  // the verdict of a programmed module
};

const FrontEndCase FrontEnds[] = {
    {"MainWindow", "WEX15.4 00.04", BrandMain, " Program Ok "},
    {"LoaderWindow", "TOLVA 1.2", BrandLoader, "Successfully updated"},
    {"UpgradeWindow", "KBV 7E 02.10.04.01", BrandUpgrade, "Program OK"},
};

void PrintTo(const FrontEndCase& c, std::ostream* os) { *os << c.name; }

std::optional<std::string> ModulePort() {
    const char* port = std::getenv("TORVANE_TEST_MODULE_PORT");
    if (port == nullptr || *port == '\0') return std::nullopt;
    return std::string(port);
}

GuiOptions OptionsFor(const std::string& identity) {
    GuiOptions o;
    o.identity = identity;
    o.buildDate = "Mar 22 2018";
    o.buildTime = "11:43:20";
    return o;
}

void RememberPort(BrandIndex brand, int portIndex) {
    const auto backend = HostPlatform().settings();
    SettingsStore store{*backend, {}};
    WriteSetting(store, PortSettingName, std::to_string(portIndex), brand);
}

HWND StartButton(Session& s) {
    if (auto* l = s.loaderWindow()) return l->Button1.hwnd();
    if (auto* u = s.upgradeWindow()) return u->Button1.hwnd();
    return s.mainWindow().Button1.hwnd();
}

HWND StopButton(Session& s) {
    if (auto* l = s.loaderWindow()) return l->Button2.hwnd();
    if (auto* u = s.upgradeWindow()) return u->Button2.hwnd();
    return s.mainWindow().Button2.hwnd();
}

// A key pressed on the control that has the keyboard, as the message loop
// hands it on.
void PressKey(WPARAM key) {
    MSG down{::GetFocus(), WM_KEYDOWN, key, 1, 0, {}};
    Dispatch(down);
}

std::string FrontStatusHint(Session& s) {
    if (auto* l = s.loaderWindow()) return l->StatusBar1.hint();
    if (auto* u = s.upgradeWindow()) return u->StatusBar1.hint();
    return s.mainWindow().StatusBar1.hint();
}

// Where each front end shows its verdict, as the window shows it.
std::string ShownVerdict(Session& s) {
    if (auto* l = s.loaderWindow()) return TextOf(l->Label1.hwnd());
    if (auto* u = s.upgradeWindow()) return u->StatusBar1.shownText(s.context().presenter.PanelIndex[StatusPanel]);
    return TextOf(s.mainWindow().Label2.hwnd());
}

std::string LastLine(const std::string& path) {
    std::ifstream file(std::filesystem::path(WideOf(path)));
    std::string line, last;
    while (std::getline(file, line))
        if (!line.empty()) last = line;
    return last;
}

class FrontEndRun : public ::testing::TestWithParam<FrontEndCase> {};

TEST_P(FrontEndRun, StartButtonProgramsTheModuleAndShowsTheVerdict) {
    const auto port = ModulePort();
    if (!port) GTEST_SKIP() << "no module: set TORVANE_TEST_MODULE_PORT";
    const auto index = PortIndexOfComName(*port);
    ASSERT_TRUE(index) << *port;
    RememberPort(GetParam().brand, *index);

    Session session(OptionsFor(GetParam().identity));
    FrontEndWindow& front = session.frontWindow();
    front.show();
    DispatchPending();
    // The click sends the update out on its own thread.
    ::SendMessageW(StartButton(session), BM_CLICK, 0, 0);
    ASSERT_TRUE(RunEnded(session));
    EXPECT_EQ(ShownVerdict(session), GetParam().success);
    const std::string record = LastLine(HostPlatform().recordFiles().runLogPath());
    EXPECT_NE(record.find("\"exit_code\":0"), std::string::npos) << record;
    EXPECT_NE(record.find("\"port\":\"" + *port + "\""), std::string::npos) << record;

    // Closing stores the port the run used.
    ::SendMessageW(front.hwnd(), WM_CLOSE, 0, 0);
    const auto backend = HostPlatform().settings();
    SettingsStore store{*backend, {}};
    EXPECT_EQ(ReadSetting(store, PortSettingName, GetParam().brand), std::to_string(*index));
}

int ClientHeight(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    return r.bottom - r.top;
}

// A run on a port with no device behind it explains itself in full without
// a pointer resting anywhere: why the port cannot be used, and what to do
// next, wrapped in the window (a strip above the status bar where it has
// no room of its own). The next run that works takes it away again.
TEST_P(FrontEndRun, AFailedRunExplainsItselfInTheWindow) {
    constexpr int NoDevicePort = 199;  // COM200
    RememberPort(GetParam().brand, NoDevicePort);
    Session session(OptionsFor(GetParam().identity));
    FrontEndWindow& front = session.frontWindow();
    front.show();
    DispatchPending();
    const int height = ClientHeight(front.hwnd());

    ::SendMessageW(StartButton(session), BM_CLICK, 0, 0);
    ASSERT_TRUE(RunEnded(session));
    DispatchPending();

    const HWND explanation = front.explanation();
    ASSERT_NE(explanation, nullptr);
    EXPECT_TRUE(::IsWindowVisible(explanation));
    const std::string text = TextOf(explanation);
    EXPECT_EQ(text.rfind("COM200", 0), 0u) << text;
    const std::string next = text.substr(text.find('\n') + 1);
    EXPECT_EQ(next, FrontStatusHint(session)) << "not the run's next step";
    EXPECT_EQ(next.rfind("Next: ", 0), 0u) << text;
    // Every line of it is on the screen: the edit has the height of its text.
    const auto lines = ::SendMessageW(explanation, EM_GETLINECOUNT, 0, 0);
    const auto first = ::SendMessageW(explanation, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_EQ(first, 0);
    RECT box{};
    ::GetClientRect(explanation, &box);
    TEXTMETRICW metrics{};
    HDC dc = ::GetDC(explanation);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(explanation, WM_GETFONT, 0, 0)));
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(explanation, dc);
    EXPECT_GE(box.bottom - box.top, lines * metrics.tmHeight) << lines << " lines: " << text;
    if (!session.loaderWindow()) {
        EXPECT_GT(ClientHeight(front.hwnd()), height) << "the window did not grow to show it";
    }

    const auto port = ModulePort();
    if (!port) return;
    const auto index = PortIndexOfComName(*port);
    ASSERT_TRUE(index) << *port;
    session.context().port.CurrentPort = static_cast<std::int16_t>(*index);
    ::SendMessageW(StartButton(session), BM_CLICK, 0, 0);
    ASSERT_TRUE(RunEnded(session));
    DispatchPending();
    EXPECT_EQ(ShownVerdict(session), GetParam().success);
    EXPECT_FALSE(::IsWindowVisible(explanation));
    EXPECT_EQ(ClientHeight(front.hwnd()), height);
}

// Dragging a window runs the system's move loop until the mouse button is
// let go (here: until Enter). The run goes on meanwhile, and ends with its
// verdict drawn, while the window is still being moved.
struct WhileMoving {
    WhileMoving(Session& s, HWND w) : session(s), window(w) {}
    Session& session;
    HWND window;
    bool moving = false, moved = false, endedWhileMoving = false;
    DWORD since = 0;
    std::string verdict;
};
WhileMoving* whileMoving = nullptr;

void CALLBACK MoveTheWindowDuringTheRun(HWND, UINT, UINT_PTR timer, DWORD) {
    WhileMoving& m = *whileMoving;
    constexpr DWORD MoveAtMostMs = 60000;  // a bound against a test that never ends
    if (m.moving) {
        const bool ended = !m.session.run().running();
        if (ended || ::GetTickCount() - m.since > MoveAtMostMs) {
            m.endedWhileMoving = ended;
            m.verdict = ShownVerdict(m.session);
            ::PostMessageW(m.window, WM_KEYDOWN, VK_RETURN, 0);  // ends the move loop
        }
        return;
    }
    if (m.moved) return;
    m.moved = m.moving = true;
    m.since = ::GetTickCount();
    ::SendMessageW(m.window, WM_SYSCOMMAND, SC_MOVE, 0);  // the move loop; this timer goes on inside it
    m.moving = false;
    ::KillTimer(nullptr, timer);
}

TEST_P(FrontEndRun, ARunGoesOnWhileTheWindowIsDragged) {
    const auto port = ModulePort();
    if (!port) GTEST_SKIP() << "no module: set TORVANE_TEST_MODULE_PORT";
    RememberPort(GetParam().brand, *PortIndexOfComName(*port));
    Session session(OptionsFor(GetParam().identity));
    FrontEndWindow& front = session.frontWindow();
    front.show();
    DispatchPending();
    WhileMoving m{session, front.hwnd()};
    whileMoving = &m;

    ::SendMessageW(StartButton(session), BM_CLICK, 0, 0);
    constexpr UINT MoveTimerMs = 5;
    ::SetTimer(nullptr, 0, MoveTimerMs, MoveTheWindowDuringTheRun);
    ASSERT_TRUE(RunEnded(session));
    whileMoving = nullptr;

    ASSERT_TRUE(m.moved);
    EXPECT_TRUE(m.endedWhileMoving);
    EXPECT_EQ(m.verdict, GetParam().success);
}

INSTANTIATE_TEST_SUITE_P(Windows, FrontEndRun, ::testing::ValuesIn(FrontEnds),
                         [](const ::testing::TestParamInfo<FrontEndCase>& c) { return std::string(c.param.name); });

// A close during a run stops the run at its next wait; the window goes once
// the run has ended.
TEST(FrontEndClose, DuringARunStopsItAndThenCloses) {
    const auto port = ModulePort();
    if (!port) GTEST_SKIP() << "no module: set TORVANE_TEST_MODULE_PORT";
    RememberPort(BrandMain, *PortIndexOfComName(*port));
    Session session(OptionsFor(FrontEnds[0].identity));
    FrontEndWindow& front = session.frontWindow();
    bool closed = false, closedDuringTheRun = false;
    front.onClosed = [&] {
        closed = true;
        closedDuringTheRun = front.running();
    };
    front.show();
    ::SendMessageW(StartButton(session), BM_CLICK, 0, 0);
    ::PostMessageW(front.hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunEnded(session));
    DispatchPending();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(closedDuringTheRun);
    EXPECT_EQ(ShownVerdict(session), " User Abort !! ");
    EXPECT_FALSE(::IsWindowVisible(front.hwnd()));
}

// The start button has the keyboard when the window shows, and Enter presses
// it (and neither opens the port dialog nor does anything else).
TEST(FrontEndKeyboard, EnterPressesTheStartButton) {
    const auto port = ModulePort();
    if (!port) GTEST_SKIP() << "no module: set TORVANE_TEST_MODULE_PORT";
    RememberPort(BrandMain, *PortIndexOfComName(*port));
    Session session(OptionsFor(FrontEnds[0].identity));
    FrontEndWindow& front = session.frontWindow();
    bool closed = false;
    front.onClosed = [&] { closed = true; };
    front.show();
    DispatchPending();
    ASSERT_EQ(::GetFocus(), StartButton(session));
    MSG enter{::GetFocus(), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
    Dispatch(enter);
    EXPECT_TRUE(front.running()) << "no run was started";
    ::PostMessageW(front.hwnd(), WM_CLOSE, 0, 0);  // ends the run at its next wait
    ASSERT_TRUE(RunEnded(session));
    DispatchPending();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(::IsWindowVisible(session.portDialog().hwnd()));
}

// Keyboard only, in every front end: the stop button takes the keyboard as
// the run starts, Escape leaves the run alone, and Enter stops it.
class FrontEndKeys : public ::testing::TestWithParam<FrontEndCase> {};

struct DuringTheRun {
    HWND stop = nullptr;
    bool pressed = false, stopHadFocus = false;
};
DuringTheRun* duringTheRun = nullptr;

// Once the window shows the run's stop button.
void CALLBACK PressKeysDuringTheRun(HWND, UINT, UINT_PTR timer, DWORD) {
    DuringTheRun& d = *duringTheRun;
    if (d.pressed || !::IsWindowVisible(d.stop) || !::IsWindowEnabled(d.stop)) return;
    ::KillTimer(nullptr, timer);
    d.pressed = true;
    d.stopHadFocus = ::GetFocus() == d.stop;
    PressKey(VK_ESCAPE);
    PressKey(VK_RETURN);
}

TEST_P(FrontEndKeys, StopTakesTheKeyboardAtStartAndEnterStopsTheRun) {
    const auto port = ModulePort();
    if (!port) GTEST_SKIP() << "no module: set TORVANE_TEST_MODULE_PORT";
    RememberPort(GetParam().brand, *PortIndexOfComName(*port));
    Session session(OptionsFor(GetParam().identity));
    FrontEndWindow& front = session.frontWindow();
    front.show();
    DispatchPending();
    ASSERT_EQ(::GetFocus(), StartButton(session));
    DuringTheRun d{StopButton(session)};
    duringTheRun = &d;
    constexpr UINT KeyTimerMs = 5;
    ::SetTimer(nullptr, 0, KeyTimerMs, PressKeysDuringTheRun);
    PressKey(VK_RETURN);  // the run goes out
    ASSERT_TRUE(RunEnded(session));
    duringTheRun = nullptr;
    ASSERT_TRUE(d.pressed);
    EXPECT_TRUE(d.stopHadFocus);
    EXPECT_EQ(ShownVerdict(session), " User Abort !! ");
    EXPECT_EQ(::GetFocus(), StartButton(session));
}

INSTANTIATE_TEST_SUITE_P(Windows, FrontEndKeys, ::testing::ValuesIn(FrontEnds),
                         [](const ::testing::TestParamInfo<FrontEndCase>& c) { return std::string(c.param.name); });

// Both dialogs take Enter as OK and Escape as Cancel.
TEST(Dialogs, EnterIsOkAndEscapeIsCancel) {
    const auto port = ModulePort();
    if (!port) GTEST_SKIP() << "no module: set TORVANE_TEST_MODULE_PORT";
    const int index = *PortIndexOfComName(*port);
    RememberPort(BrandMain, index == 0 ? 1 : 0);
    Session session(OptionsFor(FrontEnds[0].identity));
    TForm3& ports = session.portDialog();
    const auto pickModulePort = [&] {
        ports.show();
        DispatchPending();
        const auto entry = ::SendMessageW(ports.ComboBox2, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(WideOf(*port).c_str()));
        ASSERT_GE(entry, 0);
        ::SendMessageW(ports.ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
        ::SetFocus(ports.ComboBox1);
    };
    const auto before = session.context().port.CurrentPort;
    pickModulePort();
    PressKey(VK_ESCAPE);
    EXPECT_FALSE(::IsWindowVisible(ports.hwnd()));
    EXPECT_EQ(session.context().port.CurrentPort, before);
    pickModulePort();
    PressKey(VK_RETURN);
    EXPECT_FALSE(::IsWindowVisible(ports.hwnd()));
    EXPECT_EQ(session.context().port.CurrentPort, index);

    TForm4& versions = session.versionDialog();
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        versions.show("Version ..");
        DispatchPending();
        ::SetFocus(versions.ListBox1);
        PressKey(key);
        EXPECT_FALSE(::IsWindowVisible(versions.hwnd())) << key;
    }
}

// The port dialog lists the COM link the module is behind, by its port name.
TEST(PortDialog, ListsTheModulesPort) {
    const auto port = ModulePort();
    if (!port) GTEST_SKIP() << "no module: set TORVANE_TEST_MODULE_PORT";
    Session session(OptionsFor(FrontEnds[0].identity));
    session.portDialog().show();
    HWND names = session.portDialog().ComboBox2;
    bool listed = false;
    const auto count = static_cast<int>(::SendMessageW(names, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        if (::SendMessageW(names, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 64)
            ::SendMessageW(names, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        listed = listed || Utf8Of(text) == *port;
    }
    EXPECT_TRUE(listed) << *port << " is not among the " << count << " ports listed";
}

// Every window is laid out and shows its texts without a module.
TEST(Windows, ShowTheirDesignTexts) {
    for (const auto& c : FrontEnds) {
        Session session(OptionsFor(c.identity));
        session.frontWindow().show();
        DispatchPending();
        EXPECT_EQ(TextOf(StartButton(session)), c.brand == BrandMain      ? "&Update"
                                                : c.brand == BrandLoader  ? "Update FW"
                                                                          : "START")
            << c.name;
        EXPECT_NE(session.frontWindow().caption().find(c.identity), std::string::npos)
            << session.frontWindow().caption();
    }
}

}  // namespace
}  // namespace torvane::win32ui
