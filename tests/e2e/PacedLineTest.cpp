// Update runs over a port the updater times as a UART (the simulated module's
// COM name mapped as paced): the honest variants of a real 115200 wire, each
// answering sooner than 8N2 at an exact clock would, and a port with no wire
// at all, whose answers come at once.

#include <algorithm>
#include <tuple>

#include "RunFixture.h"
#include "serial/PortChannel.h"
#include "tools/bootsim/ImageCheck.h"

using namespace torvane;
using namespace torvane::test;
using bootsim::RunnerOptions;
using bootsim::SimConfig;

namespace {

constexpr int UartBaud = 115200;

SimConfig Module(std::uint8_t chip, std::uint8_t hardware, std::uint8_t preparation) {
    SimConfig c;
    c.chip = chip;
    c.version = 10;
    c.hardware = hardware;
    c.preparation = preparation;
    return c;
}

struct Line {
    const char* name;
    RunnerOptions options;
};

struct Image {
    const char* name;
    SimConfig module;
    const char* hex;
    const char* tail;
};

const Line ExactLine{"Exact8N2", {.baud = UartBaud}};
// The wire as the module side runs it; the updater always sets 8N2 at 115200.
const Line Lines[] = {
    ExactLine,
    {"OneStopBit", {.baud = UartBaud, .stopBits = 1}},
    {"ClockTwoPercentFast", {.baud = UartBaud, .clockSkewPercent = 2}},
    {"AnswerAtChecksum", {.baud = UartBaud, .answerAtChecksum = true}},
    {"NoWire", {}},  // a virtual COM pair, USB CDC: paced by its name, no wire time
};

const Image Dspic{"Dspic", Module(252, 26, 0x84), "kbv7e-33fj64.hex", "kbv7e-33fj64.tail"};
const Image K80{"K80", Module(72, 12, 0x04), "kbv7e-26k80.hex", "kbv7e-26k80.tail"};

using LineAndImage = std::tuple<Line, Image>;

class PacedLine : public RunFixture {
protected:
    void Run(const Line& line, const Image& image) {
        Start(image.module, FrontEnd::MainWindow, line.options, PortPacing::Paced);
        Press();
        // The updater timed this run as on a UART: the port it kept open is paced.
        const SerialDevice* device = CurrentDevice(ctx->port);
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(device->paced());
    }
    // The module holds the image, boot jump and final block included.
    void ExpectFlashHolds(const Image& image) {
        const bootsim::ImageCheck check =
            bootsim::CheckUpdate(sim->module(0), PlainImage(image.hex), {}, TailBytes(image.tail));
        EXPECT_TRUE(check.holds()) << testing::PrintToString(bootsim::CheckLines(check, image.hex));
        EXPECT_TRUE(check.jumpJudged && check.finalJudged);
    }
};

class HonestLines : public PacedLine, public ::testing::WithParamInterface<LineAndImage> {};

TEST_P(HonestLines, ProgramTheWholeImage) {
    const auto& [line, image] = GetParam();
    Run(line, image);
    EXPECT_EQ(main.Label2.caption(), " Program Ok ");
    EXPECT_EQ(outcome, Outcome::Programmed);
    ExpectFlashHolds(image);
}

std::string CaseName(const ::testing::TestParamInfo<LineAndImage>& p) {
    return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HonestLines, ::testing::Combine(::testing::ValuesIn(Lines), ::testing::Values(Dspic, K80)),
                         CaseName);

// All of them at once: the soonest a real line answers.
INSTANTIATE_TEST_SUITE_P(
    Soonest, HonestLines,
    ::testing::Combine(::testing::Values(Line{"OneStopBitFastClockAtChecksum",
                                              {.baud = UartBaud,
                                               .stopBits = 1,
                                               .clockSkewPercent = 2,
                                               .answerAtChecksum = true}}),
                       ::testing::Values(K80)),
    CaseName);

// Frames as the module numbers them: 1 the wake-up, 2 the 204, then the
// blocks; frame 10 is the eighth block.
constexpr int EighthBlockFrame = 10;
// The stray goes out this long after the seventh block came: while the
// eighth, written as the seventh's answer arrived, is still on the wire
// (about 23 ms for a dsPIC block).
constexpr int StrayAfterSeventhMs = 2;

// The module never gets the eighth block, yet a 'K' arrives while the block
// is still crossing the line, as from a module answering something else:
// sooner than any line can bring the block's answer, it is doubted, and the
// block is sent again. Taken for the block's answer it would leave that row
// unwritten under a " Program Ok ". (A stray timed exactly as the answer
// would be is the protocol's limit: no timing tells it apart.)
TEST_F(PacedLine, AStrayAnswerAfterALostBlockNeverLeavesItsRowOut) {
    SimConfig module = Dspic.module;
    module.faults.mute = {EighthBlockFrame};
    module.faults.strays = {bootsim::StrayBytes{.frame = EighthBlockFrame - 1, .delayMs = StrayAfterSeventhMs}};
    Run(ExactLine, {"Dspic", module, Dspic.hex, Dspic.tail});
    const bool ok = outcome == Outcome::Programmed;
    EXPECT_EQ(main.Label2.caption() == " Program Ok ", ok) << main.Label2.caption();
    EXPECT_TRUE(ok) << "the run recovers from one stray";
    if (ok) ExpectFlashHolds(Dspic);
}

}  // namespace
