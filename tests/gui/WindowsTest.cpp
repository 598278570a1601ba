// The windows as the product identity and the remembered port set them up,
// and the two dialogs.

#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "GuiFixture.h"
#include "platform/posix/UdpListener.h"
#include "ui/FrontEnds.h"

namespace torvane::test {
namespace {

// Tests how each front end sets itself up from the product identity and the remembered port, and
// how the port and version dialogs behave. Most tests are driven by tables: each row opens its own
// session through the fixture, with `SCOPED_TRACE` naming the row so that a failure points at it.
// Tests that need a port to be listed start a simulated device on that port index first, as
// `startDevice(6)` does for COM7. The remaining checks cover the UDP switch, the fixed layouts and
// window placement near the screen edges.
struct TitleCase {
    const char* name;
    std::optional<std::string> identity;
    FrontEnd frontEnd;
    const char* title;
    const char* applicationTitle;
};

// Besides the three standard identities, the rows pin the choice of front end. A missing identity
// gets the MainWindow's default title. "TK725 A" stays on MainWindow with its own text in the
// title. "TK KBV" carries the KBV tag and so gets UpgradeWindow.
const TitleCase TitleCases[] = {
    {"Main", MainIdentity, FrontEnd::MainWindow, "Updater 2.7 - WEX15.4 00.04   [ Mar 22 2018 ]", "WEX15.4 00.04"},
    {"Loader", LoaderIdentity, FrontEnd::LoaderWindow, "Loader 1.0 -   TOLVA 1.2   - Mar 22 2018", "TOLVA 1.2"},
    {"Upgrade", UpgradeIdentity, FrontEnd::UpgradeWindow, "Upgrade 1.1 -   KBV 7E 02.10.04.01   - Mar 22 2018",
     "KBV 7E 02.10.04.01"},
    {"NoIdentity", std::nullopt, FrontEnd::MainWindow, "Updater 2.7 - WEX15.4 00.04   [ Mar 22 2018 ]", "WEX15.4 00.04"},
    {"TK725IsMain", "TK725 A", FrontEnd::MainWindow, "Updater 2.7 - TK725 A   [ Mar 22 2018 ]", "TK725 A"},
    {"UpgradeTagWins", "TK KBV", FrontEnd::UpgradeWindow, "Upgrade 1.1 -   TK KBV   - Mar 22 2018", "TK KBV"},
};

// All rows run in one test body, each with a session of its own; the front window's hint must
// equal its title.
TEST_F(GuiTest, TitlesAndApplicationTitleFollowTheIdentity) {
    for (const auto& c : TitleCases) {
        SCOPED_TRACE(c.name);
        auto s = openSession(c.identity);
        ASSERT_EQ(s->frontEnd(), c.frontEnd);
        FrontEndWindow& front = s->frontWindow();
        EXPECT_EQ(front.windowTitle(), c.title);
        EXPECT_EQ(front.hint(), c.title);
        // `ApplicationTitle()` is global, so each new session must set it again rather than keep
        // the previous row's value.
        EXPECT_EQ(ApplicationTitle(), c.applicationTitle);
        // The MainWindow exists in every session, even when another front end is shown.
        TForm1& main = s->mainWindow();
        if (c.frontEnd == FrontEnd::MainWindow) {
            EXPECT_EQ(main.Label1.widget()->text(), c.applicationTitle);
        } else {
            // Hidden and unconfigured: it only takes the writes of a run.
            EXPECT_FALSE(main.isFrontEnd());
            EXPECT_TRUE(main.windowTitle().isEmpty());
            EXPECT_TRUE(main.Label1.caption().empty());
            EXPECT_TRUE(main.StatusBar1.panelText(PortPanel).empty());
        }
    }
}

// One remembered-port scenario: the raw stored "com" string (absent on a first start), the
// expected `CurrentPort` and `OpenedPort`, and the text shown for it.
struct PortSettingCase {
    const char* name;
    std::string identity;
    BrandIndex brand;
    std::optional<std::string> stored;
    std::int16_t currentPort;
    std::int16_t openedPort;
    const char* shown;  // port panel, or the LoaderWindow's message line
};

// Worked rows: stored "4" gives `CurrentPort` 4 and `OpenedPort` 3, and the panel shows COM5, one
// above the index. " +9" is read as 9 and shows COM10. "x9" falls back to 0. "-1" means no port
// and shows "-----". The LoaderWindow rows expect other `OpenedPort` values, such as 4 for "3".
const PortSettingCase PortSettingCases[] = {
    {"MainFirstStart", MainIdentity, BrandMain, std::nullopt, 0, -1, "COM1"},
    {"MainRemembered", MainIdentity, BrandMain, "4", 4, 3, "COM5"},
    {"MainNoPort", MainIdentity, BrandMain, "-1", -1, -2, "-----"},
    {"MainNotANumber", MainIdentity, BrandMain, "x9", 0, -1, "COM1"},
    {"UpgradeFirstStart", UpgradeIdentity, BrandUpgrade, std::nullopt, 0, -1, "COM1"},
    {"UpgradeRemembered", UpgradeIdentity, BrandUpgrade, " +9", 9, 8, "COM10"},
    {"LoaderFirstStart", LoaderIdentity, BrandLoader, std::nullopt, 0, -1, "Port not valid. Select a new port."},
    {"LoaderRemembered", LoaderIdentity, BrandLoader, "3", 3, 4, "Push 'Update FW' button and connect a device"},
    {"LoaderNoPort", LoaderIdentity, BrandLoader, "-1", -1, 0, "Push 'Update FW' button and connect a device"},
};

// "com" is read under the front end's own key at construction and written
// back there, and only there, when the window closes.
TEST_F(GuiTest, RememberedPortIsReadAtConstructionAndWrittenOnClose) {
    // The `TempConfigDir` lives for one loop pass only. It is declared before the session, so the
    // session is destroyed first, and each row starts without the ports stored by the previous
    // one.
    for (const auto& c : PortSettingCases) {
        SCOPED_TRACE(c.name);
        TempConfigDir fresh;
        if (c.stored) storePort(c.brand, *c.stored);
        auto s = openShown(c.identity);
        FrontEndContext& ctx = s->context();
        EXPECT_EQ(ctx.port.CurrentPort, c.currentPort);
        EXPECT_EQ(ctx.port.OpenedPort, c.openedPort);
        // The LoaderWindow has no port panel; it reports the port state in italics on its message
        // line.
        if (auto* l = s->loaderWindow()) {
            EXPECT_EQ(l->Label1.widget()->text(), c.shown);
            EXPECT_TRUE(l->Label1.widget()->font().italic());
        } else {
            EXPECT_EQ(FrontStatusBar(*s).panelWidget(PortPanel)->text(), c.shown);
        }

        // Setting the context directly stands in for a dialog change. The close must then write
        // "11" under this row's brand, while every other brand reads back empty, meaning never
        // written.
        ctx.port.CurrentPort = 11;  // as after a change in the port dialog
        s->frontWindow().close();
        EXPECT_EQ(storedPort(c.brand), "11");
        for (BrandIndex other : {BrandMain, BrandUpgrade, BrandLoader}) {
            if (other != c.brand) {
                EXPECT_EQ(storedPort(other), "") << "brand " << int(other);
            }
        }
    }
}

struct LoaderTagCase {
    const char* identity;
    std::uint8_t wakeVariant;
    bool logo;
    const char* suffix;
};

// Each loader tag gives a wake variant, a logo choice and a title suffix. For example, "PAVIN 2"
// gives variant 2 with the logo, while "PAVIN QRT" gives variant 1, no logo and the "   -(N)-"
// suffix.
const LoaderTagCase LoaderTagCases[] = {
    {"TOLVA 1.2", 0, true, ""},
    {"PAVIN 2", 2, true, ""},
    {"PAVIN QRT", 1, false, "   -(N)-"},
    {"LWD 3", 1, false, "   -(N)-"},
};

TEST_F(GuiTest, LoaderWindowTagsSetWakeVariantLogoAndCaption) {
    for (const auto& c : LoaderTagCases) {
        SCOPED_TRACE(c.identity);
        auto s = openShown(c.identity);
        TForm6& w = *s->loaderWindow();
        EXPECT_EQ(s->context().WakeVariant, c.wakeVariant);
        EXPECT_EQ(w.Image1->isVisible(), c.logo);
        const QString caption = QString::fromStdString(LoaderTitle(c.identity, TestDate));
        // The suffix goes on the window title only; the hint keeps the bare `LoaderTitle` caption.
        EXPECT_EQ(w.windowTitle(), caption + c.suffix);
        EXPECT_EQ(w.hint(), caption);
        EXPECT_EQ(w.Label5.widget()->text(), c.identity);
        EXPECT_TRUE(w.Label6.caption().empty());
        EXPECT_FALSE(w.StatusBar1.widget()->isVisible());
    }
}

TEST_F(GuiTest, MainWindowLogoAndUpgradeSequenceBarFollowTags) {
    // Among these three identities, only the standard main identity shows the MainWindow logo.
    for (const auto& [identity, logo] : {std::pair{MainIdentity, true}, {"TK725 1", false}, {"PEL 1", false}}) {
        auto s = openShown(identity);
        EXPECT_EQ(s->mainWindow().Image2->isVisible(), logo) << identity;
    }
    // "KBV KEW" turns on sequence mode: the second progress bar appears and the first shrinks from
    // 617 to 454 pixels wide. The device panel stays at index 3 either way.
    for (const auto& [identity, sequence] : {std::pair{UpgradeIdentity, false}, {"KBV KEW", true}}) {
        auto s = openShown(identity);
        TForm5& w = *s->upgradeWindow();
        EXPECT_EQ(s->context().SequenceMode, sequence ? 1 : 0) << identity;
        EXPECT_EQ(w.ProgressBar2.widget()->isVisible(), sequence) << identity;
        EXPECT_EQ(w.ProgressBar1.widget()->width(), sequence ? 454 : 617) << identity;
        EXPECT_EQ(s->context().presenter.PanelIndex[DevicePanel], 3);
    }
}

// "\P" opens the UDP service from the MainWindow or UpgradeWindow as front
// end, and the service then hears every verdict; a LoaderWindow build ignores it.
TEST_F(GuiTest, UdpSwitchStartsTheServiceOnlyWhereTheFrontEndHasOne) {
    // The backslash switch "\P" is checked per front end: only MainWindow and UpgradeWindow should
    // end up with a notifier.
    for (const auto& [identity, service] :
         {std::pair{MainIdentity, true}, {UpgradeIdentity, true}, {LoaderIdentity, false}}) {
        // The first port of a range that no other program holds.
        GuiOptions o = options(identity, {"\\P"});
        std::unique_ptr<GuiSession> s;
        // Ports 47200 to 47299 are tried in turn. A constructor that throws `UdpServiceError`
        // moves on to the next port, and the `!s` condition ends the loop at the first session
        // that builds.
        for (o.udpPort = 47200; o.udpPort < 47300 && !s; ++o.udpPort) {
            try {
                s = std::make_unique<GuiSession>(o);
            } catch (const UdpServiceError&) {
            }
        }
        // If all hundred ports were taken, `s` stays null and this identity fails here.
        ASSERT_TRUE(s) << identity;
        EXPECT_EQ(bool(s->context().presenter.notify), service) << identity;
    }
    // The same letter after a forward slash must not start the service.
    GuiSession without(options(MainIdentity, {"/P"}));
    EXPECT_FALSE(without.context().presenter.notify);
}

TEST_F(GuiTest, FrontEndsHaveTheirFixedLayout) {
    struct Layout {
        std::string identity;
        QSize client;
        QPoint position;
        const char* menuEntry;
        bool maximise;
    };
    // The maximise button hint is expected only on the UpgradeWindow, and each front end has
    // exactly one menu entry with its own wording.
    for (const auto& l : {Layout{MainIdentity, {511, 265}, {137, 200}, "&Change port", false},
                          Layout{LoaderIdentity, {635, 255}, {183, 150}, "&Change Port", false},
                          Layout{UpgradeIdentity, {630, 181}, {274, 100}, "Serial Port", true}}) {
        SCOPED_TRACE(l.identity);
        auto s = openShown(l.identity);
        FrontEndWindow& w = s->frontWindow();
        EXPECT_EQ(w.client()->size(), l.client);
        // Equal minimum and maximum sizes are how a fixed, non-resizable window shows up here.
        EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the window can be resized";
        EXPECT_EQ(w.pos(), l.position);
        EXPECT_EQ(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint), l.maximise);
        const auto entries = w.menuBar()->actions();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0]->text(), l.menuEntry);
    }
}

