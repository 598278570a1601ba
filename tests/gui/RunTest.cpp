// Update runs driven through the real windows against the simulated boot
// loader on a pseudo-terminal: the verdicts, Stop, closing mid-run, a second
// start click, and the port dialog used while a run goes on.

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "GuiFixture.h"
#include "bootloader/DeviceSearch.h"

namespace torvane::test {
namespace {

using bootsim::FrameKind;
using bootsim::Verdict;

struct FrontEndCase {
    const char* name;
    std::string identity;
    BrandIndex brand;
};

const FrontEndCase FrontEnds[] = {
    {"MainWindow", MainIdentity, BrandMain},
    {"LoaderWindow", LoaderIdentity, BrandLoader},
    {"UpgradeWindow", UpgradeIdentity, BrandUpgrade},
};

void PrintTo(const FrontEndCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<FrontEndCase>& info) { return info.param.name; }

bool AnyBlockReceived(const bootsim::SimRunner& sim) {
    for (const auto& f : sim.frames())
        if (f.kind == FrameKind::Block) return true;
    return false;
}

// The window shows the run's stop button, ready to take a click. The run
// draws through the window's queue: a loaded machine may let the module take
// its first blocks before the window has drawn what the run wrote.
bool StopShown(GuiSession& s) {
    const QPushButton* stop = StopButton(s).widget();
    return stop->isVisible() && stop->isEnabled();
}

// Where each front end shows a failure verdict.
QString VerdictText(GuiSession& s) {
    if (auto* l = s.loaderWindow()) return l->Label1.widget()->text();
    if (auto* u = s.upgradeWindow()) return u->StatusBar1.panelWidget(StatusPanel)->text();
    return s.mainWindow().Label2.widget()->text();
}

// Idle: the start button usable, the stop button not.
void ExpectIdle(GuiSession& s) {
    QPushButton* start = StartButton(s).widget();
    QPushButton* stop = StopButton(s).widget();
    if (s.frontEnd() == FrontEnd::LoaderWindow) {
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(stop->isEnabled());
    } else {
        EXPECT_TRUE(start->isVisible());
        EXPECT_FALSE(stop->isVisible());
    }
}

class FrontEndRun : public GuiTest, public ::testing::WithParamInterface<FrontEndCase> {};

TEST_P(FrontEndRun, StartProgramsTheDeviceAndShowsTheVerdict) {
    storePort(GetParam().brand, std::to_string(DevicePort));
    auto sim = startDevice();
    auto s = openShown(GetParam().identity);

    Click(StartButton(*s).widget());
    ASSERT_TRUE(RunEnded(*s));

    switch (s->frontEnd()) {
        case FrontEnd::MainWindow: {
            QLabel* result = s->mainWindow().Label2.widget();
            EXPECT_EQ(result->text(), " Program Ok ");
            EXPECT_TRUE(result->isVisible());
            EXPECT_TRUE(result->autoFillBackground());
            EXPECT_EQ(result->palette().color(QPalette::Window), QColor(0, 128, 0));
            EXPECT_EQ(result->palette().color(QPalette::WindowText), QColor(Qt::white));
            break;
        }
        case FrontEnd::LoaderWindow: {
            QLabel* message = s->loaderWindow()->Label1.widget();
            EXPECT_EQ(message->text(), "Successfully updated");
            EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(0, 128, 0));
            break;
        }
        case FrontEnd::UpgradeWindow:
            EXPECT_EQ(s->upgradeWindow()->StatusBar1.panelWidget(StatusPanel)->text(), "Program OK");
            break;
    }
    ExpectIdle(*s);
    // The device got the image, and nothing had to be refused.
    EXPECT_TRUE(AnyBlockReceived(*sim));
    for (const auto& f : sim->frames()) EXPECT_NE(f.verdict, Verdict::Refused) << bootsim::FormatFrameRecord(f);
}

// Every run leaves a line in the run log, with the verdict the window shows;
// a failed run after it too, without the device the first one found.
TEST_P(FrontEndRun, EachRunIsAppendedToTheRunLog) {
    storePort(GetParam().brand, std::to_string(DevicePort));
    auto sim = startDevice();
    auto s = openShown(GetParam().identity);
    Click(StartButton(*s).widget());
    ASSERT_TRUE(RunEnded(*s));
    sim.reset();  // the device goes away
    Click(StartButton(*s).widget());
    ASSERT_TRUE(RunEnded(*s));

    std::ifstream in(config_.stateDir() / "torvane" / "runs.jsonl");
    std::vector<nlohmann::json> runs;
    for (std::string line; std::getline(in, line);) runs.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["port"], "COM7");
    EXPECT_EQ(runs[0]["chip_code"], 252);
    EXPECT_GT(runs[0]["blocks_sent"].get<int>(), 0);
    EXPECT_EQ(runs[0]["exit_code"], 0);
    EXPECT_NE(runs[1]["exit_code"], 0);
    EXPECT_TRUE(runs[1]["chip_code"].is_null()) << runs[1];
    EXPECT_EQ(runs[1]["verdict"], VerdictText(*s).toStdString());
    // The window says what to do next where the verdict shows, as the record does.
    EXPECT_EQ(FrontStatusBar(*s).widget()->toolTip().toStdString(), runs[1]["next_step"].get<std::string>());
    EXPECT_TRUE(FrontStatusBar(*s).hint().starts_with("Next: ")) << FrontStatusBar(*s).hint();
}

