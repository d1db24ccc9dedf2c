// The review window's range, offscreen: selecting it on the time line, exporting it (one
// file per channel, accepted by verifyExport, starting on the keyframe at or before its
// start), and searching it for motion across a channel's files, with the hits as marks in
// that channel's lane.
#include "CatalogueTime.h"
#include "review/RangeExport.h"
#include "review/ReviewMotion.h"
#include "review/ChannelGrid.h"
#include "review/ReviewWindow.h"
#include "review/SkipStill.h"
#include "review/TimeLine.h"
#include "review/TransportBar.h"

#include "ScratchSuite.h"
#include "VendorClip.h"
#include "catalogue/Catalogue.h"
#include "qncase.h"
#include "qnevidence.h"
#include "qnmedia.h"
#include "qnsign.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <QTimer>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

// The number in a numbered picture's bar code, from its luma.
int numberOf(const qn::Picture& p)
{
    return orvane::testing::numberInRow(p.plane[0] + static_cast<std::ptrdiff_t>(p.height / 2) * p.stride[0], p.width);
}

std::vector<int> numbersIn(const std::string& path)
{
    std::vector<int> numbers;
    qn::decodePictures(path.c_str(), [&](const qn::Picture& p) { numbers.push_back(numberOf(p)); });
    return numbers;
}

// A mouse event sent straight to the widget, buttons held as given.
void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, modifiers);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, const QPoint& from, const QPoint& to, Qt::MouseButton button,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, from, button, button, modifiers);
    mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button, modifiers);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, button, modifiers);
    mouse(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
}

void click(QWidget* w, const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

// A folder of recordings made once for all the tests, the review window over it per test.
class ReviewRangeTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        // ch01: two files of numbered pictures back to back, then a gap; ch02: an MP4.
        ASSERT_TRUE(orvane::testing::makeTwoChannelExport(s_tmp + "/numbered", s_tmp, at("2024-05-01 09:00:00"),
                                                          "2024-05-01T09:00:05Z"));
        // ch01: the motion recording (events in the region at 4.5-9 s and 13-17 s) twice, with a
        // gap of 20 s between; ch02: once, at the same time as ch01's first.
        const std::string motion = s_tmp + "/motion";
        fs::create_directories(motion + "/ch01");
        fs::create_directories(motion + "/ch02");
        const std::string clip = qEnvironmentVariable("ORVANE_BUILD_DIR").toStdString() + "/media/motion_k2.264";
        ASSERT_TRUE(fs::exists(clip)) << clip;
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(clip, motion + "/ch01/ch01_1000.264", at("2024-05-01 10:00:00"), 25, false));
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(clip, motion + "/ch01/ch01_1001.264", at("2024-05-01 10:01:00"), 25, false));
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(clip, motion + "/ch02/ch02_1000.264", at("2024-05-01 10:00:00"), 25, false));
    }

    void open(const char* folder)
    {
        window = std::make_unique<ReviewWindow>(QString::fromStdString(s_tmp + "/" + folder),
                                                QString::fromStdString(s_tmp + "/catalogue.sqlite"));
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
    }
    void TearDown() override { window.reset(); }

    // Exports the range into a fresh folder and waits for the end; the folder.
    std::string exportRange(const TimeLine::Selection& range, const char* name)
    {
        const std::string out = s_tmp + "/" + name;
        fs::create_directories(out);
        window->timeLine()->setSelection(range);
        bool finished = false;
        window->rangeExport()->onFinished = [&](bool) { finished = true; };
        EXPECT_TRUE(window->rangeExport()->exportTo(QString::fromStdString(out)))
            << window->rangeExport()->status().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
        return out;
    }

    // Exports the selection into `folder` with `details` and waits for the end: whether it
    // started and wrote every file.
    bool exportAndWait(const std::string& folder, const RangeExport::Details& details)
    {
        bool finished = false, ok = false;
        window->rangeExport()->onFinished = [&](bool result) { finished = true, ok = result; };
        if (!window->rangeExport()->exportTo(QString::fromStdString(folder), details))
            return false;
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
        window->rangeExport()->onFinished = nullptr;
        return ok;
    }
    bool exportAndWait(const std::string& folder)
    {
        const TimeLine::Selection range = window->timeLine()->selection();
        return exportAndWait(folder, {range.fromMs, range.toMs, {}, {}});
    }

    // The motion folder open, its first two minutes in view, the search over `scope`.
    ReviewMotion* openMotion(ReviewMotion::Scope scope)
    {
        open("motion");
        window->timeLine()->resize(1000, window->timeLine()->sizeHint().height());
        window->timeLine()->setView(at("2024-05-01 10:00:00"), 120000);
        window->motion()->setScope(scope);
        return window->motion();
    }

    // Gives the channel the region the motion recording's events are in, and waits for the answer.
    static void searchAndWait(ReviewMotion* motion, const QString& channel)
    {
        bool finished = false;
        motion->onFinished = [&] { finished = true; };
        motion->search(channel, QRect(20, 40, 150, 150));
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
        motion->onFinished = nullptr;
    }

    std::unique_ptr<ReviewWindow> window;
};


