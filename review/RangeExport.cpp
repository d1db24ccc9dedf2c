// The catalogue gives the spans on the UI thread; the engine joins them on the worker.
#include "review/RangeExport.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Evidence.h"
#include "catalogue/Range.h"
#include "qnevidence.h"
#include "report/Case.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace cat = orvane::catalogue;

namespace {

// The details in a dialog: the exact times as text, to be edited, the case and the note, and
// whether it is to be a case with its folder; the times must read as times, the first before
// the second, and a case's folder must be new or empty.
bool askDetails(QWidget* parent, const QStringList& channels, RangeExport::Details& details)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Export range"));
    auto* from = new QLineEdit(QString::fromStdString(cat::formatTime(details.fromMs)), &dialog);
    auto* to = new QLineEdit(QString::fromStdString(cat::formatTime(details.toMs)), &dialog);
    auto* caseId = new QLineEdit(details.caseId, &dialog);
    auto* note = new QPlainTextEdit(details.note, &dialog);
    auto* asCase = new QCheckBox(QObject::tr("As a case: report.pdf and one signed manifest over every file"), &dialog);
    auto* caseFolder = new QLineEdit(details.caseFolder, &dialog);
    auto* browse = new QPushButton(QObject::tr("Browse..."), &dialog);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(caseFolder, 1);
    folderRow->addWidget(browse);
    auto* problem = new QLabel(&dialog);
    problem->setStyleSheet(QStringLiteral("color: #c00000"));
    note->setTabChangesFocus(true);
    note->setFixedHeight(note->fontMetrics().lineSpacing() * 4);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QObject::tr("Choose folder..."));
    auto* form = new QFormLayout(&dialog);
    form->addRow(QObject::tr("Channels"), new QLabel(channels.join(", "), &dialog));
    form->addRow(QObject::tr("From"), from);
    form->addRow(QObject::tr("To"), to);
    form->addRow(QObject::tr("Case number"), caseId);
    form->addRow(QObject::tr("Note"), note);
    form->addRow(asCase);
    form->addRow(QObject::tr("Case folder"), folderRow);
    form->addRow(problem);
    const auto showCase = [=](bool on) {
        caseFolder->setEnabled(on);
        browse->setEnabled(on);
        buttons->button(QDialogButtonBox::Ok)->setText(on ? QObject::tr("Make case") : QObject::tr("Choose folder..."));
    };
    QObject::connect(asCase, &QCheckBox::toggled, &dialog, showCase);
    asCase->setChecked(details.asCase);
    showCase(details.asCase);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString folder = QFileDialog::getExistingDirectory(&dialog, QObject::tr("The case's folder"), caseFolder->text());
        if (!folder.isEmpty())
            caseFolder->setText(folder);
    });
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        std::int64_t a = 0, b = 0;
        if (!cat::parseTime(from->text().trimmed().toStdString(), a) || !cat::parseTime(to->text().trimmed().toStdString(), b))
            problem->setText(QObject::tr("Times are YYYY-MM-DD HH:MM:SS[.mmm]"));
        else if (b <= a)
            problem->setText(QObject::tr("From must come before To"));
        else if (asCase->isChecked() && caseFolder->text().trimmed().isEmpty())
            problem->setText(QObject::tr("A case needs a folder"));
        else if (asCase->isChecked() && !orvane::report::caseFolderFree(caseFolder->text().trimmed().toStdString()))
            problem->setText(QObject::tr("A case takes a folder of its own: a new or empty one"));
        else {
            details = {a, b, caseId->text().trimmed(), note->toPlainText().trimmed(), asCase->isChecked(),
                       caseFolder->text().trimmed()};
            dialog.accept();
        }
    });
    dialog.resize(std::max(dialog.sizeHint().width(), 420), dialog.sizeHint().height());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

struct RangeExport::Job {
    std::string out;
    cat::ChannelExport what;
};