// A position that lies partly off the screen (one smaller or more scaled than
// the windows were laid out for) is given up for the nearest one on it.
TEST_F(GuiTest, WindowsPartlyOffTheScreenAreShownWhollyOnIt) {
    // Each front end's main window and both dialogs are checked, in a session opened without
    // showing anything.
    for (const std::string& identity : {MainIdentity, LoaderIdentity, UpgradeIdentity}) {
        auto s = openSession(identity);
        for (QWidget* w : {static_cast<QWidget*>(&s->frontWindow()), static_cast<QWidget*>(&s->portDialog()),
                           static_cast<QWidget*>(&s->versionDialog())}) {
            SCOPED_TRACE(identity + " " + w->objectName().toStdString());
            const QRect available = w->screen()->availableGeometry();
            // One corner lies 100 by 50 pixels inside the bottom-right, where a larger window
            // would overflow the edge; the other lies above and left of the screen. After showing,
            // the whole frame, title bar included, must fit the available area.
            for (const QPoint corner : {available.bottomRight() - QPoint(100, 50), QPoint(-200, -80)}) {
                // Hiding first means the move is applied at the next show, where the placement is
                // corrected.
                w->hide();
                w->move(corner);
                w->show();
                EXPECT_TRUE(available.contains(w->frameGeometry())) << corner.x() << "," << corner.y();
            }
            w->hide();
        }
    }
}