// The mouse on the lanes: a right-button drag or a Shift drag selects over the lanes it
// covers, Ctrl with a click adds or takes away a lane, a plain click outside clears, Escape
// too; a plain drag still pans and selects nothing.
TEST_F(ReviewRangeTest, selection_fromTheMouseOnTheLanes_andClearedByAClickOrEscape)
{
    open("numbered");
    TimeLine* line = window->timeLine();
    line->resize(1000, line->sizeHint().height());
    line->setView(at("2024-05-01 09:00:00"), 40000);
    auto y = [&](int lane) { return line->laneTop(lane) + TimeLine::kLaneHeight / 2; };
    const int x5 = line->xOf(at("2024-05-01 09:00:05")), x15 = line->xOf(at("2024-05-01 09:00:15"));

    const std::int64_t cursor = line->cursor();
    drag(line, {x15, y(1)}, {x5, y(0)}, Qt::RightButton);
    EXPECT_EQ(line->selection().channels, (QStringList{"ch01", "ch02"}));
    EXPECT_NEAR(static_cast<double>(line->selection().fromMs), at("2024-05-01 09:00:05"), 50);
    EXPECT_NEAR(static_cast<double>(line->selection().toMs), at("2024-05-01 09:00:15"), 50);
    EXPECT_EQ(line->cursor(), cursor) << "a selection is no click";

    click(line, {x5 + 20, y(0)}, Qt::ControlModifier);
    EXPECT_EQ(line->selection().channels, QStringList{"ch02"});
    click(line, {x5 + 20, y(0)}, Qt::ControlModifier);
    EXPECT_EQ(line->selection().channels, (QStringList{"ch01", "ch02"}));

    click(line, {line->xOf(at("2024-05-01 09:00:30")), y(0)});
    EXPECT_TRUE(line->selection().empty());

    drag(line, {x5, y(0)}, {x15, y(0)}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(line->selection().channels, QStringList{"ch01"});
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(line->selection().empty());

    const std::int64_t from = line->viewFrom();
    drag(line, {x5, y(0)}, {x15, y(0)}, Qt::LeftButton);
    EXPECT_TRUE(line->selection().empty());
    EXPECT_LT(line->viewFrom(), from) << "a plain drag pans";
}

// Across ch01's file boundary, and ch02 beside it: one file per channel, each accepted by the
// manifest's check, ch01's from the keyframe at or before the start (picture 125 of its first
// file) through the boundary, no picture lost or doubled, to the end (picture 125 of the next).
TEST_F(ReviewRangeTest, export_ofTwoChannels_givesVerifiedFiles_fromTheKeyframeBeforeTheStart)
{
    open("numbered");
    const TimeLine::Selection range{at("2024-05-01 09:00:05.5"), at("2024-05-01 09:00:15"), {"ch01", "ch02"}};
    const std::string out = exportRange(range, "two");
    const QStringList written = window->rangeExport()->written();
    ASSERT_EQ(written.size(), 2) << window->rangeExport()->status().toStdString();
    EXPECT_EQ(fs::path(written[0].toStdString()).filename(), "ch01_20240501-090005.500_20240501-090015.000.mkv");
    for (const QString& file : written) {
        std::vector<std::string> report;
        EXPECT_TRUE(qn::verifyExport(file.toUtf8().constData(), report)) << file.toStdString();
    }
    const std::vector<int> ch01 = numbersIn(written[0].toStdString());
    ASSERT_FALSE(ch01.empty());
    EXPECT_EQ(ch01.front(), 125);
    EXPECT_EQ(ch01.back(), 125);
    for (std::size_t i = 1; i < ch01.size(); ++i)
        ASSERT_EQ(ch01[i], ch01[i - 1] == 249 ? 0 : ch01[i - 1] + 1) << "after picture " << i - 1;
    EXPECT_EQ(ch01.size(), 125u + 126u);
    EXPECT_EQ(numbersIn(written[1].toStdString()).front(), 0);  // ch02's file starts at 09:00:05
}

// The details edited before exporting: exact times other than the selection's, a case number
// and a note, which the signed manifests carry; the audit log names the case.
TEST_F(ReviewRangeTest, export_withEditedTimesAndACase_carriesThemIntoTheManifest)
{
    open("numbered");
    window->timeLine()->setSelection({at("2024-05-01 09:00:05"), at("2024-05-01 09:00:15"), {"ch01"}});
    const std::string out = s_tmp + "/details";
    fs::create_directories(out);
    bool finished = false;
    window->rangeExport()->onFinished = [&](bool) { finished = true; };
    const RangeExport::Details details{at("2024-05-01 09:00:06.250"), at("2024-05-01 09:00:08"), "2024/117",
                                       "the van at the gate"};
    ASSERT_TRUE(window->rangeExport()->exportTo(QString::fromStdString(out), details));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    ASSERT_EQ(window->rangeExport()->written().size(), 1) << window->rangeExport()->status().toStdString();
    const std::string file = window->rangeExport()->written()[0].toStdString();
    EXPECT_EQ(fs::path(file).filename(), "ch01_20240501-090006.250_20240501-090008.000.mkv");
    std::ifstream in(file + ".manifest.json");
    const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* said : {"\"id\": \"2024/117\"", "\"note\": \"the van at the gate\"",
                             "\"recorded_from\": \"2024-05-01 09:00:06.250\"", "\"recorded_to\": \"2024-05-01 09:00:08.000\""})
        EXPECT_NE(manifest.find(said), std::string::npos) << said;
    std::vector<std::string> report;
    EXPECT_TRUE(qn::verifyExport(file.c_str(), report));
    orvane::catalogue::Catalogue catalogue(s_tmp + "/catalogue.sqlite");
    ASSERT_FALSE(catalogue.audit().entries().empty());
    EXPECT_NE(catalogue.audit().entries().back().what.find("case 2024/117"), std::string::npos) << catalogue.audit().entries().back().what;
}

