#pragma once
// One press of a start button, the same in every front end (the windows,
// each port of the station, torvane-cli): the record begun, the front end's
// run, the record ended with what to do next, and that next step shown where
// the front end shows its verdict. The caller keeps the record: it appends
// it to its log, prints it or reports it.

#include <string>

#include "ui/FrontEndContext.h"
#include "ui/RunRecord.h"

namespace torvane {

class Platform;

struct UpdateRunResult {
    std::string record;  // the run record, one JSON object on one line
    RunRecord run;       // where it went and what to do next
};

// The run's port is left as the run left it: a hang-up is still to be read.
UpdateRunResult RunUpdate(FrontEndContext& ctx, Platform& platform);

}  // namespace torvane