TEST_P(FrontEndRun, StopDuringProgrammingEndsTheRunWithUserAbort) {
    storePort(GetParam().brand, std::to_string(DevicePort));
    // A clean transfer is over in a fraction of a second; a row the module
    // never gets holds the run there for seconds, so that the stop comes
    // during programming however late a loaded machine lets the window see
    // the first block.
    constexpr std::uint32_t TwentiethBlock = 0x980;
    bootsim::SimConfig held;
    held.faults.muteBlocks = {TwentiethBlock, TwentiethBlock};
    auto sim = startDevice(DevicePort, held);
    auto s = openShown(GetParam().identity);
    When stop([&] { return AnyBlockReceived(*sim) && StopShown(*s); }, [&] { StopButton(*s).widget()->click(); });

    Click(StartButton(*s).widget());
    ASSERT_TRUE(RunEnded(*s));

    ASSERT_TRUE(stop.fired());
    EXPECT_EQ(VerdictText(*s), " User Abort !! ");
    ExpectIdle(*s);
    if (auto* l = s->loaderWindow()) {
        EXPECT_EQ(l->ProgressBar1.state(), BarState::Error);
    }
}

// The window asks to close in the one wait that swallows an abort request
// (the one after the programming-mode command, left unanswered here so that
// it lasts): the run must still end at the next wait, and the window then
// closes with the port closed and the setting written.
TEST_P(FrontEndRun, ClosingDuringARunEndsItThenCloses) {
    constexpr int ProgrammingModeFrame = 2;  // after the one wake-up byte
    storePort(GetParam().brand, std::to_string(DevicePort));
    bootsim::SimConfig slow;
    slow.faults.mute = {ProgrammingModeFrame};
    auto sim = startDevice(DevicePort, slow);
    auto s = openShown(GetParam().identity);
    FrontEndWindow& window = s->frontWindow();
    bool closed = false;
    QObject::connect(&window, &FrontEndWindow::closed, [&] { closed = true; });
    bool closedAtOnce = true;
    When closeIt(*s, [&] { return FrontStatusBar(*s).panelText(StatusPanel) == "Entry in PrgMode"; }, [&] {
        window.close();
        closedAtOnce = !window.isVisible();
    });

    Click(StartButton(*s).widget());
    ASSERT_TRUE(RunEnded(*s));
    ASSERT_TRUE(closeIt.fired());
    EXPECT_FALSE(closedAtOnce) << "closed while its run was still out";
    // Only a bound against a test that never ends: the verdict says where the
    // run ended, and a loaded machine may take its time to close the window.
    constexpr int CloseWithinMs = 20000;
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, CloseWithinMs));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(VerdictText(*s), " User Abort !! ");
    EXPECT_FALSE(AnyPortOpen(s->context()));
    EXPECT_EQ(storedPort(GetParam().brand), std::to_string(DevicePort));
}

// Keyboard only: the start button has the keyboard and Enter starts a run;
// the stop button takes it as the run starts, Escape leaves the run alone
// and Enter stops it; the start button has it back afterwards.
TEST_P(FrontEndRun, TheKeyboardAloneStartsAndStopsARun) {
    storePort(GetParam().brand, std::to_string(DevicePort));
    constexpr std::uint32_t TwentiethBlock = 0x980;  // never answered: the run waits there
    bootsim::SimConfig held;
    held.faults.muteBlocks = {TwentiethBlock, TwentiethBlock};
    auto sim = startDevice(DevicePort, held);
    auto s = openShown(GetParam().identity);
    FrontEndWindow& window = s->frontWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPushButton* start = StartButton(*s).widget();
    QPushButton* stop = StopButton(*s).widget();
    ASSERT_EQ(window.focusWidget(), start);
    bool escapeIgnored = false;
    When stopIt(*s, [&] { return AnyBlockReceived(*sim) && StopShown(*s); }, [&] {
        ASSERT_EQ(window.focusWidget(), stop);
        QTest::keyClick(stop, Qt::Key_Escape);
        escapeIgnored = s->context().receiver.abort == 0 && stop->isEnabled() && stop->isVisible();
        QTest::keyClick(stop, Qt::Key_Return);
    });

    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_TRUE(RunEnded(*s));

    ASSERT_TRUE(stopIt.fired());
    EXPECT_TRUE(escapeIgnored);
    EXPECT_EQ(VerdictText(*s), " User Abort !! ");
    ExpectIdle(*s);
    EXPECT_EQ(window.focusWidget(), start);
}

