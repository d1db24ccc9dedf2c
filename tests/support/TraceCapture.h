// Collects the lines traced on orvane.trace while it lives; tracing is switched on meanwhile
// unless the test asks to see what the default rules let through.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>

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

private:
    static void collect(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (QByteArray(context.category) == "orvane.trace")
            lines() << text;
    }

    QtMessageHandler m_previous;
};
