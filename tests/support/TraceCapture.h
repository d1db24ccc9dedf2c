// Collects the lines traced on orvane.trace, from any thread, while it lives; tracing is
// switched on meanwhile unless the test asks to see what the default rules let through.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>

#include <mutex>

class TraceCapture {
public:
    explicit TraceCapture(bool switchOn = true)
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&TraceCapture::collect);
        if (switchOn)
            QLoggingCategory::setFilterRules(QStringLiteral("orvane.trace=true"));
    }
    ~TraceCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // The lines traced so far, in order.
    static QStringList& lines()
    {
        static QStringList s_lines;
        return s_lines;
    }
    // The same, while other threads may still trace.
    static QStringList copy()
    {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex s_mutex;
        return s_mutex;
    }
    static void collect(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (QByteArray(context.category) != "orvane.trace")
            return;
        std::lock_guard lock(mutex());
        lines() << text;
    }

    QtMessageHandler m_previous;
};
