// Export of the time line's range: each selected channel's footage between the range's two
// times into one file per channel in a folder (named by channel and times, with its signed
// manifest), as qnplay exports: planned, made and audited by the same steps, all off the UI
// thread, with a progress bar and Cancel. Before the folder is asked for, the range's exact
// times are shown to be edited, with a case number and a note for the manifests, masks for a
// working copy, burned-in time and the signing key, or the choice of a case: every channel's
// file, report.pdf and one signed case manifest in a folder of its own. Files that exist are
// replaced only when the reviewer says so; a failure is said plainly beside the button. A
// summary of the range (what moved at 1x, the rest faster) is made by the same steps.
#pragma once

#include "playback/BackgroundJob.h"
#include "qnevidence.h"
#include "report/Case.h"
#include "review/TimeLine.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane::catalogue {
class Catalogue;
}

class RangeExport : public QWidget {
    Q_OBJECT

public:
    // Watches `window`'s keys: E exports, Escape clears the range.
    RangeExport(QWidget* window, TimeLine* timeLine, orvane::catalogue::Catalogue* catalogue);
    ~RangeExport() override;

    // What an export takes: the exact times (the catalogue's), the case and a note, regions
    // to cover in a working copy, burned-in time, the signing key (empty: the installation's);
    // as a case, the new or empty folder it goes into.
    struct Details {
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
        QString caseId, note;
        bool asCase = false;
        QString caseFolder = {};
        std::vector<qn::MaskRect> masks = {};
        bool burnTime = false;
        QString keyPath = {};
        // A summary instead, as qnplay summary makes it: what moved at 1x, the still stretches
        // at `stillSpeed` (no masks, no burned-in time, no case).
        bool summary = false;
        int stillSpeed = 60;
    };

    // Shows the details to be edited, asks for the folder, then exports there.
    void chooseFolder();
    // Exports the selected channels between the details' times into `folder` (as a case when
    // the details say so); false (said in the status) when it does not start. Without
    // details: the selection's times, no case.
    bool exportTo(const QString& folder);
    bool exportTo(const QString& folder, const Details& details);
    void cancel();
    bool running() const { return m_job.running(); }
    QString status() const;
    // The files the last export wrote.
    QStringList written() const { return m_written; }

    // Whether the files named may be replaced; a question box unless set (tests).
    std::function<bool(const QStringList& existing)> confirmReplace;
    // Lets the reviewer edit the details; false when they cancel. A dialog unless set (tests).
    std::function<bool(Details& details)> editDetails;
    // The export ended: ok when every channel's file was written.
    std::function<void(bool ok)> onFinished;
    // Called on the thread that plans, before it asks the catalogue (tests).
    std::function<void()> onPlanning;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool refuse(const QString& why);
    void started(const QString& what);
    // The plan made off the UI thread: said, asked about (files that exist), then made.
    void planned(orvane::report::CasePlan plan, bool asCase, bool cancelled, const QStringList& nothing, const QString& error);
    // `failed`: the channels left out, and why.
    void make(orvane::report::CasePlan plan, bool asCase, const QStringList& failed);
    void showProgress(std::size_t done, std::size_t of, double part);
    // `made` says what was made when it was not plain files.
    void finish(bool cancelled, const QStringList& written, const QStringList& errors, const QStringList& notAudited,
                const QString& made);

    QPointer<TimeLine> m_timeLine;  // may go first
    std::function<void()> m_selectionChanged;  // the time line's callback before this one's
    orvane::catalogue::Catalogue* m_catalogue;  // the UI thread's connection: its path and scope for the job's own
    QPushButton* m_button;
    QProgressBar* m_progress;
    QPushButton* m_cancelButton;
    QLabel* m_status;
    QStringList m_written;
    Details m_last;   // as last given, offered again
    bool m_cancelAsked = false;  // since the export began
    BackgroundJob m_job;  // plans, then makes and audits; last, so that it stops first
};