// What the command line offers, from the window: a mask, burned-in time and another key. The
// master is signed by that key with the time burned in; the working copy beside it covers the
// region in every picture, keeps every picture's number, and names the master by the SHA-256
// the audit log gives it too.
TEST_F(ReviewRangeTest, export_withAMaskBurnedTimeAndAKey_writesTheMasterAndItsWorkingCopy)
{
    open("numbered");
    const std::string keyPath = s_tmp + "/their-key.pem", folder = s_tmp + "/masked";
    fs::create_directories(folder);
    qn::sign::Key key;
    std::string error;
    ASSERT_TRUE(key.loadPrivate(keyPath, true, error)) << error;
    window->timeLine()->setSelection({at("2024-05-01 09:00:06"), at("2024-05-01 09:00:08"), {"ch01"}});
    RangeExport::Details details{at("2024-05-01 09:00:06"), at("2024-05-01 09:00:08"), "2024/121", {}};
    details.masks = {{100, 80, 40, 30}};
    details.burnTime = true;
    details.keyPath = QString::fromStdString(keyPath);
    ASSERT_TRUE(exportAndWait(folder, details)) << window->rangeExport()->status().toStdString();

    const std::string master = folder + "/ch01_20240501-090006.000_20240501-090008.000.mkv",
                      working = folder + "/ch01_20240501-090006.000_20240501-090008.000.working.mkv";
    EXPECT_EQ(window->rangeExport()->written(), (QStringList{QString::fromStdString(master), QString::fromStdString(working)}));
    const nlohmann::json masterManifest = nlohmann::json::parse(std::ifstream(master + ".manifest.json"));
    const nlohmann::json workingManifest = nlohmann::json::parse(std::ifstream(working + ".manifest.json"));
    EXPECT_EQ(masterManifest["signer"]["fingerprint"], key.fingerprint());
    EXPECT_NE(masterManifest.dump().find("the recorder's time drawn in"), std::string::npos);
    EXPECT_EQ(workingManifest["export"]["kind"], "working copy");
    EXPECT_EQ(workingManifest["working_copy"]["master_sha256"], masterManifest["export"]["sha256"]);
    for (const std::string& file : {master, working}) {
        std::vector<std::string> report;
        EXPECT_TRUE(qn::verifyExport(file.c_str(), report, {key.publicPem()})) << ::testing::PrintToString(report);
    }
    EXPECT_EQ(numbersIn(working), numbersIn(master));
    int pictures = 0, brightest = 0;
    qn::decodePictures(working.c_str(), [&](const qn::Picture& p) {
        ++pictures;
        for (int y = 80; y < 110; ++y)
            for (int x = 100; x < 140; ++x)
                brightest = std::max<int>(brightest, p.plane[0][static_cast<std::ptrdiff_t>(y) * p.stride[0] + x]);
    });
    EXPECT_GT(pictures, 0);
    EXPECT_LT(brightest, 40) << "the mask covers its region";

    cat::Catalogue catalogue(s_tmp + "/catalogue.sqlite");
    ASSERT_FALSE(catalogue.audit().entries().empty());
    const std::string hashes = catalogue.audit().entries().back().hashes;
    EXPECT_NE(hashes.find(fs::path(master).filename().string() + "=" + masterManifest["export"]["sha256"].get<std::string>()),
              std::string::npos) << hashes;
    EXPECT_NE(hashes.find(fs::path(working).filename().string() + "=" + workingManifest["export"]["sha256"].get<std::string>()),
              std::string::npos) << hashes;
}

