#pragma once
// What a run leaves behind for the people who come after it: the verdict as
// the front end shows it, one line on what to do next after a failure, the
// exit code torvane-cli gives it, and the record of the run (which module got
// which image, when, with what verdict) as one line of JSON. torvane-cli
// prints and appends the record, the windows append it to the run log.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ExitCodes.h"
#include "ui/FrontEndContext.h"

namespace torvane {

// The exit code of torvane-cli update for a run that ended so.
int ExitCodeOf(Outcome outcome);

// Where a run went, for the advice after it: the device behind its COM name
// (empty when unknown) and how this system ties a COM name to a device.
struct RunPlace {
    std::string devicePath;
    std::string mappingRecipe;
};

// One line on what to do after the run that just ended in `ctx`, fitted to
// its cause (a busy port names its holder, a wrong board the module's own
// board beside the image's); empty after a success, or after a stop before
// any module answered. The run's port is still as the run left it.
std::string NextStep(const FrontEndContext& ctx, const RunPlace& place);

struct RunRecord {
    std::string time;        // when the run started, UTC, ISO 8601
    std::string port;        // COM name
    std::string devicePath;  // the device the COM name reaches; empty when unknown
    double durationSeconds = 0;
    std::string next;        // NextStep of the run; empty when none
};

// The record of the run that just ended in `ctx`, completed from the
// context: the device and image when the run got that far (null before), the
// frames, the verdict and the exit code. One JSON object, no line break.
std::string RunRecordJson(const FrontEndContext& ctx, const RunRecord& run);

class Platform;

// The record of each run in one front end: begin() as the run starts,
// end() once it has returned. The platform gives the wall-clock time, the
// device behind the port and the run's duration.
class RunRecorder {
public:
    explicit RunRecorder(Platform& platform) : platform_(platform) {}
    void begin(const FrontEndContext& ctx);
    // The record, one JSON object on one line. The run's port must still be
    // as the run left it (a hang-up is read from it).
    std::string end(const FrontEndContext& ctx);
    // What end() found: the place, and the next step the record holds.
    const RunRecord& last() const { return record_; }

private:
    Platform& platform_;
    RunRecord record_;
    std::chrono::steady_clock::time_point started_{};
};

// A board or preparation code as people read it: "0x1A".
std::string HexByte(int code);

// "2024-05-01T12:34:56Z" for seconds since 1970 (UTC).
std::string IsoUtc(std::int64_t secondsSinceEpoch);

}  // namespace torvane
