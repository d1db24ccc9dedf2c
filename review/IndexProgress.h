// The catalogue's progress callbacks, called on an indexing thread, shown on the UI thread.
#pragma once

#include <QMetaObject>
#include <QProgressBar>

#include <functional>
#include <string>

// Moves `bar` to each count of files done; calls that come after the bar has gone are dropped.
inline std::function<void(int done, int total, const std::string& path)> progressTo(QProgressBar* bar)
{
    return [bar](int done, int total, const std::string&) {
        QMetaObject::invokeMethod(bar, [bar, done, total] {
            bar->setRange(0, total);
            bar->setValue(done);
        }, Qt::QueuedConnection);
    };
}
