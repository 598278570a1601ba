#pragma once
// The Qt side of a window's run (ui/WindowRun.h): the queue of the thread
// the windows live on. What is still queued when this object goes is
// dropped.

#include <QObject>

#include "ui/WindowRun.h"

namespace torvane {

class QtWindowThread : public WindowThread {
public:
    void post(std::function<void()> task) override;

private:
    QObject context_;
};

}  // namespace torvane