// The sources are checked against the catalogue on the export's own thread: while that is
// under way the window handles its events and says what it does.
TEST_F(ReviewRangeTest, export_checksItsSourcesOffTheUiThread)
{
    open("numbered");
    RangeExport* exporter = window->rangeExport();
    const std::string folder = s_tmp + "/off-the-ui";
    fs::create_directories(folder);
    std::promise<void> release;
    std::atomic<bool> planning{false};
    std::thread::id planner;
    const std::thread::id ui = std::this_thread::get_id();
    exporter->onPlanning = [&planner, &planning, ui, released = release.get_future().share()] {
        planner = std::this_thread::get_id();
        planning = true;
        if (planner != ui)  // held there until the test has looked; never the UI thread
            released.wait();
    };
    window->timeLine()->setSelection({at("2024-05-01 09:00:06"), at("2024-05-01 09:00:07"), {"ch01"}});
    bool finished = false, ok = false;
    exporter->onFinished = [&](bool result) { finished = true, ok = result; };
    ASSERT_TRUE(exporter->exportTo(QString::fromStdString(folder)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return planning.load(); }, 30000));
    EXPECT_NE(planner, ui);
    bool handled = false;
    QTimer::singleShot(0, window.get(), [&] { handled = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return handled; }, 30000));
    EXPECT_TRUE(exporter->running());
    EXPECT_TRUE(exporter->status().startsWith("Checking the sources of ch01")) << exporter->status().toStdString();
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    EXPECT_TRUE(ok) << exporter->status().toStdString();
    exporter->onPlanning = nullptr;
}

