// What skipping still footage plays: its stretches of time, and, over the archive of four
// channels with movements at known times (MotionArchive.h), the stretches the motion index
// gives at the person-sized sensitivity.
#include "CatalogueTime.h"
#include "MotionArchive.h"
#include "ScratchSuite.h"
#include "review/SkipStill.h"

#include "catalogue/Catalogue.h"
#include "qnmotion.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace cat = orvane::catalogue;

namespace {

// Joined where they overlap or lie within a second; at a moment, playback plays on inside one,
// jumps to the next from before it or between, and stops after the last.
TEST(SkipStillTest, stretchesJoin_andEachMomentPlaysJumpsOrStops)
{
    SkipStill skip;
    skip.setStretches({{50000, 52000}, {10000, 12000}, {11000, 13000}, {13800, 15000}, {30000, 30000}});
    EXPECT_EQ(skip.stretches(), (std::vector<SkipStill::Stretch>{{10000, 15000}, {50000, 52000}}));
    using K = SkipStill::Step::Kind;
    const struct {
        std::int64_t ms;
        K kind;
        std::int64_t to;
    } cases[] = {{0, K::Jump, 10000},     {10000, K::Play, 0},  {14999, K::Play, 0}, {15000, K::Jump, 50000},
                 {30000, K::Jump, 50000}, {51999, K::Play, 0},  {52000, K::Stop, 0}, {90000, K::Stop, 0}};
    for (const auto& c : cases) {
        const SkipStill::Step step = skip.at(c.ms);
        EXPECT_EQ(step.kind, c.kind) << c.ms;
        if (c.kind == K::Jump) {
            EXPECT_EQ(step.ms, c.to) << c.ms;
        }
    }
    EXPECT_EQ(SkipStill().at(0).kind, K::Stop);

    // Backwards: to the end of the movement before, and a stop before the first.
    const struct {
        std::int64_t ms;
        K kind;
        std::int64_t to;
    } back[] = {{90000, K::Jump, 52000}, {52000, K::Play, 0}, {50001, K::Play, 0}, {50000, K::Jump, 15000},
                {30000, K::Jump, 15000}, {10001, K::Play, 0}, {10000, K::Stop, 0}, {0, K::Stop, 0}};
    for (const auto& c : back) {
        const SkipStill::Step step = skip.at(c.ms, true);
        EXPECT_EQ(step.kind, c.kind) << "back from " << c.ms;
        if (c.kind == K::Jump) {
            EXPECT_EQ(step.ms, c.to) << "back from " << c.ms;
        }
    }
}

class SkipStillArchiveTest : public orvane::testing::ScratchSuite {};

// Every known movement, inside the archive's region or beside it, lies in a stretch played
// whole; the still and noisy rest is not played: well under a fifth of the ten minutes.
TEST_F(SkipStillArchiveTest, everyMovementOfEveryChannelIsPlayed_andLittleElse)
{
    const std::string dir = s_tmp + "/archive";
    ASSERT_TRUE(orvane::testing::makeMotionArchive(dir));
    cat::Catalogue catalogue(s_tmp + "/catalogue.sqlite");
    catalogue.indexer().index(dir);
    catalogue.motion().index(dir);
    const std::int64_t start = at("2024-05-17 10:00:00");

    QStringList channels;
    for (const orvane::testing::ArchiveChannel& c : orvane::testing::motionArchiveChannels())
        channels << QString::fromLatin1(c.name);
    SkipStill skip;
    skip.setStretches(SkipStill::stretchesOf(
        SkipStill::movements(catalogue, channels, start, start + 600000, qn::defaultMotionShare(0, 0, 1, 1, 1, 1))));

    for (const orvane::testing::ArchiveChannel& c : orvane::testing::motionArchiveChannels())
        for (const orvane::testing::Movement& m : c.movements) {
            // The box moves in from the picture's edge and stops: its first and last half
            // second may change too little of a whole picture.
            const std::int64_t from = start + static_cast<std::int64_t>((m.from + 0.5) * 1000);
            const std::int64_t to = start + static_cast<std::int64_t>((m.to - 0.5) * 1000);
            const bool played = std::any_of(skip.stretches().begin(), skip.stretches().end(),
                                            [&](const SkipStill::Stretch& s) { return s.fromMs <= from && to <= s.toMs; });
            EXPECT_TRUE(played) << c.name << " " << m.from << "-" << m.to;
        }
    std::int64_t played = 0;
    for (const SkipStill::Stretch& s : skip.stretches())
        played += s.toMs - s.fromMs;
    EXPECT_LT(played, 600000 / 5);
}

} // namespace
