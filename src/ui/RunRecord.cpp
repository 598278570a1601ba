/*
 * Turns the end of a run into its exit code, its advice on what to do next and its one-line JSON
 * record. RunRecorder::begin stamps the start time and the port before a run. end measures the
 * duration, builds the advice from the context and the device behind the port, and serialises both
 * with the context's identity, image and block tally. NextStep checks for a line that went away
 * before it looks at the outcome, so the port must still be as the run left it.
 */
#include "ui/RunRecord.h"

#include <chrono>
#include <cstdio>

#include "formats/Json.h"
#include "images/Chips.h"
#include "images/ImageTable.h"
#include "platform/Platform.h"

namespace torvane {

int ExitCodeOf(Outcome o) {
    switch (o) {
    case Outcome::Programmed:
    case Outcome::RepeatDone:
    // A run with no outcome exits as a success.
    case Outcome::None: return ExitProgrammed;
    case Outcome::NotFound: return ExitNotFound;
    case Outcome::PortUnusable: return ExitPortUnusable;
    case Outcome::Aborted: return ExitAborted;
    case Outcome::NotAcknowledged: return ExitNotAcknowledged;
    case Outcome::Refused: return ExitRefused;
    case Outcome::Incompatible: return ExitIncompatible;
    case Outcome::UnknownDevice: return ExitUnknownDevice;
    case Outcome::NoImage: return ExitNoImage;
    case Outcome::NotSuitable: return ExitNotSuitable;
    case Outcome::NoisyLine: return ExitNoisyLine;
    }
    // Reached only for a value outside the listed enumerators.
    return 1;
}

namespace {

// "Gamma 2 (hardware 0x1A, preparation 0x84)"
std::string BoardOf(int hardware, int preparation) {
    return HardwareName(hardware) + " (hardware " + HexByte(hardware) + ", preparation " + HexByte(preparation) + ")";
}

std::string PortAdvice(const PortChannel& ch, const RunPlace& place, const std::string& device) {
    // The advice follows the kind of the last open failure; a busy port names its holders when
    // they are known.
    switch (ch.lastOpenKind) {
    case OpenFailure::Busy:
        if (!ch.lastOpenHolders.empty())
            return "Next: close " + ch.lastOpenHolders + ", which holds " + device + ", then update again.";
        return "Next: close the program that holds " + device + " ('fuser -v " + device +
               "' names it; with sudo also another user's), then update again.";
    case OpenFailure::NoPermission:
        return "Next: give your user access to " + device + " as the reason says (the udev rule or the group), "
               "then update again.";
    case OpenFailure::NoDevice:
        // An empty device path means the COM name reached no device, so the advice is to tie it to
        // one by the system's recipe.
        if (place.devicePath.empty())
            return "Next: tie " + ComName(ch.CurrentPort) + " to its device (" + place.mappingRecipe +
                   "), or give --port a device path; 'torvane-cli ports' lists the ports present.";
        return "Next: plug the adapter in (or check the port's name): 'torvane-cli ports' lists the ports "
               "present; then update again.";
    case OpenFailure::NotSerial:
        return "Next: " + device + " is no serial adapter; choose the adapter's port ('torvane-cli ports' lists "
               "them).";
    case OpenFailure::OutOfRange:
        return "Next: choose a port from COM1 to COM257 (the window's port dialog, or --port); 'torvane-cli ports' "
               "lists the ports present.";
    // Falls through to the general advice after the switch.
    case OpenFailure::Other: break;
    }
    return "Next: 'torvane-cli ports' lists the ports present; give --port one of them or a device path, "
           "or tie the COM name to its device (" + place.mappingRecipe + ").";
}

}  // namespace

std::string NextStep(const FrontEndContext& ctx, const RunPlace& place) {
    const PortChannel& ch = ctx.port;
    // A line that went away mid-run is the cable's or the plug's doing,
    // whatever the run saw after it.
    const bool hungUp = CurrentPortGone(ch);
    // The device is named by its path when known, otherwise by its COM name.
    const std::string device = place.devicePath.empty() ? ComName(ch.CurrentPort) : place.devicePath;
    // A hang-up overrides the outcome of any failed run that searched. The tail adds "before using
    // the module" once at least one block was sent, because writing had begun.
    if (hungUp && !Succeeded(ctx.outcome) && ctx.outcome != Outcome::None && ctx.outcome != Outcome::PortUnusable)
        return "Next: the serial line went away during the run: check the adapter's plug and cable, plug it in "
               "again, then update again" + std::string(ctx.tally.sent > 0 ? " before using the module." : ".");
    switch (ctx.outcome) {
    case Outcome::NotFound:
        // When othersUnseen is set, the advice adds that another user's program may hold the
        // device.
        if (ch.othersUnseen)
            return "Next: check the module's power and cable and that it is on this port, and power it up or reset "
                   "it while the updater searches; if it still is not found, another user's program may hold " +
                   device + ": 'sudo fuser -v " + device + "' names it.";
        return "Next: check the module's power and cable and that it is on this port; its boot loader answers "
               "only in its wake-up window, so power it up or reset it while the updater searches.";
    case Outcome::PortUnusable: return PortAdvice(ch, place, device);
    case Outcome::Aborted:
        // Stopped before any module answered: nothing was written.
        if (ctx.identity.chipCode == 0) return {};
        return "Next: the update was stopped part-way, so the module may hold no working firmware; update it again "
               "before using it.";
    case Outcome::NotAcknowledged:
    case Outcome::Refused:
        return "Next: check the cable and keep it away from noise (motors, power lines), then update again before "
               "using the module.";
    case Outcome::NoisyLine:
        return "Next: the line damaged too many blocks to trust an update over it; use a short, good cable away "
               "from motors and power lines, or another adapter, then update again.";
    case Outcome::NotSuitable:
        return "Next: this module is a " + BoardOf(ctx.identity.hardwareCode, ctx.identity.preparationCode) +
               " board, the image is for " + BoardOf(ctx.images.active.hardwareCode, ctx.images.active.preparationCode) +
               "; connect a module of that board, or use the build for this one ('torvane-cli images' lists "
               "what this build carries).";
    case Outcome::Incompatible:
        return "Next: this boot loader version is not supported; the module needs a supported boot loader.";
    case Outcome::UnknownDevice:
        return "Next: this chip is not one the updater programs; check that the right module is connected.";
    case Outcome::NoImage:
        return "Next: this build carries no usable image for this chip; 'torvane-cli images' lists those it carries.";
    case Outcome::None:
    case Outcome::Programmed:
    case Outcome::RepeatDone: break;
    }
    return {};
}

std::string RunRecordJson(const FrontEndContext& ctx, const RunRecord& run) {
    JsonObject o;
    o.add("time", run.time).add("port", run.port);
    if (run.devicePath.empty()) o.addNull("device_path");
    else o.add("device_path", run.devicePath);

    const DeviceIdentity& id = ctx.identity;
    // Device fields need an outcome past the search and a nonzero chip code; otherwise every
    // device field below is null.
    const bool answered = ctx.outcome != Outcome::None && ctx.outcome != Outcome::PortUnusable &&
                          ctx.outcome != Outcome::NotFound && id.chipCode != 0;
    // chip stays null for a code FindChip does not know, and chip_name is then null.
    const Chip* chip = answered ? FindChip(id.chipCode) : nullptr;
    const auto number = [&](std::string_view key, bool known, std::int64_t value) {
        if (known) o.add(key, value);
        else o.addNull(key);
    };
    number("chip_code", answered, id.chipCode);
    if (chip) o.add("chip_name", chip->name);
    else o.addNull("chip_name");
    number("boot_loader_version", answered, id.biosVersion);
    // Board codes are written only when the identity was seen.
    const bool board = answered && id.identitySeen;
    number("hardware_code", board, id.hardwareCode);
    if (board) o.add("hardware_name", HardwareName(id.hardwareCode));
    else o.addNull("hardware_name");
    number("preparation_code", board, id.preparationCode);
    // Image fields need a known chip and an image present. Slot 0 is passed when chip is null, but
    // number() then writes null.
    const bool image = chip != nullptr && HasImage(ctx.images.active.data);
    number("image_slot", image, chip ? SlotForChip(chip->code) : 0);
    number("image_size", image, static_cast<std::int64_t>(ctx.images.active.data.size()));

    o.add("blocks_sent", ctx.tally.sent).add("blocks_resent", ctx.tally.resent).add("blocks_refused", ctx.tally.refused);
    o.add("line_anomalies", ctx.tally.anomalies);
    o.add("duration_s", run.durationSeconds);
    o.add("verdict", ctx.front().VerdictText()).add("exit_code", ExitCodeOf(ctx.outcome));
    // Why the port could not be used, and who held it.
    const bool unusable = ctx.outcome == Outcome::PortUnusable;
    // reason and holders are filled only for an unusable port, and only when they are not empty.
    if (unusable && !ctx.port.lastOpenFailure.empty()) o.add("reason", ctx.port.lastOpenFailure);
    else o.addNull("reason");
    if (unusable && !ctx.port.lastOpenHolders.empty()) o.add("holders", ctx.port.lastOpenHolders);
    else o.addNull("holders");
    if (run.next.empty()) o.addNull("next_step");
    else o.add("next_step", run.next);
    return o.text();
}

void RunRecorder::begin(const FrontEndContext& ctx) {
    // The steady clock times the duration; the wall clock gives the timestamp.
    started_ = platform_.clock().now();
    // Cleared so that no field of an earlier run carries over.
    record_ = {};
    record_.time = IsoUtc(platform_.wallClock().secondsSinceEpoch());
    // The port the run will use; a search changes it only before it begins.
    record_.port = ComName(ctx.port.CurrentPort);
    // The path is looked up from the same port, and may be empty.
    record_.devicePath = platform_.portNames().devicePathOf(ctx.port.CurrentPort);
}

std::string RunRecorder::end(const FrontEndContext& ctx) {
    // Elapsed time in fractional seconds, for example 2.5.
    record_.durationSeconds = std::chrono::duration<double>(platform_.clock().now() - started_).count();
    // The mapping recipe comes from the port's COM name stored in begin().
    record_.next = NextStep(ctx, {record_.devicePath, platform_.portNames().mappingRecipe(record_.port)});
    return RunRecordJson(ctx, record_);
}

std::string HexByte(int code) {
    char text[8];
    // Only the low byte is printed: 0x11A gives "0x1A" and -1 gives "0xFF".
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code) & 0xFFu);
    return text;
}

std::string IsoUtc(std::int64_t secondsSinceEpoch) {
    using namespace std::chrono;
    const sys_seconds t{seconds{secondsSinceEpoch}};
    // floor keeps times before 1970 on the right day. For example, 90061 seconds splits into the
    // day 1970-01-02 and 01:01:01, giving "1970-01-02T01:01:01Z".
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

}  // namespace torvane