// --- port dialog ---------------------------------------------------------------

TEST(PortIndexOfName, ReadsTheNumberBetweenTheLettersOfCom) {
    // Worked results: "COM12" gives 11, one below the number. "COM" and "" give 0, "com5" gives
    // -1, "CM7" gives 6 like "COM7", and "COM1O2" with a letter O gives 0.
    const std::pair<const char*, int> cases[] = {
        {"COM1", 0}, {"COM12", 11}, {"COM", 0}, {"", 0}, {"com5", -1}, {"CM7", 6}, {"COM1O2", 0},
    };
    for (const auto& [name, index] : cases) EXPECT_EQ(PortIndexOfName(name), index) << name;
}

TEST_F(GuiTest, PortDialogListsMappedPortsAndReopensOnOk) {
    auto com7 = startDevice(6);
    auto com9 = startDevice(8);
    // Stored "8" makes COM9, the second device, the port in use.
    storePort(BrandMain, "8");
    auto s = openShown(MainIdentity);
    TForm1& w = s->mainWindow();
    TForm3& dialog = s->portDialog();
    FrontEndContext& ctx = s->context();

    w.S1->trigger();
    ASSERT_TRUE(dialog.isVisible());
    const int com7Entry = dialog.ComboBox2->findText("COM7");
    const int com9Entry = dialog.ComboBox2->findText("COM9");
    ASSERT_GE(com7Entry, 0);
    ASSERT_GE(com9Entry, 0);
    // `ComboBox1` is the visible list and `ComboBox2` the hidden one, with the same entries.
    // Indexes found in `ComboBox2` are therefore valid in `ComboBox1`.
    EXPECT_EQ(dialog.ComboBox1->count(), dialog.ComboBox2->count());
    EXPECT_FALSE(dialog.ComboBox2->isVisible());
    EXPECT_EQ(dialog.ComboBox1->currentIndex(), com9Entry) << "the port in use is preselected";

    // A port that appears while the dialog is open is listed at its next
    // showing, not when it is merely brought to the front again.
    const int listed = dialog.ComboBox2->count();
    // Index 11 is COM12, started while the dialog is still open.
    auto com12 = startDevice(11);
    w.S1->trigger();
    EXPECT_EQ(dialog.ComboBox2->count(), listed);

    // Cancel undoes the selection and changes nothing else.
    dialog.ComboBox1->setCurrentIndex(com7Entry);
    // `Button2` is Cancel: the dialog hides and restores the preselected COM9 without opening any
    // port.
    Click(dialog.Button2);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ComboBox1->currentIndex(), com9Entry);
    EXPECT_EQ(ctx.port.CurrentPort, 8);
    EXPECT_FALSE(AnyPortOpen(ctx));

    // OK with another port opens it at once.
    w.S1->trigger();
    // A fresh showing lists the port again and so picks up COM12, one entry more than before.
    EXPECT_EQ(dialog.ComboBox2->count(), listed + 1);
    EXPECT_GE(dialog.ComboBox2->findText("COM12"), 0);
    dialog.ComboBox1->setCurrentIndex(com7Entry);
    Click(dialog.Button1);
    EXPECT_FALSE(dialog.isVisible());
    // OK sets both the current and the opened port to index 6 (COM7) and leaves a device attached.
    EXPECT_EQ(ctx.port.CurrentPort, 6);
    EXPECT_EQ(ctx.port.OpenedPort, 6);
    EXPECT_NE(CurrentDevice(ctx.port), nullptr);
}

