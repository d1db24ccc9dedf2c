// A4 pages through QPdfWriter: text in the page's own units (1/72 inch at 72 dpi is too
// coarse for pictures, so the writer works at 300 dpi), a new page when the next block does
// not fit.
#include "report/CaseReport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <memory>

namespace orvane::report {
namespace {

constexpr int kDpi = 300;

QString q(const std::string& s) { return QString::fromStdString(s); }

class Pages {
public:
    Pages(QPdfWriter& writer) : m_writer(writer), m_painter(&writer)
    {
        m_width = m_writer.width();
        m_height = m_writer.height();
    }
    bool ok() const { return m_painter.isActive(); }
    void text(const QString& line, int points = 10, bool bold = false)
    {
        QFont font("DejaVu Sans", points);
        font.setBold(bold);
        m_painter.setFont(font);
        const QRect box = m_painter.boundingRect(QRect(0, 0, m_width, m_height), Qt::TextWordWrap, line);
        room(box.height());
        m_painter.drawText(QRect(0, m_y, m_width, box.height()), Qt::TextWordWrap, line);
        m_y += box.height() + kDpi / 30;
    }
    void picture(const QImage& image)
    {
        const int width = m_width / 2;
        const int height = image.height() * width / std::max(1, image.width());
        room(height);
        m_painter.drawImage(QRect(0, m_y, width, height), image);
        m_y += height + kDpi / 10;
    }
    void gap() { m_y += kDpi / 8; }

private:
    void room(int height)
    {
        if (m_y > 0 && m_y + height > m_height) {
            m_writer.newPage();
            m_y = 0;
        }
    }
    QPdfWriter& m_writer;
    QPainter m_painter;
    int m_width = 0, m_height = 0, m_y = 0;
};

} // namespace

bool writeCaseReport(const CaseReport& r, const std::string& path, std::string& error)
{
    // QPainter's fonts need a GUI application; the command line has none of its own.
    std::unique_ptr<QGuiApplication> app;
    if (!QGuiApplication::instance()) {
        static int argc = 1;
        static char name[] = "qnplay";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    QPdfWriter writer(q(path));
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setTitle("Case " + q(r.caseId));
    writer.setCreator(q(r.program));
    {
        Pages pages(writer);
        if (!pages.ok())
            return (error = "cannot write " + path, false);
        pages.text("Case " + q(r.caseId.empty() ? "(no case number given)" : r.caseId), 16, true);
        if (!r.note.empty())
            pages.text("Note: " + q(r.note));
        pages.text("Exported by " + q(r.user) + " on " + q(r.host) + ", " + q(r.madeUtc) + " UTC, with " + q(r.program));
        pages.text("Recorder times are the recorders' own clocks plus each channel's offset; zone: " + q(r.zone));
        pages.text("Signed with the Ed25519 key of fingerprint (SHA-256 of the public key) " + q(r.fingerprint));
        pages.gap();
        for (const ReportChannel& c : r.channels) {
            pages.text(q(c.channel) + ": " + q(c.recordedFrom) + " to " + q(c.recordedTo), 12, true);
            pages.text(q(c.file));
            if (!c.picture.isNull())
                pages.picture(c.picture);
            else
                pages.text("(no picture of its start)");
        }
        pages.gap();
        pages.text("Files of the case and their SHA-256", 12, true);
        for (const ReportFile& f : r.files)
            pages.text(q(f.name) + "\n" + q(f.sha256), 8);
        pages.gap();
        pages.text("Check: qnplay verify FOLDER, or with the openssl command: openssl pkeyutl -verify -pubin -inkey "
                   "KEY.pem -rawin -in case.manifest.json -sigfile case.manifest.json.sig, then sha256sum of each file.",
                   8);
    }
    return true;
}

} // namespace orvane::report