RangeExport::RangeExport(QWidget* window, TimeLine* timeLine, cat::Catalogue* catalogue)
    : QWidget(window), m_timeLine(timeLine), m_catalogue(catalogue),
      m_button(new QPushButton(tr("Export range (E)"), this)), m_progress(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this)), m_status(new QLabel(this))
{
    m_button->setEnabled(false);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setToolTip(tr("Select a range on the time line first: drag with the right button, or Shift and the left"));
    m_progress->setRange(0, 1000);
    m_progress->setFormat(tr("exporting %p%"));
    m_progress->hide();
    m_cancelButton->hide();
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    layout->addWidget(m_progress, 1);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_status, 2);

    confirmReplace = [this](const QStringList& existing) {
        return QMessageBox::question(this, tr("Replace?"),
                                     tr("These files exist already:\n%1\nReplace them?").arg(existing.join('\n')),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    editDetails = [this](Details& details) { return askDetails(this, m_timeLine->selection().channels, details); };
    connect(m_button, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    m_selectionChanged = m_timeLine->onSelectionChanged;
    m_timeLine->onSelectionChanged = [this] {
        m_button->setEnabled(!m_timeLine->selection().empty());
        if (m_selectionChanged)
            m_selectionChanged();
    };
    window->installEventFilter(this);
}

RangeExport::~RangeExport()
{
    join();
    if (m_timeLine)
        m_timeLine->onSelectionChanged = m_selectionChanged;
}

void RangeExport::join()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
    m_cancel = false;
}

void RangeExport::cancel()
{
    m_cancel = true;
}

QString RangeExport::status() const
{
    return m_status->text();
}

bool RangeExport::eventFilter(QObject*, QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (key->key() == Qt::Key_E && !m_timeLine->selection().empty()) {
        chooseFolder();
        return true;
    }
    if (key->key() == Qt::Key_Escape && !m_timeLine->selection().empty()) {
        m_timeLine->clearSelection();
        return true;
    }
    return false;
}

void RangeExport::chooseFolder()
{
    if (running() || m_timeLine->selection().empty())
        return;
    Details details{m_timeLine->selection().fromMs, m_timeLine->selection().toMs, m_caseId, m_note, m_asCase, m_caseFolder};
    if (editDetails && !editDetails(details))
        return;
    m_caseId = details.caseId;
    m_note = details.note;
    m_asCase = details.asCase;
    m_caseFolder = details.caseFolder;
    if (details.asCase) {
        exportTo(details.caseFolder, details);
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Export the range into"));
    if (!folder.isEmpty())
        exportTo(folder, details);
}

bool RangeExport::exportTo(const QString& folder)
{
    return exportTo(folder, {m_timeLine->selection().fromMs, m_timeLine->selection().toMs, {}, {}});
}

bool RangeExport::refuse(const QString& why)
{
    m_status->setStyleSheet(QStringLiteral("color: #c00000"));
    m_status->setText(why);
    return false;
}

void RangeExport::started(const QString& what)
{
    join();
    m_done = false;
    m_written.clear();
    m_status->setStyleSheet({});
    m_status->setText(what);
    m_progress->setValue(0);
    m_progress->show();
    m_cancelButton->show();
    m_button->setEnabled(false);
}

void RangeExport::showProgress(std::size_t done, std::size_t of, double part)
{
    const int value = static_cast<int>((static_cast<double>(done) + part) / static_cast<double>(of) * 1000);
    QMetaObject::invokeMethod(this, [this, value] { m_progress->setValue(value); }, Qt::QueuedConnection);
}

bool RangeExport::exportTo(const QString& folder, const Details& details)
{
    TimeLine::Selection range = m_timeLine->selection();
    range.fromMs = details.fromMs;
    range.toMs = details.toMs;
    if (running())
        return refuse(tr("An export is under way"));
    if (range.empty())
        return refuse(tr("Nothing to export: select a range on the time line first"));
    if (details.asCase)
        return exportCase(folder, range, details);
    if (!QFileInfo(folder).isDir())
        return refuse(tr("Nothing exported: %1 is no folder").arg(folder));
    std::vector<Job> jobs;
    QStringList existing, nothing;
    for (const QString& channel : range.channels) {
        Job job;
        job.out = QDir(folder).filePath(QString::fromStdString(cat::exportName(channel.toStdString(), range.fromMs, range.toMs)))
                      .toStdString();
        std::string error;
        try {
            if (!cat::prepareExport(*m_catalogue, channel.toStdString(), range.fromMs, range.toMs, job.what, error))
                return refuse(tr("Nothing exported: %1").arg(QString::fromStdString(error)));
        } catch (const std::exception& e) {
            return refuse(tr("Nothing exported: %1").arg(QString::fromLocal8Bit(e.what())));
        }
        if (job.what.spans.empty()) {
            nothing << channel;
            continue;
        }
        const QString out = QString::fromStdString(job.out);
        if (QFileInfo::exists(out) || QFileInfo::exists(out + ".manifest.json") || QFileInfo::exists(out + ".manifest.json.sig"))
            existing << out;
        jobs.push_back(std::move(job));
    }
    if (jobs.empty())
        return refuse(tr("Nothing to export: %1 recorded nothing between %2 and %3")
                          .arg(nothing.join(", "), QString::fromStdString(cat::formatTime(range.fromMs)),
                               QString::fromStdString(cat::formatTime(range.toMs))));
    const bool replace = !existing.isEmpty() && confirmReplace && confirmReplace(existing);
    if (!existing.isEmpty() && !replace)
        return refuse(tr("Nothing exported: the files exist and were kept"));

    started(tr("Exporting %1 into %2").arg(range.channels.join(", "), folder));
    m_worker = std::thread([this, jobs = std::move(jobs), replace, nothing, range, details] {
        QStringList written, errors;
        for (const QString& channel : nothing)
            errors << tr("%1 recorded nothing in the range").arg(channel);
        for (std::size_t i = 0; i < jobs.size() && !m_cancel; ++i) {
            const Job& job = jobs[i];
            qn::SpanExportOptions options = job.what.options;
            options.tool = "orvane review";
            options.caseId = details.caseId.toStdString();
            options.note = details.note.toStdString();
            options.force = replace;
            options.cancel = &m_cancel;
            options.progress = [this, i, n = jobs.size()](double done) { showProgress(i, n, done); };
            std::string error, sha256;
            options.sha256 = &sha256;
            if (qn::exportSpans(job.what.spans, job.out.c_str(), options, error)) {
                written << QString::fromStdString(job.out);
                // The catalogue is the UI thread's: the audit entry is written there.
                QMetaObject::invokeMethod(
                    this,
                    [this, channel = options.channel, done = cat::Written{job.out, sha256}, range, caseId = options.caseId] {
                        try {
                            cat::auditExport(*m_catalogue, channel, range.fromMs, range.toMs, {done}, caseId);
                        } catch (const std::exception& e) {
                            m_auditErrors << QString::fromLocal8Bit(e.what());
                        }
                    },
                    Qt::QueuedConnection);
            } else if (!m_cancel) {
                errors << QString::fromStdString(options.channel + ": " + error);
            }
        }
        const bool cancelled = m_cancel;
        QMetaObject::invokeMethod(this, [this, cancelled, written, errors] { finish(cancelled, written, errors); },
                                  Qt::QueuedConnection);
    });
    return true;
}

// The catalogue plans the case here; the worker makes it; the audit entries are written back
// here, where the catalogue is.
bool RangeExport::exportCase(const QString& folder, const TimeLine::Selection& range, const Details& details)
{
    namespace report = orvane::report;
    report::CasePlan plan;
    plan.dir = folder.toStdString();
    plan.fromMs = range.fromMs;
    plan.toMs = range.toMs;
    plan.tool = "orvane review";
    plan.caseId = details.caseId.toStdString();
    plan.note = details.note.toStdString();
    if (!report::caseFolderFree(plan.dir))
        return refuse(tr("Nothing exported: %1 is not an empty folder; a case takes a folder of its own").arg(folder));
    QStringList nothing;
    std::vector<std::string> channels;
    std::string error;
    try {
        const std::vector<std::string> recording = report::channelsRecording(*m_catalogue, range.fromMs, range.toMs);
        for (const QString& channel : range.channels)
            if (std::find(recording.begin(), recording.end(), channel.toStdString()) != recording.end())
                channels.push_back(channel.toStdString());
            else
                nothing << channel;
        if (channels.empty())
            return refuse(tr("Nothing to export: %1 recorded nothing between %2 and %3")
                              .arg(nothing.join(", "), QString::fromStdString(cat::formatTime(range.fromMs)),
                                   QString::fromStdString(cat::formatTime(range.toMs))));
        if (!report::planCase(*m_catalogue, channels, plan, error))
            return refuse(tr("Nothing exported: %1").arg(QString::fromStdString(error)));
    } catch (const std::exception& e) {
        return refuse(tr("Nothing exported: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    started(tr("Making the case of %1 in %2").arg(range.channels.join(", "), folder));
    m_worker = std::thread([this, plan = std::move(plan), nothing] {
        report::CaseProgress progress;
        progress.cancel = &m_cancel;
        progress.exporting = [&](const report::CaseChannel& c, double done) {
            showProgress(static_cast<std::size_t>(&c - plan.channels.data()), plan.channels.size(), done);
        };
        report::CaseMade made;
        std::string error;
        const bool ok = report::makeCase(plan, progress, made, error);
        QStringList written, errors;
        for (const QString& channel : nothing)
            errors << tr("%1 recorded nothing in the range").arg(channel);
        if (!ok && !m_cancel)
            errors << QString::fromStdString(error);
        if (ok)
            for (const std::vector<cat::Written>& channel : made.written)
                for (const cat::Written& w : channel)
                    written << QString::fromStdString(w.path);
        if (ok)
            written << QString::fromStdString(made.report) << QString::fromStdString(made.manifest);
        const bool cancelled = !ok && m_cancel;  // a case made whole before Cancel stands
        QMetaObject::invokeMethod(
            this,
            [this, plan, made, cancelled, written, errors] {
                std::vector<std::string> missed;
                try {
                    report::auditCase(*m_catalogue, plan, made, missed);
                } catch (const std::exception& e) {
                    missed.push_back(e.what());
                }
                for (const std::string& why : missed)
                    m_auditErrors << QString::fromLocal8Bit(why.c_str());
                finish(cancelled, written, errors,
                       made.manifest.empty() ? QString()
                                             : tr("Case made: %1 channels, report.pdf and the signed case manifest")
                                                   .arg(plan.channels.size()));
            },
            Qt::QueuedConnection);
    });
    return true;
}

void RangeExport::finish(bool cancelled, const QStringList& written, const QStringList& errors, const QString& made)
{
    m_done = true;
    m_written = written;
    m_progress->hide();
    m_cancelButton->hide();
    m_button->setEnabled(!m_timeLine->selection().empty());
    const bool ok = !cancelled && errors.isEmpty();
    m_status->setStyleSheet(ok ? QString() : QStringLiteral("color: #c00000"));
    QString text = cancelled              ? tr("Export cancelled")
                   : !made.isEmpty()     ? made
                   : written.size() == 1 ? tr("Exported 1 file")
                                         : tr("Exported %1 files").arg(written.size());
    if (!written.isEmpty())
        text += tr(" into %1").arg(QFileInfo(written.first()).absolutePath());
    if (!errors.isEmpty())
        text += tr("; failed: %1").arg(errors.join("; "));
    if (!m_auditErrors.isEmpty())
        text += tr("; not in the audit log: %1").arg(m_auditErrors.join("; "));
    m_auditErrors.clear();
    m_status->setText(text);
    m_status->setToolTip(written.join('\n'));
    if (onFinished)
        onFinished(ok);
}