// A case from the window: the details ask for it with a folder; every selected channel's
// file, report.pdf and the signed case manifest go there, which verifyCase accepts, and the
// audit log holds the case. A folder in use is refused before anything is written; a
// cancelled case leaves its folder empty.
TEST_F(ReviewRangeTest, exportAsACase_overTwoChannels_makesAFolderThatVerifies)
{
    open("numbered");
    window->timeLine()->setSelection({at("2024-05-01 09:00:05.5"), at("2024-05-01 09:00:15"), {"ch01", "ch02"}});
    RangeExport* exporter = window->rangeExport();
    const std::string folder = s_tmp + "/case-2024-118";
    exporter->editDetails = [&](RangeExport::Details& details) {
        details.caseId = "2024/118";
        details.note = "two cameras";
        details.asCase = true;
        details.caseFolder = QString::fromStdString(folder);
        return true;
    };
    bool finished = false, succeeded = false;
    exporter->onFinished = [&](bool ok) { finished = true, succeeded = ok; };
    exporter->chooseFolder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000)) << exporter->status().toStdString();
    EXPECT_TRUE(succeeded) << exporter->status().toStdString();
    EXPECT_EQ(exporter->written().size(), 4) << exporter->status().toStdString();
    EXPECT_TRUE(exporter->status().startsWith("Case made: 2 channels")) << exporter->status().toStdString();
    for (const char* name : {"ch01_20240501-090005.500_20240501-090015.000.mp4", "ch02_20240501-090005.500_20240501-090015.000.mp4",
                             "report.pdf", "verify.html", "case.manifest.json", "case.manifest.json.sig"})
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
    std::vector<std::string> report;
    EXPECT_TRUE(qn::verifyCase(folder, report)) << ::testing::PrintToString(report);
    std::ifstream in(qn::caseManifestPath(folder));
    const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(manifest.find("\"note\": \"two cameras\""), std::string::npos) << manifest;
    // Each channel's first picture is drawn in the report.
    std::ifstream pdfIn(folder + "/report.pdf", std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(pdfIn)), std::istreambuf_iterator<char>());
    std::size_t pictures = 0;
    for (std::size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1))
        ++pictures;
    EXPECT_EQ(pictures, 2u);
    orvane::catalogue::Catalogue catalogue(s_tmp + "/catalogue.sqlite");
    ASSERT_FALSE(catalogue.audit().entries().empty());
    EXPECT_EQ(catalogue.audit().entries().back().action, "case");
    EXPECT_NE(catalogue.audit().entries().back().what.find("case 2024/118"), std::string::npos) << catalogue.audit().entries().back().what;

    finished = false;
    RangeExport::Details again{at("2024-05-01 09:00:06"), at("2024-05-01 09:00:08"), "2024/119", {}, true, {}};
    EXPECT_FALSE(exporter->exportTo(QString::fromStdString(folder), again));
    EXPECT_NE(exporter->status().indexOf("a folder of its own"), -1) << exporter->status().toStdString();
    EXPECT_TRUE(qn::verifyCase(folder, report));

    // Cancelled once it is being made.
    const std::string cancelled = s_tmp + "/case-cancelled";
    window->timeLine()->setSelection({at("2024-05-01 09:00:00"), at("2024-05-01 09:00:40"), {"ch01", "ch02"}});
    again = {at("2024-05-01 09:00:00"), at("2024-05-01 09:00:40"), "2024/120", {}, true, {}};
    ASSERT_TRUE(exporter->exportTo(QString::fromStdString(cancelled), again)) << exporter->status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished || exporter->status().startsWith("Making"); }, 60000));
    exporter->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(exporter->status().contains("cancelled")) << exporter->status().toStdString();
    EXPECT_TRUE(fs::is_empty(cancelled)) << fs::directory_iterator(cancelled)->path();
}

