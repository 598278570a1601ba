/*
 * Implements the shared GUI test helpers. When polls a condition on a zero-interval timer and runs
 * its action once; the session form wraps both in a hold on the session's run. GuiTest builds
 * options with a fixed build date and time, opens sessions, reads and writes the remembered port
 * through a settings file, and starts a simulated device mapped to a port. The free helpers wait
 * for a run to end, scan the port table, and pick controls from whichever front window the session
 * has: loader first, then upgrade, then main.
 */
#include "GuiFixture.h"

#include <QTest>

#include <stdexcept>

#include "platform/posix/SettingsFile.h"
#include "shell/SettingsStore.h"

namespace torvane::test {

When::When(std::function<bool()> condition, std::function<void()> action) {
    timer_.setInterval(0);  // every pass of event processing
    QObject::connect(&timer_, &QTimer::timeout, [this, condition = std::move(condition), action = std::move(action)] {
        // fired_ is set before the action runs, so a timeout still queued after stop, or one
        // raised while the action processes events, returns here and the action never runs twice.
        if (fired_ || !condition()) return;
        fired_ = true;
        timer_.stop();
        action();
    });
    timer_.start();
}

When::When(GuiSession& session, std::function<bool()> condition, std::function<void()> action)
    : When([&session, condition = std::move(condition)] {
          // The condition and the action each take their own hold and release it on return, so the
          // run is held only while they execute.
          auto hold = session.run().hold();
          return condition();
      },
      [&session, action = std::move(action)] {
          auto hold = session.run().hold();
          action();
      }) {}

GuiOptions GuiTest::options(const std::optional<std::string>& identity, std::vector<std::string> arguments) const {
    GuiOptions o;
    o.identity = identity;
    // A fixed date and time keep what the windows show independent of when the tests were built.
    o.buildDate = TestDate;
    o.buildTime = TestTime;
    o.arguments = std::move(arguments);
    return o;
}

std::unique_ptr<GuiSession> GuiTest::openSession(const std::optional<std::string>& identity,
                                                 std::vector<std::string> arguments) {
    return std::make_unique<GuiSession>(options(identity, std::move(arguments)));
}

std::unique_ptr<GuiSession> GuiTest::openShown(const std::string& identity) {
    auto s = openSession(identity);
    s->frontWindow().show();
    return s;
}

void GuiTest::storePort(BrandIndex brand, const std::string& text) {
    posix::SettingsFile file;
    // A new settings file and store on each call; storePort and storedPort share state only
    // through what the file holds.
    SettingsStore store{file, {}};
    WriteSetting(store, PortSettingName, text, brand);
}

std::string GuiTest::storedPort(BrandIndex brand) {
    posix::SettingsFile file;
    SettingsStore store{file, {}};
    return ReadSetting(store, PortSettingName, brand);
}

std::unique_ptr<bootsim::SimRunner> GuiTest::startDevice(int portIndex, bootsim::SimConfig config) {
    auto sim = std::make_unique<bootsim::SimRunner>(std::move(config));
    // An empty result means the port was mapped; anything else is the reason, and the simulator is
    // not started.
    const std::string failure = sim->mapPort(portIndex);
    if (!failure.empty()) throw std::runtime_error("cannot map the simulated device: " + failure);
    sim->start();
    return sim;
}

void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

bool RunEnded(GuiSession& s) {
    constexpr int RunWithinMs = 60000;
    // qWaitFor keeps processing events while it polls, so the run can progress; the 60000 ms bound
    // only stops a broken test from hanging.
    if (!QTest::qWaitFor([&] { return !s.run().running(); }, RunWithinMs)) return false;
    // One more pass delivers what the run's end posted, so its results are on the widgets before
    // the caller reads them.
    QCoreApplication::processEvents();
    return true;
}

QtButton& StartButton(GuiSession& s) {
    if (auto* l = s.loaderWindow()) return l->Button1;
    if (auto* u = s.upgradeWindow()) return u->Button1;
    return s.mainWindow().Button1;
}

QtButton& StopButton(GuiSession& s) {
    if (auto* l = s.loaderWindow()) return l->Button2;
    if (auto* u = s.upgradeWindow()) return u->Button2;
    return s.mainWindow().Button2;
}

QtStatusBar& FrontStatusBar(GuiSession& s) {
    if (auto* l = s.loaderWindow()) return l->StatusBar1;
    if (auto* u = s.upgradeWindow()) return u->StatusBar1;
    return s.mainWindow().StatusBar1;
}

bool AnyPortOpen(const FrontEndContext& ctx) {
    // A slot counts as open when either its open flag is non-zero or it still holds a handle.
    for (const auto& slot : ctx.port.PortTable)
        if (slot.open != 0 || slot.handle) return true;
    return false;
}

}  // namespace torvane::test