// Enter is OK and Escape is Cancel, from the list as from the buttons; the
// close box is Cancel too.
TEST_F(GuiTest, PortDialogTakesEnterAsOkAndEscapeAsCancel) {
    auto com7 = startDevice(6);
    auto com9 = startDevice(8);
    storePort(BrandMain, "8");
    auto s = openShown(MainIdentity);
    TForm3& dialog = s->portDialog();
    FrontEndContext& ctx = s->context();
    // `Button1`, OK, is the dialog's default button, which is what lets Enter from the list
    // confirm it.
    EXPECT_TRUE(dialog.Button1->isDefault());
    const auto pick = [&](const char* port) {
        s->mainWindow().S1->trigger();
        EXPECT_TRUE(dialog.isVisible());
        dialog.ComboBox1->setCurrentIndex(dialog.ComboBox2->findText(port));
        dialog.ComboBox1->setFocus();
    };
    pick("COM7");
    const int com9Entry = dialog.ComboBox2->findText("COM9");
    QTest::keyClick(dialog.ComboBox1, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ComboBox1->currentIndex(), com9Entry);
    pick("COM7");
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ComboBox1->currentIndex(), com9Entry);
    EXPECT_EQ(ctx.port.CurrentPort, 8);

    pick("COM7");
    dialog.Button2->setFocus();
    // The focused Cancel takes Return here, so the port stays at 8.
    QTest::keyClick(dialog.Button2, Qt::Key_Return);  // the focused button, not the default one
    EXPECT_EQ(ctx.port.CurrentPort, 8);

    pick("COM7");
    // Return from the list falls through to the default OK and opens COM7.
    QTest::keyClick(dialog.ComboBox1, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(ctx.port.CurrentPort, 6);
    EXPECT_EQ(ctx.port.OpenedPort, 6);
}