// The window's thread only draws: a modal message box opened in the middle
// of a run does not pause it. The run ends, and its verdict is drawn, while
// the box is still open.
TEST_P(FrontEndRun, ARunGoesOnWhileAMessageBoxIsOpen) {
    storePort(GetParam().brand, std::to_string(DevicePort));
    auto sim = startDevice();
    auto s = openShown(GetParam().identity);
    bool endedUnderTheBox = false;
    QString verdictUnderTheBox;
    When openBox([&] { return AnyBlockReceived(*sim); }, [&] {
        QMessageBox box(QMessageBox::Information, "Torvane", "A box in the middle of a run", QMessageBox::Ok);
        When closeBox([&] { return !s->run().running(); }, [&] {
            endedUnderTheBox = true;
            verdictUnderTheBox = VerdictText(*s);
            box.accept();
        });
        // Only a bound against a test that never ends.
        QTimer::singleShot(60000, &box, &QMessageBox::reject);
        box.exec();
    });

    Click(StartButton(*s).widget());
    ASSERT_TRUE(RunEnded(*s));

    ASSERT_TRUE(openBox.fired());
    EXPECT_TRUE(endedUnderTheBox);
    EXPECT_EQ(verdictUnderTheBox, VerdictText(*s));
    EXPECT_TRUE(Succeeded(s->context().outcome)) << VerdictText(*s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachFrontEnd, FrontEndRun, ::testing::ValuesIn(FrontEnds), CaseName);

// "Abort" makes "Update FW" usable again before the run has ended; a click
// on it then must not start a second run beside the first. (The hold keeps
// the run from ending meanwhile.)
TEST_F(GuiTest, StartClickDuringARunDoesNotStartAnother) {
    storePort(BrandLoader, std::to_string(DevicePort));
    bootsim::SimConfig silent;
    silent.faults.silent = true;
    auto sim = startDevice(DevicePort, silent);
    auto s = openShown(LoaderIdentity);
    TForm6& w = *s->loaderWindow();
    When abortAndRestart(*s, [&] { return sim->wakeBytesSeen() >= 2 && StopShown(*s); }, [&] {
        w.Button2.widget()->click();
        QCoreApplication::processEvents();  // the button shows what the stop wrote
        ASSERT_TRUE(w.Button1.widget()->isEnabled());
        w.Button1.widget()->click();
    });

    Click(w.Button1.widget());
    ASSERT_TRUE(RunEnded(*s));

    ASSERT_TRUE(abortAndRestart.fired());
    EXPECT_EQ(w.Label1.caption(), " User Abort !! ");
    EXPECT_LT(sim->wakeBytesSeen(), WakeTries) << "the first run went on searching";
    EXPECT_FALSE(w.running());
}

// The port dialog works while a run searches: choosing another port reopens
// it at once, and the search goes on there and finds the device.
TEST_F(GuiTest, PortDialogSwitchesThePortOfARunningSearch) {
    constexpr int OtherPort = 8;  // COM9
    storePort(BrandMain, std::to_string(DevicePort));
    bootsim::SimConfig silent;
    silent.faults.silent = true;
    auto nobody = startDevice(DevicePort, silent);
    auto device = startDevice(OtherPort);
    auto s = openShown(MainIdentity);
    TForm1& w = s->mainWindow();
    TForm3& dialog = s->portDialog();
    When switchPort([&] { return nobody->wakeBytesSeen() >= 2; }, [&] {
        w.S1->trigger();
        ASSERT_TRUE(dialog.isVisible());
        dialog.ComboBox1->setCurrentIndex(dialog.ComboBox2->findText("COM9"));
        dialog.Button1->click();
    });

    Click(w.Button1.widget());
    ASSERT_TRUE(RunEnded(*s));

    ASSERT_TRUE(switchPort.fired());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(s->context().port.CurrentPort, OtherPort);
    EXPECT_EQ(w.Label2.caption(), " Program Ok ");
    EXPECT_TRUE(AnyBlockReceived(*device));
}

}  // namespace
}  // namespace torvane::test
