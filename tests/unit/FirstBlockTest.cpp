// The first block after the 204: the device erases before it answers and drops
// what it receives meanwhile, so whatever ends the updater's wait for that
// answer early must not let block 0 (the boot jump) go out unconfirmed. The
// device here is the simulated boot loader's model, on a scripted line.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ScriptedPump.h"
#include "TestContext.h"
#include "bootloader/Frames.h"
#include "bootloader/ProgramDevice.h"
#include "images/ProductData.h"
#include "images/Scramble.h"
#include "tools/bootsim/BootSim.h"

using namespace torvane;
using namespace torvane::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr std::uint8_t Dspic = 252;
constexpr std::uint8_t LoaderVersion = 10;
constexpr ImageSlot DspicSlot = 6;

// Bytes put on the line this long after the 204 was written.
struct Extra {
    int ms;
    Bytes bytes;
};

// The model behind a fake line: each write is fed to it at the scripted
// clock's time, and its replies (and the extras) are read when due.
class ModelOnLine {
public:
    ModelOnLine(TestContext& t, bootsim::SimConfig config, std::vector<Extra> extras)
        : t_(t), sim_(std::move(config)), extras_(std::move(extras)) {
        t.wire(pump_);
        sim_.feed(Bytes{bootsim::WakeCode194});  // found by the search already
        pump_.onStep = [this](int) {
            while (!due_.empty() && due_.begin()->first <= t_.clock.now()) {
                t_.line().input.push_back(due_.begin()->second);
                due_.erase(due_.begin());
            }
        };
        t.line().onWrite = [this](FakeLine&, const Bytes& w) {
            const auto now = t_.clock.now();
            if (w == Bytes{EnterProgramming})
                for (const Extra& e : extras_) put(now + milliseconds(e.ms), e.bytes);
            const auto at = std::chrono::duration_cast<milliseconds>(now - start_) + milliseconds(1);
            for (const auto& reply : sim_.feedAt(at, w)) put(start_ + reply.due, reply.bytes);
        };
    }
    const bootsim::BootSim& sim() const { return sim_; }

private:
    void put(Clock::TimePoint at, const Bytes& bytes) {
        for (std::uint8_t b : bytes) due_.emplace(at, b);
    }

    TestContext& t_;
    bootsim::BootSim sim_;
    std::vector<Extra> extras_;
    ScriptedPump pump_{t_.clock};
    Clock::TimePoint start_ = t_.clock.now();
    std::multimap<Clock::TimePoint, std::uint8_t> due_;
};

// An image whose header codes suit every board, a few dsPIC rows long.
struct SmallImage {
    Bytes data = Bytes(2000, 0x5A), tail = Bytes(8, 0x11), eeprom;
    EmbeddedImage embedded{};
    SmallImage() {
        for (std::size_t i = 32; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        for (std::size_t at : {std::size_t{14}, std::size_t{15}, std::size_t{1024}, std::size_t{1025}})
            data[at] = ScrambleByte(0);
        embedded = {data, tail, eeprom, 0, 0, 0};
    }
};

struct Outcome_ {
    Outcome outcome;
    std::string verdict;
    Bytes flash;
};

// One programming run against the model, from the 204 on.
Outcome_ Program(bootsim::SimConfig config, const std::vector<Extra>& extras, bool paced) {
    TestContext t;
    t.openPort();
    t.line().paced = paced;
    SmallImage image;
    BuildImageTable(t.ctx.images, std::vector<ProductCell>{{0, DspicSlot, &image.embedded}});
    t.ctx.identity.chipCode = Dspic;
    t.ctx.identity.biosVersion = LoaderVersion;
    t.ctx.identity.hardwareCode = config.hardware;
    t.ctx.identity.preparationCode = config.preparation;
    t.ctx.identity.identitySeen = 1;
    t.ctx.identity.recordDone = 1;
    config.chip = Dspic;
    config.version = LoaderVersion;
    ModelOnLine module(t, config, extras);
    const Outcome outcome = ProgramDevice(t.ctx).outcome;
    return {outcome, t.main.Label2.caption(), module.sim().flash()};
}

// What the wake-up's answer looks like, for a module that answers it twice.
Bytes IdentityAnswer(const bootsim::SimConfig& config) {
    bootsim::BootSim twin(config);
    return twin.feed(Bytes{bootsim::WakeCode194});
}

struct Case {
    const char* name;
    int eraseMs;  // the 204's answer comes this long after it
    std::vector<Extra> extras;
};

TEST(FirstBlock, IsNeverTakenAsWrittenWhileTheDeviceErases) {
    bootsim::SimConfig config;
    config.chip = Dspic;
    config.version = LoaderVersion;
    const Bytes identity = IdentityAnswer(config);
    const Case cases[] = {
        {"a 'K' during the erase", 300, {{100, {'K'}}}},
        {"an 'N' during the erase", 300, {{100, {'N'}}}},
        {"a junk burst holding a 'K'", 300, {{100, {0x13, 'K', 0x88, 0x00}}}},
        {"a junk burst starting with a 'K'", 300, {{100, {'K', 0x7F, 0x02}}}},
        {"a 'K' shortly before the erase ends", 300, {{285, {'K'}}}},
        // The search's first try was answered late, after its retry went out:
        // the second answer comes as the 204 does, before a slow erase.
        {"a wake-up answered twice before a slow erase", 300, {{1, identity}}},
        {"the 204 answered after its wait", 2300, {}},
        {"nothing in the way", 300, {}},
    };
    bootsim::SimConfig clean = config;
    const Bytes expected = Program(clean, {}, false).flash;
    for (const bool paced : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (paced ? ", paced line" : ", line without wire time"));
            bootsim::SimConfig faulty = config;
            faulty.faults.late204Ms = c.eraseMs;
            const auto run = Program(faulty, c.extras, paced);
            EXPECT_EQ(run.outcome, Outcome::Programmed) << "the run recovers from one such fault";
            if (run.verdict == " Program Ok ") {
                ASSERT_EQ(run.flash.size(), expected.size());
                EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 8, run.flash.begin()))
                    << "Program Ok over a missing boot jump";
                EXPECT_EQ(run.flash, expected) << "Program Ok over a row the module never stored";
            }
        }
    }
}

}  // namespace
