// The page is one file of the repository, embedded at build time; only its data block and its
// policy are filled in here. Its inline script and style are allowed by their SHA-256, so no
// other script can run in it, and it may read nothing but its own folder.
#include "report/VerifyPage.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>

#include "qnmedia.h"
#include "qnsign.h"

namespace orvane::embedded {
extern const char kVerifyPage[];
}

namespace orvane::report {
namespace {

// 'sha256-…' of the text between the first `open` tag and the next `close`.
std::string sourceHash(const std::string& html, const std::string& open, const std::string& close)
{
    const std::size_t from = html.find(open);
    const std::size_t to = from == std::string::npos ? from : html.find(close, from);
    if (to == std::string::npos)
        return {};
    const QByteArray body = QByteArray::fromStdString(html.substr(from + open.size(), to - from - open.size()));
    return "'sha256-" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64().toStdString() + "'";
}

void fill(std::string& html, const std::string& mark, const std::string& with)
{
    if (const std::size_t at = html.find(mark); at != std::string::npos)
        html.replace(at, mark.size(), with);
}

} // namespace

std::string verifyPageHtml(const VerifyPage& page)
{
    std::string html = embedded::kVerifyPage;
    QJsonObject data{{"kind", page.isCase ? "case" : "exports"}, {"public_key", QString::fromStdString(page.publicKey)}};
    if (page.isCase)
        data["manifest"] = "case.manifest.json";
    QJsonArray exports;
    for (const std::string& e : page.exports)
        exports.append(QString::fromStdString(e));
    data["exports"] = exports;
    // In a script element "</" could end it early; JSON reads "<\/" as the same text.
    QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    json.replace("</", "<\\/");
    // The data block is not run, so it needs no hash; the check's script and style do.
    const std::string csp = "default-src 'none'; script-src " + sourceHash(html, "<script>", "</script>") +
                            "; style-src " + sourceHash(html, "<style>", "</style>") +
                            "; connect-src 'self'; media-src 'self' blob:; img-src data:; base-uri 'none'; form-action 'none'";
    fill(html, "{{CSP}}", csp);
    fill(html, "{{DATA}}", json.toStdString());
    return html;
}

bool makeExportsWithPage(const std::string& dir, const ExportPlan& plan, const ExportProgress& progress,
                         ExportMade& made, std::string& error)
{
    qn::FolderTransaction transaction;
    if (!transaction.begin(dir, error))
        return false;
    const bool all = makeExport(plan, progress, made, &transaction);
    // Nothing stays unless the page does.
    const auto undone = [&] {
        made.written.assign(plan.channels.size(), {});
        return false;
    };
    VerifyPage page;
    for (const std::vector<catalogue::Written>& channel : made.written)
        for (const catalogue::Written& w : channel)
            page.exports.push_back(std::filesystem::path(w.path).filename().string());
    if (page.exports.empty())
        return (error = "no export was written for the page to check", undone());
    qn::sign::Key key;
    if (!qn::sign::signingKey(plan.keyPath, key, error))
        return undone();
    page.publicKey = key.publicPem();
    const std::string path = (std::filesystem::path(dir) / kVerifyPageName).string();
    if (!transaction.write(path, verifyPageHtml(page), error, plan.force))
        return (error = path + ": " + error, undone());
    if (!transaction.commit())
        return (error = "cannot finish the exports in " + dir, undone());
    return all;
}

} // namespace orvane::report
