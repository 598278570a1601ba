#include "ui/UpdateRun.h"

#include "ui/UpdateFrontEnd.h"

namespace torvane {

UpdateRunResult RunUpdate(FrontEndContext& ctx, Platform& platform) {
    RunRecorder recorder(platform);
    recorder.begin(ctx);
    // What the last run left to explain goes.
    ctx.front().ShowNextStep({});
    ctx.outcome = ctx.front().StartClick();
    UpdateRunResult result;
    result.record = recorder.end(ctx);
    result.run = recorder.last();
    ctx.front().ShowNextStep(result.run.next);
    return result;
}

}  // namespace torvane
