/*
 * Queues each posted task to run on the context object's thread.
 */
#include "qt/QtWindowThread.h"

#include <QMetaObject>

namespace torvane {

void QtWindowThread::post(std::function<void()> task) {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace torvane
