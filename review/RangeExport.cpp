// The job plans with a catalogue connection of its own (checking the sources, reading again
// what changed), hands the plan to the UI thread to ask about files that exist, then makes the
// files without a catalogue and audits them through another connection of its own.
#include "review/RangeExport.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Range.h"
#include "report/Export.h"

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
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace cat = orvane::catalogue;

namespace {

// Where this machine mounts the shares of kept "NAME:/rest" paths: the setting
// "catalogue/roots", a list of NAME=PATH as qnplay's --root takes them.
cat::Roots rootsSetting()
{
    cat::Roots roots;
    for (const QString& text : QSettings().value(QStringLiteral("catalogue/roots")).toStringList()) {
        cat::Root root;
        // An entry that does not parse is passed over, and the others still count.
        if (cat::parseRoot(text.toStdString(), root))
            roots.push_back(root);
    }
    return roots;
}

// The details in a dialog: the exact times as text, to be edited, the case and the note, and
// whether it is to be a case with its folder; the times must read as times, the first before
// the second, and a case's folder must be new or empty.
bool askDetails(QWidget* parent, const QStringList& channels, RangeExport::Details& details)
{
    // `details` fills the fields at first and takes the answers at the end. It is written only
    // once every check has passed, so a cancelled dialog leaves it as it was.
    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Export range"));
    auto* from = new QLineEdit(QString::fromStdString(cat::formatTime(details.fromMs)), &dialog);
    auto* to = new QLineEdit(QString::fromStdString(cat::formatTime(details.toMs)), &dialog);
    auto* caseId = new QLineEdit(details.caseId, &dialog);
    auto* note = new QPlainTextEdit(details.note, &dialog);
    QStringList maskTexts;
    // Written in the form the OK handler reads back: X,Y,W,H without spaces inside, and spaces
    // between masks. Two masks show as "10,20,100,50  0,0,64,64".
    for (const qn::MaskRect& m : details.masks)
        maskTexts << QStringLiteral("%1,%2,%3,%4").arg(m.x).arg(m.y).arg(m.width).arg(m.height);
    auto* masks = new QLineEdit(maskTexts.join(QStringLiteral("  ")), &dialog);
    masks->setPlaceholderText(QObject::tr("none: X,Y,W,H in the picture's pixels, several apart"));
    masks->setToolTip(QObject::tr("Regions covered in black in a working copy beside each file; the file itself stays as recorded"));
    auto* burnTime = new QCheckBox(QObject::tr("Burn the recorder's time into the pictures (re-encodes the video)"), &dialog);
    burnTime->setChecked(details.burnTime);
    auto* key = new QLineEdit(details.keyPath, &dialog);
    key->setPlaceholderText(QObject::tr("this installation's key"));
    auto* browseKey = new QPushButton(QObject::tr("Browse..."), &dialog);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(key, 1);
    keyRow->addWidget(browseKey);
    auto* asCase = new QCheckBox(QObject::tr("As a case: report.pdf and one signed manifest over every file"), &dialog);
    auto* summary = new QCheckBox(QObject::tr("As a summary: what moved at 1x, still footage at"), &dialog);
    summary->setToolTip(QObject::tr("One working copy per channel, from the motion index: every picture where something "
                                    "moved, and of still footage one picture in so many; each picture keeps its recorder time"));
    auto* stillSpeed = new QSpinBox(&dialog);
    // The lower end agrees with exportTo(), which refuses a summary whose still footage goes
    // slower than 2x.
    stillSpeed->setRange(2, 3600);
    stillSpeed->setSuffix(QStringLiteral("x"));
    stillSpeed->setValue(details.stillSpeed);
    auto* summaryRow = new QHBoxLayout;
    summaryRow->addWidget(summary);
    summaryRow->addWidget(stillSpeed);
    summaryRow->addStretch(1);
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
    form->addRow(QObject::tr("Masks"), masks);
    form->addRow(burnTime);
    form->addRow(QObject::tr("Signing key"), keyRow);
    form->addRow(summaryRow);
    form->addRow(asCase);
    form->addRow(QObject::tr("Case folder"), folderRow);
    form->addRow(problem);
    // A summary is neither masked, nor burned in, nor a case.
    const auto showChoices = [=] {
        // Each of the two boxes disables the other while it is ticked, so a user cannot tick both.
        // Disabled fields keep their text and ticks, which is why the OK handler drops what does
        // not belong to a summary. The captures are copies of the widget pointers, so the lambda
        // can be handed to both connections.
        const bool on = asCase->isChecked(), condensed = summary->isChecked();
        caseFolder->setEnabled(on);
        browse->setEnabled(on);
        asCase->setEnabled(!condensed);
        summary->setEnabled(!on);
        stillSpeed->setEnabled(condensed);
        masks->setEnabled(!condensed);
        burnTime->setEnabled(!condensed);
        buttons->button(QDialogButtonBox::Ok)->setText(on ? QObject::tr("Make case") : QObject::tr("Choose folder..."));
    };
    QObject::connect(asCase, &QCheckBox::toggled, &dialog, showChoices);
    QObject::connect(summary, &QCheckBox::toggled, &dialog, showChoices);
    // Where the details ask for both, the summary wins.
    asCase->setChecked(details.asCase && !details.summary);
    summary->setChecked(details.summary);
    // Setting a box to the state it already has emits no toggled signal, so with both boxes off
    // nothing has enabled or disabled the fields yet.
    showChoices();
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString folder = QFileDialog::getExistingDirectory(&dialog, QObject::tr("The case's folder"), caseFolder->text());
        // An empty name means that the chooser was cancelled, and the folder typed before stays.
        if (!folder.isEmpty())
            caseFolder->setText(folder);
    });
    QObject::connect(browseKey, &QPushButton::clicked, &dialog, [&] {
        const QString file = QFileDialog::getOpenFileName(&dialog, QObject::tr("The signing key"), key->text(),
                                                          QObject::tr("Ed25519 private keys (*.pem);;All files (*)"));
        if (!file.isEmpty())
            key->setText(file);
    });
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The checks run in order and the first that fails is shown in the dialog, which stays open
    // for another try. The times are read before they are compared, as `a` and `b` mean nothing
    // until both have parsed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        std::int64_t a = 0, b = 0;
        std::vector<qn::MaskRect> regions;
        bool masksRead = true;
        // White space and semicolons part the masks, so "10,20,100,50;0,0,64,64" gives two, while
        // a space after a comma would break one mask apart. parseMask stands before the && so that
        // it runs for each text, and one failure keeps masksRead false. A region that failed to
        // parse is in the list too, but the list is used only when all were read.
        for (const QString& text : masks->text().split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts))
            masksRead = orvane::report::parseMask(text.toStdString(), regions.emplace_back()) && masksRead;
        if (!cat::parseTime(from->text().trimmed().toStdString(), a) || !cat::parseTime(to->text().trimmed().toStdString(), b))
            problem->setText(QObject::tr("Times are YYYY-MM-DD HH:MM:SS[.mmm]"));
        else if (!masksRead)
            problem->setText(QObject::tr("A mask is X,Y,W,H in the picture's pixels, its width and height above 0"));
        else if (!key->text().trimmed().isEmpty() && !QFileInfo(key->text().trimmed()).isFile())
            problem->setText(QObject::tr("No such key: %1").arg(key->text().trimmed()));
        else if (b <= a)
            problem->setText(QObject::tr("From must come before To"));
        else if (asCase->isChecked() && caseFolder->text().trimmed().isEmpty())
            problem->setText(QObject::tr("A case needs a folder"));
        else if (asCase->isChecked() && !orvane::report::caseFolderFree(caseFolder->text().trimmed().toStdString()))
            problem->setText(QObject::tr("A case takes a folder of its own: a new or empty one"));
        else {
            const bool condensed = summary->isChecked();
            // The values are given by position and must follow the order of the fields in Details.
            // For a summary the case, the masks and the burned time are left out here, since their
            // widgets may still hold values from before the summary was ticked.
            details = {a, b, caseId->text().trimmed(), note->toPlainText().trimmed(), asCase->isChecked() && !condensed,
                       caseFolder->text().trimmed(), condensed ? std::vector<qn::MaskRect>() : regions,
                       burnTime->isChecked() && !condensed, key->text().trimmed(), condensed, stillSpeed->value()};
            dialog.accept();
        }
    });
    dialog.resize(std::max(dialog.sizeHint().width(), 420), dialog.sizeHint().height());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