// What does not start says why, plainly, and writes nothing; existing files are kept unless
// the reviewer lets them be replaced; a cancelled export leaves nothing behind.
TEST_F(ReviewRangeTest, export_refusesPlainly_keepsExistingFiles_andCancelLeavesNothing)
{
    open("numbered");
    RangeExport* exporter = window->rangeExport();
    const std::string folder = s_tmp + "/refused";
    fs::create_directories(folder);
    const QString out = QString::fromStdString(folder);

    EXPECT_FALSE(exporter->exportTo(out));
    EXPECT_TRUE(exporter->status().contains("select a range")) << exporter->status().toStdString();
    window->timeLine()->setSelection({at("2024-05-01 09:00:31"), at("2024-05-01 09:00:35"), {"ch02"}});
    EXPECT_FALSE(exportAndWait(folder));
    EXPECT_TRUE(exporter->status().contains("ch02 recorded nothing")) << exporter->status().toStdString();
    EXPECT_TRUE(fs::is_empty(folder));

    const std::string existing = folder + "/ch01_20240501-090031.000_20240501-090035.000.mkv";
    std::ofstream(existing) << "kept";
    QStringList asked;
    bool allow = false;
    exporter->confirmReplace = [&](const QStringList& files) {
        asked = files;
        return allow;
    };
    window->timeLine()->setSelection({at("2024-05-01 09:00:31"), at("2024-05-01 09:00:35"), {"ch01"}});
    EXPECT_FALSE(exportAndWait(folder));
    EXPECT_EQ(asked, QStringList{QString::fromStdString(existing)});
    EXPECT_EQ(fs::file_size(existing), 4u);
    allow = true;
    EXPECT_TRUE(exportAndWait(folder)) << exporter->status().toStdString();
    EXPECT_GT(fs::file_size(existing), 4u);

    // Cancelled while its sources are checked, and while it writes.
    const std::string cancelled = s_tmp + "/cancelled";
    fs::create_directories(cancelled);
    window->timeLine()->setSelection({at("2024-05-01 09:00:00"), at("2024-05-01 09:00:40"), {"ch01", "ch02"}});
    for (const char* when : {"Checking", "Exporting"}) {
        SCOPED_TRACE(when);
        bool ok = true, finished = false;
        exporter->onFinished = [&](bool result) { ok = result, finished = true; };
        ASSERT_TRUE(exporter->exportTo(QString::fromStdString(cancelled)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished || exporter->status().startsWith(when); }, 60000));
        exporter->cancel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
        EXPECT_FALSE(ok);
        EXPECT_TRUE(exporter->status().contains("cancelled")) << exporter->status().toStdString();
        EXPECT_TRUE(fs::is_empty(cancelled)) << fs::directory_iterator(cancelled)->path();
    }
}

// Closed while it plays a second before ch01's file ends: the grid's last tick, as it goes,
// opens the channel's next file, through a catalogue that must still be there (the address
// sanitizer's build catches a read of one that has gone).
TEST_F(ReviewRangeTest, closedJustBeforeAFilesEnd_theGridsLastTickReadsALiveCatalogue)
{
    open("numbered");
    ASSERT_TRUE(window->playAt("ch01", at("2024-05-01 09:00:09")));
    window.reset();
}

