#include "ui/UpdateRun.h"

#include "ui/UpdateFrontEnd.h"

namespace torvane {

UpdateRunResult RunUpdate(FrontEndContext& ctx, Platform& platform, const std::function<void()>& prepare) {
    RunRecorder recorder(platform);
    recorder.begin(ctx);
    ctx.front().ShowNextStep({});
    if (prepare) prepare();
    ctx.outcome = Outcome::None;
    ctx.outcome = ctx.front().StartClick();
    UpdateRunResult result;
    result.record = recorder.end(ctx);
    result.run = recorder.last();
    ctx.front().ShowNextStep(result.run.next);
    return result;
}

}  // namespace torvane