TEST_F(GuiTest, ChangePortHidesResultAndIdentityLinesButNotTheReleaseLine) {
    auto s = openShown(MainIdentity);
    TForm1& w = s->mainWindow();
    // All three lines are made visible first, so that any hiding afterwards comes from the port
    // dialog action.
    for (QtLabel* l : {&w.Label2, &w.Label3, &w.Label4}) l->setVisible(true);
    w.S1->trigger();
    EXPECT_FALSE(w.Label2.widget()->isVisible());
    EXPECT_FALSE(w.Label3.widget()->isVisible());
    EXPECT_TRUE(w.Label4.widget()->isVisible());
    EXPECT_TRUE(s->portDialog().isVisible());
}

TEST_F(GuiTest, LoaderPlacesThePortDialogAsAToolWindowAtItsCorner) {
    auto s = openShown(LoaderIdentity);
    TForm6& w = *s->loaderWindow();
    w.Label1.setCaption("Successfully updated");
    w.ChangePort1->trigger();
    TForm3& dialog = s->portDialog();
    EXPECT_TRUE(dialog.isVisible());
    // Only the window-type bits are compared, so other flags on the dialog do not matter.
    EXPECT_EQ(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(dialog.pos(), w.pos());
    // Opening the dialog replaces the loader's last verdict with the connect prompt.
    EXPECT_EQ(w.Label1.caption(), "Push 'Update FW' button and connect a device");

    // Brought to the front again, the open dialog keeps the user's pick.
    dialog.ComboBox1->addItem("picked, not yet confirmed");
    dialog.ComboBox1->setCurrentIndex(dialog.ComboBox1->count() - 1);
    const int picked = dialog.ComboBox1->currentIndex();
    w.ChangePort1->trigger();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.ComboBox1->currentIndex(), picked);
}

// --- version dialog ------------------------------------------------------------

TEST_F(GuiTest, VersionDialogListsTheImagesUnderTheStampedCaption) {
    auto s = openShown(MainIdentity);
    TForm4& dialog = s->versionDialog();
    EXPECT_EQ(dialog.windowTitle(), "Version ..");
    // It is shown twice to check that a second showing lists the same three lines instead of
    // appending more. The title before the first showing is "Version ..", and each showing
    // replaces it with the stamped caption.
    for (int showing = 0; showing < 2; ++showing) {
        QTest::mouseDClick(s->mainWindow().Label1.widget(), Qt::LeftButton);
        ASSERT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.windowTitle(), "WEX15.4 00.04   [ 11:43:20 - Mar 22 2018 ]");
        ASSERT_EQ(dialog.ListBox1->count(), 3) << "showing " << showing;
        EXPECT_EQ(dialog.ListBox1->item(0)->text(), "Device - Print          - Preparation");
        // The second line is a separator of 37 dashes under the header.
        EXPECT_EQ(dialog.ListBox1->item(1)->text(), QString(37, QLatin1Char('-')));
        EXPECT_TRUE(dialog.ListBox1->item(2)->text().startsWith("24HJ64 - "));
        EXPECT_TRUE(QFontInfo(dialog.ListBox1->font()).fixedPitch());
        Click(dialog.Button1);
        EXPECT_FALSE(dialog.isVisible());
    }
    // Enter and Escape close it as OK does.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTest::mouseDClick(s->mainWindow().Label1.widget(), Qt::LeftButton);
        ASSERT_TRUE(dialog.isVisible());
        QTest::keyClick(dialog.ListBox1, key);
        EXPECT_FALSE(dialog.isVisible()) << key;
    }
}

}  // namespace
}  // namespace torvane::test