// A range over both of ch01's files (10:00:03 to 10:01:11): the events of the first file at
// 4.5 s and 13 s, and the first event of the second, each a mark in ch01's lane at its time;
// N plays ch01 from the next hit.
TEST_F(ReviewRangeTest, motionSearch_overARangeAcrossTwoFiles_marksEachEventInItsLane)
{
    ReviewMotion* motion = openMotion(ReviewMotion::Scope::Selection);
    TimeLine* line = window->timeLine();
    line->setSelection({at("2024-05-01 10:00:03"), at("2024-05-01 10:01:11"), {"ch01"}});
    searchAndWait(motion, "ch01");
    EXPECT_TRUE(motion->status().startsWith("Done")) << motion->status().toStdString();

    const std::int64_t expected[] = {at("2024-05-01 10:00:04.5"), at("2024-05-01 10:00:13"), at("2024-05-01 10:01:04.5")};
    ASSERT_EQ(motion->hits().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_NEAR(static_cast<double>(motion->hits()[i].fromMs), expected[i], 700) << "hit " << i;
    ASSERT_EQ(line->marks().size(), std::size(expected));
    const QImage shot = line->grab().toImage();
    for (const TimeLine::Mark& m : line->marks()) {
        const int x = line->xOf((m.fromMs + m.toMs) / 2);
        EXPECT_EQ(m.channel, "ch01");
        EXPECT_EQ(shot.pixelColor(x, line->laneTop(0) + 4), QColor(0, 230, 255)) << cat::formatTime(m.fromMs);
        EXPECT_NE(shot.pixelColor(x, line->laneTop(1) + 4), QColor(0, 230, 255)) << cat::formatTime(m.fromMs);
    }

    line->setCursor(at("2024-05-01 10:00:10"));
    QTest::keyClick(window.get(), Qt::Key_N);
    EXPECT_EQ(window->playingChannel(), "ch01");
    EXPECT_EQ(fs::path(window->playingPath().toStdString()).filename(), "ch01_1000.264");
    EXPECT_EQ(line->cursor(), motion->hits()[1].fromMs);
    QTest::keyClick(window.get(), Qt::Key_N);
    EXPECT_EQ(fs::path(window->playingPath().toStdString()).filename(), "ch01_1001.264");
    QTest::keyClick(window.get(), Qt::Key_P);
    EXPECT_EQ(line->cursor(), motion->hits()[1].fromMs);
}

} // namespace

// A region on ch01 and one on ch02 over all that was recorded: the events of both channels in
// time order, each with its channel in its own lane; N goes through them across channels; the
// lanes' strips draw the motion index: where the box crosses, not where the scene stands still.
TEST_F(ReviewRangeTest, motionSearch_overEveryChannelWithARegion_hitsInTheirLanesInTimeOrder)
{
    ReviewMotion* motion = openMotion(ReviewMotion::Scope::Channel);
    TimeLine* line = window->timeLine();
    searchAndWait(motion, "ch01");
    searchAndWait(motion, "ch02");
    EXPECT_TRUE(motion->status().startsWith("Done: 6 hits in 2 channels")) << motion->status().toStdString();

    const std::pair<const char*, const char*> expected[] = {
        {"ch01", "2024-05-01 10:00:04.5"}, {"ch02", "2024-05-01 10:00:04.5"}, {"ch01", "2024-05-01 10:00:13"},
        {"ch02", "2024-05-01 10:00:13"},   {"ch01", "2024-05-01 10:01:04.5"}, {"ch01", "2024-05-01 10:01:13"},
    };
    ASSERT_EQ(motion->hits().size(), std::size(expected));
    QStringList channels;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        channels << motion->hits()[i].channel;
        EXPECT_NEAR(static_cast<double>(motion->hits()[i].fromMs), at(expected[i].second), 700) << "hit " << i;
    }
    EXPECT_EQ(channels.count("ch01"), 4);
    EXPECT_EQ(channels.count("ch02"), 2);
    const QImage shot = line->grab().toImage();
    for (const TimeLine::Mark& m : line->marks()) {
        const int lane = m.channel == "ch01" ? 0 : 1;
        EXPECT_EQ(shot.pixelColor(line->xOf((m.fromMs + m.toMs) / 2), line->laneTop(lane) + 4), QColor(0, 230, 255))
            << m.channel.toStdString() << " " << cat::formatTime(m.fromMs);
    }
    const int strip = line->laneTop(0) + TimeLine::kLaneHeight - 4;  // the lane's bottom row
    EXPECT_EQ(shot.pixelColor(line->xOf(at("2024-05-01 10:00:06.5")), strip), QColor(150, 205, 255)) << "the box crosses";
    EXPECT_NE(shot.pixelColor(line->xOf(at("2024-05-01 10:00:02.5")), strip), QColor(150, 205, 255)) << "still";

    line->setCursor(at("2024-05-01 10:00:10"));
    QTest::keyClick(window.get(), Qt::Key_N);
    const QString first = window->playingChannel();
    EXPECT_EQ(line->cursor(), motion->hits()[2].fromMs);
    QTest::keyClick(window.get(), Qt::Key_N);
    EXPECT_NE(window->playingChannel(), first) << "the other channel's hit at the same moment";
    QTest::keyClick(window.get(), Qt::Key_N);
    EXPECT_EQ(window->playingChannel(), "ch01");
    EXPECT_EQ(fs::path(window->playingPath().toStdString()).filename(), "ch01_1001.264");
}