RangeExport::RangeExport(QWidget* window, TimeLine* timeLine, cat::Catalogue* catalogue)
    : QWidget(window), m_timeLine(timeLine), m_catalogue(catalogue),
      m_button(new QPushButton(tr("Export range (E)"), this)), m_progress(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this)), m_status(new QLabel(this)), m_job(this)
{
    m_button->setEnabled(false);
    // A click on the button leaves the keyboard focus where it was.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setToolTip(tr("Select a range on the time line first: drag with the right button, or Shift and the left"));
    // The bar counts in thousandths of the whole export, as showProgress() works them out.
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

    // Both questions to the user are replaceable functions, so an export can be driven without
    // dialogs. Without confirmReplace existing files are kept, and without editDetails the details
    // go through unedited. No is the default button, so a stray Enter replaces nothing.
    confirmReplace = [this](const QStringList& existing) {
        return QMessageBox::question(this, tr("Replace?"),
                                     tr("These files exist already:\n%1\nReplace them?").arg(existing.join('\n')),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    editDetails = [this](Details& details) { return askDetails(this, m_timeLine->selection().channels, details); };
    connect(m_button, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    // The time line has room for one handler, so the one found there is kept, called after the
    // button has been updated, and put back by the destructor. A handler layered on top of this
    // one has to come off before this object goes.
    m_selectionChanged = m_timeLine->onSelectionChanged;
    m_timeLine->onSelectionChanged = [this] {
        m_button->setEnabled(!m_timeLine->selection().empty());
        if (m_selectionChanged)
            m_selectionChanged();
    };
    // The keys E and Escape are taken from the window itself, in eventFilter().
    window->installEventFilter(this);
}

RangeExport::~RangeExport()
{
    // The job comes to its end first, because its code uses this object: it calls onPlanning and
    // posts progress and results to it.
    m_job.stop();
    if (m_timeLine)
        m_timeLine->onSelectionChanged = m_selectionChanged;
}

void RangeExport::cancel()
{
    // The job's own flag is not enough. A plan may have been finished and be waiting for the UI
    // thread when Cancel is pressed, and planned() looks at this flag to catch that.
    m_cancelAsked = true;
    m_job.cancel();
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
    // With Ctrl, Shift or Alt held the key belongs to someone else. The keypad flag is let
    // through, as it only says where the key sits.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (key->key() == Qt::Key_E && !m_timeLine->selection().empty()) {
        chooseFolder();
        return true;
    }
    // Without a selection Escape is not consumed and goes on to whatever else uses it.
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
    // The case number, note, masks and other choices carry over from the last time, and only the
    // times come from the present selection. The edits are made on this copy, so cancelling the
    // dialog leaves m_last alone.
    Details details = m_last;
    details.fromMs = m_timeLine->selection().fromMs;
    details.toMs = m_timeLine->selection().toMs;
    if (editDetails && !editDetails(details))
        return;
    // Kept before the folder is asked for, so the answers are there next time even if that chooser
    // is cancelled or the export is refused.
    m_last = details;
    // A case brings its folder from the dialog. Other exports ask for one now.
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
    // Exports the selection as it stands, with no case number or note and the remaining details at
    // their defaults, and without asking for details.
    return exportTo(folder, {m_timeLine->selection().fromMs, m_timeLine->selection().toMs, {}, {}});
}

// Shows the reason in red and returns false, so that a caller can refuse and return in one
// statement.
bool RangeExport::refuse(const QString& why)
{
    m_status->setStyleSheet(QStringLiteral("color: #c00000"));
    m_status->setText(why);
    return false;
}

// Runs twice in an export that goes through, once before the planning and once before the making.
// The button stays disabled from here until finish() or a refusal in planned() enables it again.
void RangeExport::started(const QString& what)
{
    m_written.clear();
    m_status->setStyleSheet({});
    m_status->setText(what);
    m_status->setToolTip({});
    m_progress->setValue(0);
    m_progress->show();
    m_cancelButton->show();
    m_button->setEnabled(false);
}

void RangeExport::showProgress(std::size_t done, std::size_t of, double part)
{
    // The planning has left the bar without a range, so it is set again here.
    m_progress->setRange(0, 1000);
    // With 1 channel of 4 done and the next one half made, this is (1 + 0.5) / 4 * 1000 = 375.
    // `of` is at least 1, as planned() goes on to make() only when some channel has no problem.
    m_progress->setValue(static_cast<int>((static_cast<double>(done) + part) / static_cast<double>(of) * 1000));
}

bool RangeExport::exportTo(const QString& folder, const Details& details)
{
    namespace report = orvane::report;
    // The channels come from the selection, but the times from the details, where they may have
    // been edited.
    TimeLine::Selection range = m_timeLine->selection();
    range.fromMs = details.fromMs;
    range.toMs = details.toMs;
    if (running())
        return refuse(tr("An export is under way"));
    if (range.empty())
        return refuse(tr("Nothing to export: select a range on the time line first"));
    // The dialog keeps to these rules already. They are checked again for callers that bring
    // details of their own, and before anything is started, so a refusal leaves no job behind.
    if (details.summary && (details.asCase || !details.masks.empty() || details.burnTime || details.stillSpeed < 2))
        return refuse(tr("Nothing exported: a summary is neither a case nor masked nor burned in, and its still footage goes 2x or faster"));
    if (details.asCase && !report::caseFolderFree(folder.toStdString()))
        return refuse(tr("Nothing exported: %1 is not an empty folder; a case takes a folder of its own").arg(folder));
    if (!details.asCase && !QFileInfo(folder).isDir())
        return refuse(tr("Nothing exported: %1 is no folder").arg(folder));
    report::CasePlan plan;
    plan.dir = folder.toStdString();
    report::ExportPlan& exports = plan.exports;
    exports.fromMs = range.fromMs;
    exports.toMs = range.toMs;
    exports.tool = "orvane review";
    exports.caseId = details.caseId.toStdString();
    exports.note = details.note.toStdString();
    exports.keyPath = details.keyPath.toStdString();
    exports.burnTime = details.burnTime;
    exports.masks = details.masks;
    const bool summary = details.summary;
    const int stillSpeed = details.stillSpeed;
    std::vector<std::string> channels;
    for (const QString& channel : range.channels)
        channels.push_back(channel.toStdString());

    // Cleared before the job starts, or a Cancel of an earlier export would end this one in
    // planned().
    m_cancelAsked = false;
    started(details.asCase ? tr("Checking the sources of the case of %1").arg(range.channels.join(", "))
            : summary      ? tr("Checking the sources and the motion of %1").arg(range.channels.join(", "))
                           : tr("Checking the sources of %1").arg(range.channels.join(", ")));
    // A range of 0 to 0 shows the bar as busy, since the planning reports no count of its own.
    m_progress->setRange(0, 0);
    const bool asCase = details.asCase;
    // The job gets the catalogue's path and scope as values and opens its own connection from
    // them, so m_catalogue is not used off the UI thread. The plan moves in, is filled there, and
    // moves out again with the function that is returned, which hands it to planned().
    m_job.start([this, plan = std::move(plan), channels, asCase, summary, stillSpeed, db = m_catalogue->path(),
                 scope = m_catalogue->scope()](BackgroundJob::Run& run) mutable -> BackgroundJob::Then {
        QStringList nothing;
        std::string error;
        try {
            // Called on the job's thread, inside the try, so an exception from it is reported like
            // a failed plan.
            if (onPlanning)
                onPlanning();
            cat::Catalogue catalogue(db);
            catalogue.setScope(scope);
            catalogue.indexer().setRoots(rootsSetting());
            if (asCase) {
                // A case is made of the selected channels that recorded something.
                const std::vector<std::string> recording = report::channelsRecording(catalogue, plan.exports.fromMs, plan.exports.toMs);
                // Keeps the order of the selection. With A, B and C selected and only C and A
                // recording, A and C are taken and B goes to `nothing`. If none is left the plan
                // has no channels, and planned() says that nothing was recorded.
                std::vector<std::string> taken;
                for (const std::string& channel : channels)
                    if (std::find(recording.begin(), recording.end(), channel) != recording.end())
                        taken.push_back(channel);
                    else
                        nothing << QString::fromStdString(channel);
                if (!taken.empty())
                    report::planCase(catalogue, taken, plan, error);
            } else if (summary) {
                report::planSummary(catalogue, channels, plan.dir, nullptr, stillSpeed, plan.exports);
            } else {
                report::planExport(catalogue, channels, plan.dir, plan.exports);
            }
        } catch (const std::exception& e) {
            // Carried as text to the UI thread, where planned() shows it and makes no files.
            error = e.what();
        }
        return [this, plan = std::move(plan), asCase, cancelled = run.cancelled(), nothing,
                error = QString::fromLocal8Bit(error.c_str())] { planned(plan, asCase, cancelled, nothing, error); };
    });
    return true;
}

void RangeExport::planned(orvane::report::CasePlan plan, bool asCase, bool cancelled, const QStringList& nothing,
                          const QString& error)
{
    namespace report = orvane::report;
    const report::ExportPlan& exports = plan.exports;
    QStringList empty = nothing, problems;
    bool any = false;
    // Sorts the channels for the messages. A channel is made when its problem is empty, the test
    // used again below and in make(). One such channel is enough to go on, and the others are then
    // reported at the end.
    for (const report::PlannedChannel& c : exports.channels) {
        if (c.nothing)
            empty << QString::fromStdString(c.channel);
        else if (!c.problem.empty())
            problems << QString::fromStdString(c.channel + ": " + c.problem);
        any = any || c.problem.empty();
    }
    const QString from = QString::fromStdString(cat::formatTime(exports.fromMs)),
                  to = QString::fromStdString(cat::formatTime(exports.toMs));
    // Ends an export that had started: the bar and Cancel go, the button follows the selection
    // again, and onFinished hears of the failure. A plain refuse() would leave the progress
    // showing.
    const auto refused = [&](const QString& why) {
        m_progress->hide();
        m_cancelButton->hide();
        m_button->setEnabled(!m_timeLine->selection().empty());
        refuse(why);
        if (onFinished)
            onFinished(false);
    };
    // Also a Cancel that came after the plan was made, before it reached this thread.
    if (cancelled || m_cancelAsked)
        return finish(true, {}, {}, {}, {});
    // The order decides which reason is given: an error of the planning as a whole, then channels
    // that merely recorded nothing, then the problems of single channels.
    if (!error.isEmpty())
        return refused(tr("Nothing exported: %1").arg(error));
    if (!any && problems.isEmpty())
        return refused(tr("Nothing to export: %1 recorded nothing between %2 and %3").arg(empty.join(", "), from, to));
    if (!any)
        return refused(tr("Nothing exported: %1").arg(problems.join("; ")));
    // A case needs no question about existing files, as exportTo() took only a new or empty folder
    // for it.
    if (!asCase) {
        QStringList existing;
        for (const report::PlannedChannel& c : exports.channels) {
            const QString out = QString::fromStdString(c.out);
            // A manifest or signature left behind without its video counts as well, since it would
            // be replaced too.
            if (c.problem.empty() && (QFileInfo::exists(out) || QFileInfo::exists(out + ".manifest.json") ||
                                      QFileInfo::exists(out + ".manifest.json.sig")))
                existing << out;
        }
        // Overwriting is allowed only after a yes, which covers all the files listed. A no ends
        // the whole export, including the channels whose files do not exist yet.
        plan.exports.force = !existing.isEmpty() && confirmReplace && confirmReplace(existing);
        if (!existing.isEmpty() && !plan.exports.force)
            return refused(tr("Nothing exported: the files exist and were kept"));
    }
    QStringList channels;
    for (const report::PlannedChannel& c : exports.channels)
        if (c.problem.empty())
            channels << QString::fromStdString(c.channel);
    started(asCase ? tr("Making the case of %1 in %2").arg(channels.join(", "), QString::fromStdString(plan.dir))
                   : tr("Exporting %1 into %2").arg(channels.join(", "), QString::fromStdString(plan.dir)));
    // What is left out travels on as errors. If A and C are made and B recorded nothing, the files
    // of A and C are written, yet finish() names B and reports the export as not ok.
    QStringList failed;
    for (const QString& channel : empty)
        failed << tr("%1 recorded nothing in the range").arg(channel);
    // The plan is moved last, because `exports` refers into it.
    make(std::move(plan), asCase, failed + problems);
}

// The files are written without the catalogue; their audit entries go through a connection of
// the job's own once they are.
void RangeExport::make(orvane::report::CasePlan plan, bool asCase, const QStringList& failed)
{
    namespace report = orvane::report;
    m_job.start([this, plan = std::move(plan), asCase, failed, db = m_catalogue->path()](BackgroundJob::Run& run) {
        report::ExportProgress progress;
        // The makers get the job's own cancel flag, so cancel() reaches them in the middle of a
        // file.
        progress.cancel = run.cancelFlag();
        // `i` counts all the planned channels, the bar only those being made. With A and C to make
        // and B skipped, C has i = 2 but at = 1 of 2, and half of it done shows as (1 + 0.5) / 2 *
        // 1000 = 750.
        progress.exporting = [&](std::size_t i, double done) {
            // Of the channels that are made.
            std::size_t at = 0, of = 0;
            for (std::size_t k = 0; k < plan.exports.channels.size(); ++k)
                if (plan.exports.channels[k].problem.empty()) {
                    at += k < i ? 1 : 0;
                    ++of;
                }
            // The widgets belong to the UI thread, so the numbers are posted there by value.
            run.post([this, at, of, done] { showProgress(at, of, done); });
        };
        report::CaseMade made;
        std::string error;
        bool ok = false;
        if (asCase)
            ok = report::makeCase(plan, progress, made, error);
        else
            ok = report::makeExport(plan.exports, progress, made.exports);
        // Starts from what planned() left out, so the final message covers both stages.
        QStringList written, errors = failed;
        for (const std::vector<cat::Written>& channel : made.exports.written)
            for (const cat::Written& w : channel)
                written << QString::fromStdString(w.path);
        const bool cancelled = !ok && run.cancelled();  // a case made whole before Cancel stands
        // A case succeeds or fails as a whole, with one error. A plain export has an error for
        // each channel, gathered below.
        if (asCase && !ok && !cancelled)
            errors << QString::fromStdString(error);
        // The files of an unfinished case are not listed as a result. A plain export keeps listing
        // what it wrote, even when cancelled.
        if (asCase && !ok)
            written.clear();
        if (asCase && ok)
            written << QString::fromStdString(made.report) << QString::fromStdString(made.manifest);
        // The errors run parallel to the planned channels, so the index gives the channel's name.
        // After a cancel they are left out, as the message says that already.
        for (std::size_t i = 0; !asCase && i < made.exports.errors.size(); ++i)
            if (!made.exports.errors[i].empty() && !cancelled)
                errors << QString::fromStdString(plan.exports.channels[i].channel + ": " + made.exports.errors[i]);
        // The audit is attempted after a failure or a cancel too. If it fails, the export's own
        // result stands and the reason is shown beside it.
        std::vector<std::string> missed;
        try {
            cat::Catalogue catalogue(db);
            catalogue.indexer().setRoots(rootsSetting());
            report::auditCase(catalogue, plan, made, missed);
        } catch (const std::exception& e) {
            missed.push_back(e.what());
        }
        QStringList notAudited;
        for (const std::string& why : missed)
            notAudited << QString::fromLocal8Bit(why.c_str());
        // Without a case manifest this stays empty, and finish() then counts the files instead.
        const QString what = made.manifest.empty()
                                 ? QString()
                                 : tr("Case made: %1 channels, report.pdf and the signed case manifest").arg(plan.exports.channels.size());
        // Everything is captured by value, as the job's own variables are gone when this runs.
        return BackgroundJob::Then([this, cancelled, written, errors, notAudited, what] {
            finish(cancelled, written, errors, notAudited, what);
        });
    });
}

void RangeExport::finish(bool cancelled, const QStringList& written, const QStringList& errors,
                         const QStringList& notAudited, const QString& made)
{
    // Takes every export that was not refused to its end, and a cancelled plan too, which comes
    // with empty lists.
    m_written = written;
    m_progress->hide();
    m_cancelButton->hide();
    m_button->setEnabled(!m_timeLine->selection().empty());
    // A missing audit entry is added to the text but does not make the export a failure.
    const bool ok = !cancelled && errors.isEmpty();
    m_status->setStyleSheet(ok ? QString() : QStringLiteral("color: #c00000"));
    // A cancel outranks the other wordings. Failures and audit gaps are appended, so a partly done
    // export reads like "Exported 2 files into ...; failed: ...".
    QString text = cancelled              ? tr("Export cancelled")
                   : !made.isEmpty()     ? made
                   : written.size() == 1 ? tr("Exported 1 file")
                                         : tr("Exported %1 files").arg(written.size());
    // The folder is taken from the first file written, and the tool tip lists each path in full.
    if (!written.isEmpty())
        text += tr(" into %1").arg(QFileInfo(written.first()).absolutePath());
    if (!errors.isEmpty())
        text += tr("; failed: %1").arg(errors.join("; "));
    if (!notAudited.isEmpty())
        text += tr("; not in the audit log: %1").arg(notAudited.join("; "));
    m_status->setText(text);
    m_status->setToolTip(written.join('\n'));
    // Called last, when the status text, the written files and the button are already in their
    // final state for the handler to read.
    if (onFinished)
        onFinished(ok);
}
