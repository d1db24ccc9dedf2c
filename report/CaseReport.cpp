// A4 pages through QPdfWriter: text in the page's own units (1/72 inch at 72 dpi is too
// coarse for pictures, so the writer works at 300 dpi), a new page when the next block does
// not fit, laid out twice so that every page can say how many there are. What a reader copies
// to check (hashes, the key, commands, names) is set in a monospace face, and all of it without
// shaping, so that no ligature stands for two letters and the text taken from the PDF is the
// characters.
// Each channel's facts come from its export's manifest beside it in the folder.
#include "report/CaseReport.h"

#include "catalogue/Catalogue.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace orvane::report {
namespace {

// One inch in the writer's units. Gaps and the footer's height are fractions of it, so kDpi / 4 is
// 75 units, a quarter of an inch, and they keep their size on paper if the resolution changes.
constexpr int kDpi = 300;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A cursor going down the pages: m_y is where the next block starts, m_page the page it is on.
// Both passes must measure and move the cursor alike, and only drawing and newPage depend on
// m_count; a step taken in one pass alone would make the total wrong. A page gets its footer when
// it is left, so finish() must be the last call.
class Pages {
public:
    // `count`: lays out only, counting the pages; else draws, numbering them of `total`.
    Pages(QPdfWriter& writer, QPainter& painter, bool count, int total)
        : m_writer(writer), m_painter(painter), m_count(count), m_total(total)
    {
        // The area inside the margins, in units of the resolution, so the writer's resolution,
        // page size and margins must be set before a Pages is made.
        m_width = m_writer.width();
        m_height = m_writer.height() - kDpi / 4;  // the page number's line below
    }
    void text(const QString& line, int points = 10, bool bold = false)
    {
        block(line, body(points, bold), Qt::TextWordWrap);
    }
    // What a reader may copy: a hash, the key, a command, a name (broken anywhere when too long).
    void exact(const QString& line, int points = 8) { block(line, mono(points), Qt::TextWrapAnywhere); }
    void picture(const QImage& image)
    {
        const int width = m_width / 2;
        // Keeps the image's proportions: with a width of 1000, a 1920x1080 image gets 1080 * 1000
        // / 1920 = 562. The max keeps an image without width from dividing by zero.
        const int height = image.height() * width / std::max(1, image.width());
        room(height);
        if (!m_count)
            m_painter.drawImage(QRect(0, m_y, width, height), image);
        m_y += height + kDpi / 10;
    }
    // Needs no check for room: a gap that runs past the bottom makes the next block start a new
    // page.
    void gap() { m_y += kDpi / 8; }
    // The last page's number.
    int finish()
    {
        // The last page is not left through room(), so its number is written here. In the counting
        // pass this draws nothing and the page returned is the total.
        footer();
        return m_page;
    }

private:
    static QFont body(int points, bool bold)
    {
        QFont font("DejaVu Sans", points);
        font.setBold(bold);
        // Where the script needs no shaping: "ff" stays two letters for whoever copies it.
        font.setStyleStrategy(QFont::PreferNoShaping);
        return font;
    }
    static QFont mono(int points)
    {
        QFont font("DejaVu Sans Mono", points);
        // If the named font is not installed, the hint makes Qt look for another monospace one.
        font.setStyleHint(QFont::Monospace);
        font.setStyleStrategy(QFont::PreferNoShaping);
        return font;
    }
    void block(const QString& line, const QFont& font, int wrap)
    {
        m_painter.setFont(font);
        // Measured in the counting pass too, with the wrapping used for drawing, so that both
        // passes break the pages at the same blocks.
        const QRect box = m_painter.boundingRect(QRect(0, 0, m_width, m_height), wrap, line);
        // Must come before m_y is read, because it may move the cursor to the top of a new page.
        room(box.height());
        if (!m_count)
            m_painter.drawText(QRect(0, m_y, m_width, box.height()), wrap, line);
        m_y += box.height() + kDpi / 30;
    }
    // Makes sure that a block of this height starts where it fits. A block is not split, so
    // whatever must stay together, such as a name and its hash, has to be given as one block.
    void room(int height)
    {
        // At the top of a page a block is placed whatever its height: one taller than the page
        // would not fit on the next either, and would only leave an empty page behind.
        if (m_y > 0 && m_y + height > m_height) {
            // The footer goes first, while the writer is still on the page that m_page numbers.
            footer();
            if (!m_count)
                m_writer.newPage();
            ++m_page;
            m_y = 0;
        }
    }
    void footer()
    {
        // The total is not known while counting, and the footer lies below m_height, so leaving it
        // out does not change the layout.
        if (m_count)
            return;
        m_painter.setFont(body(8, false));
        m_painter.drawText(QRect(0, m_height, m_width, kDpi / 4), Qt::AlignRight | Qt::AlignBottom,
                           QString("Page %1 of %2").arg(m_page).arg(m_total));
    }
    QPdfWriter& m_writer;
    QPainter& m_painter;
    const bool m_count;
    const int m_total;
    int m_width = 0, m_height = 0, m_y = 0, m_page = 1;
};

using Json = nlohmann::json;

// "UTC+02:00" for an offset of two hours.
std::string utcOffset(std::int64_t ms)
{
    // The sign is printed apart from the size: -12600000 ms is 210 minutes, which gives
    // "UTC-03:30".
    const std::int64_t minutes = std::abs(ms) / 60000;
    char text[48];
    std::snprintf(text, sizeof text, "UTC%c%02" PRId64 ":%02" PRId64, ms < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::string duration(std::int64_t ms)
{
    // Hours are not wrapped into days: 3723004 ms gives "01:02:03.004" and 100 hours
    // "100:00:00.000".
    char text[32];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

// What a channel's export holds, from its manifest.
struct ChannelFacts {
    // True only when all that factsOf looks for was found. Otherwise the other fields may be
    // partly filled and must not be used.
    bool read = false;
    std::string firstPicture, lastPicture, zone, offset, video, duration;
    std::size_t pictures = 0;
    std::vector<std::pair<std::string, std::string>> sources;  // path, SHA-256
    std::string publicKey, fingerprint;
};

// Turns a manifest into texts ready to print. It reports failure through `read` and not by
// throwing, so one bad manifest costs the report that channel's facts and nothing else.
ChannelFacts factsOf(const std::string& manifestPath)
{
    ChannelFacts f;
    std::ifstream file(manifestPath, std::ios::binary);
    // With exceptions turned off here, a missing or malformed file gives a discarded value, which
    // the next test catches.
    const Json m = Json::parse(file, nullptr, false);
    if (!file || m.is_discarded() || !m.is_object())
        return f;
    try {
        // at() and get() throw on a missing key or a wrong type, so the whole block either ends
        // with read set or falls to the catch.
        const Json& e = m.at("export");
        const Json& zone = e.at("zone");
        std::string zoneText = "no zone known: the recorder's clock as it is";
        if (zone.is_object())
            zoneText = zone.at("name").get<std::string>() + ", " + utcOffset(zone.at("utc_offset_ms").get<std::int64_t>()) +
                       (zone.at("assumed").get<bool>() ? ", assumed: the machine's zone, none was given for the channel"
                                                       : ", as given for the channel");
        f.zone = zoneText;
        const std::int64_t offset = e.at("clock_offset_ms").get<std::int64_t>();
        f.offset = offset == 0 ? "none: the recorder's own clock"
                               : std::to_string(offset) + " ms added to the recorder's clock";
        f.video = e.at("video").get<std::string>();
        // The pictures' times, in the time base of the stream's header ("#tb 0: 1/1000").
        double tb = 0.001;
        for (const Json& h : m.at("pictures").at("header")) {
            // The stream's number is skipped and not counted, so a match gives 2: "#tb 0: 1/90000"
            // sets tb to 1/90000. Other header lines leave tb alone, and a zero denominator is
            // refused.
            unsigned num = 0, den = 0;
            if (std::sscanf(h.get<std::string>().c_str(), "#tb %*d: %u/%u", &num, &den) == 2 && den > 0)
                tb = static_cast<double>(num) / den;
        }
        // Smallest and largest, not first and last line: lines follow decoding order, and pictures
        // may be shown in another. With times 0, 80, 40 of 40 ms each, first is 0, last 80 and end
        // 120.
        std::int64_t first = INT64_MAX, last = INT64_MIN, end = INT64_MIN;
        for (const Json& line : m.at("pictures").at("lines")) {
            std::int64_t dts = 0, pts = 0, dur = 0;
            // A line holds stream, dts, pts and duration before the rest. The stream is skipped,
            // so three values are expected, and a line without them does not touch the times.
            if (std::sscanf(line.get<std::string>().c_str(), "%*d, %" SCNd64 ", %" SCNd64 ", %" SCNd64, &dts, &pts, &dur) != 3)
                continue;
            first = std::min(first, pts);
            last = std::max(last, pts);
            end = std::max(end, pts + dur);
        }
        f.pictures = m.at("pictures").at("lines").size();
        std::int64_t firstMs = 0;
        f.firstPicture = e.at("first_picture").get<std::string>();
        // Without pictures, or with a first time that cannot be parsed, the last time and the
        // duration stay empty.
        if (f.pictures > 0 && catalogue::parseTime(f.firstPicture, firstMs)) {
            f.lastPicture = catalogue::formatTime(firstMs + std::llround((last - first) * tb * 1000));
            // Counts to the end of the last picture, where the line above stops at its start: for
            // 0, 40 and 80 ms of 40 ms each, the last picture is 80 ms after the first and the
            // duration 120 ms.
            f.duration = duration(std::llround((end - first) * tb * 1000));
        }
        for (const Json& s : m.at("sources"))
            f.sources.emplace_back(s.at("path").get<std::string>(), s.at("sha256").get<std::string>());
        f.publicKey = m.at("signer").at("public_key").get<std::string>();
        f.fingerprint = m.at("signer").at("fingerprint").get<std::string>();
        f.read = true;
    } catch (const std::exception&) {
        f.read = false;
    }
    return f;
}

// Runs once per pass and must give the same blocks both times, so it may depend on nothing but its
// arguments. `facts` must hold one entry per channel of `r`, in the same order, since they are
// matched by index.
void lay(Pages& pages, const CaseReport& r, const std::vector<ChannelFacts>& facts)
{
    pages.text("Case " + q(r.caseId.empty() ? "(no case number given)" : r.caseId), 16, true);
    if (!r.note.empty())
        pages.text("Note: " + q(r.note));
    pages.text("Exported by " + q(r.user) + " on " + q(r.host) + ", " + q(r.madeUtc) + " UTC, with " + q(r.program));
    pages.text("Recorder times are each recorder's own clock plus its channel's offset, in the zone named for the "
               "channel below.");
    pages.gap();
    pages.text("Signed with this Ed25519 key", 12, true);
    pages.text("Fingerprint (SHA-256 of the public key in DER):");
    pages.exact(q(r.fingerprint));
    // The key the exports' manifests carry, when it is the one that signed the case.
    for (const ChannelFacts& f : facts)
        if (f.read && f.fingerprint == r.fingerprint) {
            pages.text("Public key (PEM), to save as signer.pem:");
            pages.exact(q(f.publicKey).trimmed());
            // Once is enough: a later channel that matches has the same fingerprint.
            break;
        }
    pages.gap();
    for (std::size_t i = 0; i < r.channels.size(); ++i) {
        const ReportChannel& c = r.channels[i];
        const ChannelFacts& f = facts[i];
        pages.text("Channel " + q(c.channel), 12, true);
        pages.exact(q(c.file));
        pages.text("Range asked for: " + q(c.recordedFrom) + " to " + q(c.recordedTo));
        if (f.read) {
            pages.text("Zone of its clock: " + q(f.zone) + ". Clock offset: " + q(f.offset) + ".");
            pages.text("First picture: " + q(f.firstPicture) + ". Last picture: " + q(f.lastPicture) + ".");
            pages.text(QString("Pictures: %1, lasting %2.").arg(f.pictures).arg(q(f.duration)));
            pages.text("Video: " + q(f.video) + ".");
            pages.text("Source recordings and their SHA-256:");
            // Path and hash go in as one block, so a page break cannot part them.
            for (const auto& [path, sha] : f.sources)
                pages.exact(q(path) + "\n" + q(sha));
        } else {
            pages.text("(its manifest could not be read; the recorders' zone, unless one was given for the channel: " +
                       q(r.zone) + ")");
        }
        if (!c.picture.isNull())
            pages.picture(c.picture);
        else
            pages.text("(no picture of its start)");
    }
    pages.gap();
    pages.text("Files of the case and their SHA-256", 12, true);
    for (const ReportFile& f : r.files)
        pages.exact(q(f.name) + "\n" + q(f.sha256));
    pages.gap();
    pages.text("How to check, with standard tools", 12, true);
    pages.text("The key's fingerprint, which must be the one above (and the one the signer gave you):");
    pages.exact("openssl pkey -pubin -in signer.pem -outform DER | sha256sum");
    pages.text("The case's manifest, signed by that key:");
    // Ed25519 signs the message itself and not a digest made beforehand, which is why openssl
    // needs -rawin.
    pages.exact("openssl pkeyutl -verify -pubin -inkey signer.pem -rawin \\\n"
                "    -in case.manifest.json -sigfile case.manifest.json.sig");
    pages.text("Each file, against the list above and the case's manifest:");
    pages.exact("sha256sum *");
    pages.text("Each export's pictures, against the lines of pictures.lines in its manifest (EXPORT.manifest.json, "
               "signed in EXPORT.manifest.json.sig as above):");
    // The stream is copied, so the stored packets are hashed without decoding. The grep drops the
    // header lines, which the manifest keeps apart from pictures.lines.
    pages.exact("ffmpeg -i EXPORT -map 0:v -c copy -f framehash -hash sha256 - | grep -v '^#'");
    pages.text("Or all of it at once, with Orvane:");
    pages.exact("qnplay verify FOLDER");
}

} // namespace

bool caseReportPdf(const CaseReport& r, const std::string& folder, std::string& pdf, std::string& error)
{
    // QPainter's fonts need a GUI application; the command line has none of its own.
    std::unique_ptr<QGuiApplication> app;
    // Qt allows one application object per process, so one is made only when there is none. It is
    // declared before the writer and the painter, and so is destroyed after them.
    if (!QGuiApplication::instance()) {
        // Qt keeps references to argc and argv for as long as the application lives, hence the
        // statics.
        static int argc = 1;
        static char name[] = "qnplay";
        static char* argv[] = {name, nullptr};
        // Has to be set before the application is constructed, which is when the platform is
        // chosen; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    std::vector<ChannelFacts> facts;
    for (const ReportChannel& c : r.channels)
        facts.push_back(factsOf((std::filesystem::path(folder) / (c.file + ".manifest.json")).string()));
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    QPdfWriter writer(&bytes);
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setTitle("Case " + q(r.caseId));
    writer.setCreator(q(r.program));
    QPainter painter(&writer);
    // The constructor begins painting but cannot return a failure, so it is asked for here.
    if (!painter.isActive())
        return (error = "the report cannot be drawn", false);
    Pages counting(writer, painter, true, 0);
    lay(counting, r, facts);
    // The counting pass never called newPage, so the writer is still on its first page when the
    // drawing starts.
    Pages pages(writer, painter, false, counting.finish());
    lay(pages, r, facts);
    pages.finish();
    // Ending the painter completes the document in the buffer, so the bytes may be taken only
    // after it. On failure `pdf` is left as it was.
    if (!painter.end())
        return (error = "the report cannot be drawn", false);
    pdf = bytes.data().toStdString();
    return true;
}

} // namespace orvane::report