// "Moved only" (M): with regions drawn it plays their hits, joined, and shows them under the
// axis; without, what moved in the views shown (the box crossing ch01 and ch02 at 4.5-9 s and
// 13-17 s, not the still picture between); M again plays everything.
TEST_F(ReviewRangeTest, movedOnly_playsTheRegionsHits_orWhatMovedInTheViews_andMAgainPlaysAll)
{
    ReviewMotion* motion = openMotion(ReviewMotion::Scope::Channel);
    searchAndWait(motion, "ch01");
    ASSERT_EQ(motion->hits().size(), 4u);
    QTest::keyClick(window.get(), Qt::Key_M);
    EXPECT_TRUE(window->transport()->skipStillShown());
    ASSERT_NE(window->grid()->skipStill(), nullptr);
    std::vector<SkipStill::Stretch> hits;
    for (const ReviewMotion::Hit& h : motion->hits())
        hits.push_back({h.fromMs, h.toMs});
    SkipStill expected;
    expected.setStretches(hits);
    EXPECT_EQ(window->grid()->skipStill()->stretches(), expected.stretches());
    EXPECT_EQ(window->timeLine()->played().size(), expected.stretches().size());

    // Without regions the views' motion is worked out off the UI thread: the grid goes on
    // with what it had until the answer comes. Changed twice meanwhile, only the answer to the
    // last question lands (the sensitivity at its highest would leave nothing to play).
    // (The index built to its end first: a build that ends asks again, rightly.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion->running(); }, 60000));
    int ready = 0;
    window->onSkipStillReady = [&] { ++ready; };
    motion->clearRegions();
    const double sensitivity = motion->sensitivity()->value();
    motion->sensitivity()->setValue(motion->sensitivity()->maximum());
    motion->sensitivity()->setValue(sensitivity);
    EXPECT_EQ(ready, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready > 0; }, 30000));
    QTest::qWait(50);  // nothing stale lands after it
    EXPECT_EQ(ready, 1);
    const SkipStill* skip = window->grid()->skipStill();
    ASSERT_NE(skip, nullptr);
    auto played = [&](const char* moment) { return skip->at(at(moment)).kind == SkipStill::Step::Play; };
    EXPECT_TRUE(played("2024-05-01 10:00:06.5"));
    EXPECT_TRUE(played("2024-05-01 10:00:15"));
    EXPECT_FALSE(played("2024-05-01 10:00:02"));

    QTest::keyClick(window.get(), Qt::Key_M);
    EXPECT_EQ(window->grid()->skipStill(), nullptr);
    EXPECT_TRUE(window->timeLine()->played().empty());

    // Played backwards from hours after the footage, what moved is looked for behind the play
    // head, the way it goes.
    window->grid()->pause();
    window->goTo(at("2024-05-01 13:00:00"));
    window->grid()->playBackward();
    ready = 0;
    QTest::keyClick(window.get(), Qt::Key_M);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready > 0; }, 30000));
    ASSERT_NE(window->grid()->skipStill(), nullptr);
    EXPECT_TRUE(window->grid()->skipStill()->at(at("2024-05-01 10:00:06.5")).kind == SkipStill::Step::Play);
    QTest::keyClick(window.get(), Qt::Key_M);

    // Closed while it plays skipping: the grid, the last to go, no longer asks the skipping.
    QTest::keyClick(window.get(), Qt::Key_M);
    window->grid()->play();
    window.reset();
}
