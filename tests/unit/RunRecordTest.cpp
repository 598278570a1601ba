// The run record and its JSON: texts from devices and port names survive a
// round trip through a real JSON parser, each failure says what to do next,
// and the record holds only what the run really learnt.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

#include "FakeSerial.h"
#include "formats/Json.h"
#include "images/ImageTable.h"
#include "ui/RunRecord.h"

namespace torvane {
namespace {

using nlohmann::json;

TEST(JsonString, EveryTextComesBackAsItWasAndInvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string text;
        std::string parsed;  // what a JSON parser reads back
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"say \"hi\" \\ back", "say \"hi\" \\ back"},
        {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
        {std::string("nul\0bell\x07 del\x7F", 13), std::string("nul\0bell\x07 del\x7F", 13)},
        {"Überwachung – 温度 🔌", "Überwachung – 温度 🔌"},
        {"cut \xC3", "cut \xEF\xBF\xBD"},                  // a sequence cut short at the end
        {"lone \x80 byte", "lone \xEF\xBF\xBD byte"},       // a continuation byte on its own
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string encoded = JsonString(c.text);
        EXPECT_EQ(encoded.find('\n'), std::string::npos) << encoded;  // a record stays on one line
        const json parsed = json::parse(encoded);                      // throws on invalid JSON or UTF-8
        EXPECT_EQ(parsed.get<std::string>(), c.parsed) << encoded;
    }
}

TEST(JsonObject, KeysKeepTheirOrderAndNumbersIgnoreTheLocale) {
    const std::string text = JsonObject()
                                 .add("name", "a \"quoted\" name")
                                 .add("count", 3)
                                 .add("seconds", 1.5)
                                 .add("ok", false)
                                 .addNull("none")
                                 .addRaw("list", JsonArray().add("x").add("ü").text())
                                 .text();
    const json o = json::parse(text);
    EXPECT_EQ(o["name"], "a \"quoted\" name");
    EXPECT_EQ(o["count"], 3);
    EXPECT_DOUBLE_EQ(o["seconds"].get<double>(), 1.5);
    EXPECT_EQ(o["ok"], false);
    EXPECT_TRUE(o["none"].is_null());
    EXPECT_EQ(o["list"], json::array({"x", "ü"}));
    EXPECT_LT(text.find("\"name\""), text.find("\"list\""));
}

// What to do next fits the cause, not only the verdict: the same unusable
// port is a busy one, a forbidden one or a missing one; a stop matters only
// once a module answered; a wrong board names both boards.
TEST(NextStep, FitsTheCauseOfEachFailure) {
    struct Case {
        const char* name;
        std::function<void(FrontEndContext&)> arrange;
        std::vector<std::string> mentions;  // "" for no advice at all
    };
    const auto unusable = [](OpenFailure kind, std::string holders = {}) {
        return [=](FrontEndContext& ctx) {
            ctx.outcome = Outcome::PortUnusable;
            ctx.port.lastOpenKind = kind;
            ctx.port.lastOpenHolders = holders;
        };
    };
    const auto ended = [](Outcome o) { return [=](FrontEndContext& ctx) { ctx.outcome = o; }; };
    const Case cases[] = {
        {"busy, holder named", unusable(OpenFailure::Busy, "minicom (pid 4121)"),
         {"close minicom (pid 4121)", "/dev/ttyUSB0"}},
        {"busy, holder unknown", unusable(OpenFailure::Busy), {"fuser -v /dev/ttyUSB0", "sudo"}},
        {"no permission", unusable(OpenFailure::NoPermission), {"access to /dev/ttyUSB0", "udev rule", "group"}},
        {"unplugged", unusable(OpenFailure::NoDevice), {"plug the adapter in", "torvane-cli ports"}},
        {"not a serial port", unusable(OpenFailure::NotSerial), {"/dev/ttyUSB0 is no serial adapter"}},
        {"setting out of range", unusable(OpenFailure::OutOfRange), {"COM1 to COM257", "port dialog"}},
        {"other open failure", unusable(OpenFailure::Other), {"torvane-cli ports", "ln -s RECIPE"}},
        {"not found", ended(Outcome::NotFound), {"power", "cable", "wake-up window"}},
        {"not found, others unseen",
         [](FrontEndContext& ctx) {
             ctx.outcome = Outcome::NotFound;
             ctx.port.othersUnseen = true;
         },
         {"power", "another user's program", "sudo fuser -v /dev/ttyUSB0"}},
        {"stopped during the search", ended(Outcome::Aborted), {""}},
        {"stopped after the module answered",
         [](FrontEndContext& ctx) {
             ctx.outcome = Outcome::Aborted;
             ctx.identity.chipCode = 252;
         },
         {"update it again before using it"}},
        {"not acknowledged", ended(Outcome::NotAcknowledged), {"cable", "noise", "update again"}},
        {"refused", ended(Outcome::Refused), {"cable", "noise", "update again"}},
        {"noisy line", ended(Outcome::NoisyLine), {"cable", "update again"}},
        {"wrong board",
         [](FrontEndContext& ctx) {
             ctx.outcome = Outcome::NotSuitable;
             ctx.identity.hardwareCode = 5;
             ctx.identity.preparationCode = 0x04;
             ctx.images.active.hardwareCode = 27;
             ctx.images.active.preparationCode = 0x84;
         },
         {"this module is a " + HardwareName(5) + " (hardware 0x05, preparation 0x04)",
          "the image is for " + HardwareName(27) + " (hardware 0x1B, preparation 0x84)", "torvane-cli images"}},
        {"incompatible", ended(Outcome::Incompatible), {"boot loader"}},
        {"unknown device", ended(Outcome::UnknownDevice), {"chip"}},
        {"no image", ended(Outcome::NoImage), {"torvane-cli images"}},
        {"programmed", ended(Outcome::Programmed), {""}},
        {"done before", ended(Outcome::RepeatDone), {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrontEndContext ctx;
        c.arrange(ctx);
        const std::string next = NextStep(ctx, {"/dev/ttyUSB0", "ln -s RECIPE"});
        if (c.mentions.front().empty()) {
            EXPECT_EQ(next, "");
            continue;
        }
        EXPECT_TRUE(next.starts_with("Next: ")) << next;
        EXPECT_EQ(next.find('\n'), std::string::npos) << next;
        for (const auto& m : c.mentions) EXPECT_NE(next.find(m), std::string::npos) << m << " in: " << next;
    }
}

// A line that went away is the plug's or the cable's doing, whatever the
// run made of the silence after it.
TEST(NextStep, AHungUpLineSendsTheTechnicianToThePlug) {
    auto line = std::make_shared<test::FakeLine>();
    test::FakeSerialPorts ports(line);
    for (Outcome o : {Outcome::NotAcknowledged, Outcome::NotFound, Outcome::Refused}) {
        FrontEndContext ctx;
        ctx.port.system = &ports;
        ASSERT_NE(OpenPort(ctx.port, 0, PortBaudRate, NoParity, TwoStopBits, EightDataBits, 0), nullptr);
        ctx.outcome = o;
        line->gone = true;
        const std::string next = NextStep(ctx, {"/dev/ttyUSB0", "x"});
        EXPECT_NE(next.find("plug"), std::string::npos) << next;
        EXPECT_EQ(next.find("noise"), std::string::npos) << next;
        line->gone = false;
    }
}

TEST(IsoUtc, CountsDaysAcrossLeapYears) {
    EXPECT_EQ(IsoUtc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(IsoUtc(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(IsoUtc(4102444799), "2099-12-31T23:59:59Z");
}

TEST(RunRecordJson, AFailedSearchClaimsNoDeviceWhateverAnEarlierRunLeft) {
    FrontEndContext ctx;
    // What an earlier run in the same window learnt.
    ctx.identity.chipCode = 252;
    ctx.identity.biosVersion = 10;
    ctx.identity.identitySeen = 1;
    ctx.outcome = Outcome::PortUnusable;
    const json r = json::parse(RunRecordJson(ctx, {"2024-01-02T03:04:05Z", "COM7", "", 0.25, ""}));
    EXPECT_EQ(r["port"], "COM7");
    EXPECT_TRUE(r["device_path"].is_null());
    for (const char* key : {"chip_code", "chip_name", "boot_loader_version", "hardware_code", "image_size"})
        EXPECT_TRUE(r[key].is_null()) << key;
    EXPECT_EQ(r["exit_code"], ExitPortUnusable);
}

}  // namespace
}  // namespace torvane
