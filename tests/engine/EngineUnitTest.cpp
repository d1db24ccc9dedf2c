// The engine's value classes without threads: the clock, the speed cycles, Annex-B peeking.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "annexb.h"
#include "clock.h"

namespace {

TEST(Clock, runsAtItsRateOnlyWhileResumed)
{
    qn::Clock c;
    c.set(5.0, 100.0);
    EXPECT_DOUBLE_EQ(c.get(101.0), 5.0);  // starts paused
    c.resume(101.0);
    EXPECT_DOUBLE_EQ(c.get(102.0), 6.0);
    c.setRate(4.0, 102.0);
    EXPECT_DOUBLE_EQ(c.get(102.5), 8.0);
    c.pause(102.5);
    EXPECT_DOUBLE_EQ(c.get(200.0), 8.0);
    c.resume(200.0);
    EXPECT_DOUBLE_EQ(c.get(200.25), 9.0);
}

TEST(Clock, timeOfMediaTime_followsRate_andIsInfiniteWhilePaused)
{
    qn::Clock c;
    c.set(0.0, 10.0);
    EXPECT_TRUE(std::isinf(c.timeOf(1.0, 10.0)));
    c.resume(10.0);
    c.setRate(0.25, 10.0);
    EXPECT_DOUBLE_EQ(c.timeOf(1.0, 10.0), 14.0);
    c.setRate(16.0, 10.0);
    EXPECT_DOUBLE_EQ(c.timeOf(2.0, 10.0), 10.125);
}

TEST(Clock, syncTo_ignoresJitter_butFollowsDrift)
{
    qn::Clock c;
    c.set(0.0, 0.0);
    c.resume(0.0);
    EXPECT_FALSE(c.syncTo(1.02, 1.0, 0.04));
    EXPECT_DOUBLE_EQ(c.get(1.0), 1.0);
    EXPECT_TRUE(c.syncTo(1.2, 1.0, 0.04));
    EXPECT_DOUBLE_EQ(c.get(2.0), 2.2);
}

struct SpeedCase {
    const char* presses;  // s = slow, f = fast
    int step;
    double rate;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << "presses \"" << c.presses << "\""; }

class SpeedStepsTest : public testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedStepsTest, cyclesLikeTheButtons)
{
    qn::SpeedSteps s;
    for (const char* p = GetParam().presses; *p; ++p)
        *p == 's' ? s.slow() : s.fast();
    EXPECT_EQ(s.step(), GetParam().step);
    EXPECT_DOUBLE_EQ(s.rate(), GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Cycles, SpeedStepsTest,
                         testing::Values(SpeedCase{"", 0, 1.0}, SpeedCase{"f", 1, 2.0}, SpeedCase{"ffff", 4, 16.0},
                                         SpeedCase{"fffff", 1, 2.0}, SpeedCase{"s", -1, 0.5},
                                         SpeedCase{"ssss", -4, 1.0 / 16}, SpeedCase{"sssss", -1, 0.5},
                                         SpeedCase{"ssf", 1, 2.0}, SpeedCase{"fffs", -1, 0.5}));

TEST(AnnexB, findStartCode_findsThreeAndFourByteCodes)
{
    std::vector<std::uint8_t> d = {0xff, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68, 0, 0};
    EXPECT_EQ(qn::annexb::findStartCode(d.data(), d.size(), 0), 1u);
    EXPECT_EQ(qn::annexb::findStartCode(d.data(), d.size(), 4), 6u);
    EXPECT_EQ(qn::annexb::findStartCode(d.data(), d.size(), 7), d.size());
}

TEST(AnnexB, inspect_tellsVendorHeadersPictureStartsAndIntraSlices)
{
    const std::uint8_t vendor[] = {0xfc, 0x02};
    EXPECT_FALSE(qn::annexb::inspect(vendor, sizeof vendor).valid);
    const std::uint8_t idr[] = {0x65, 0x88};  // first_mb 0, slice_type 7 (I)
    auto f = qn::annexb::inspect(idr, sizeof idr);
    EXPECT_TRUE(f.valid && f.firstSlice && f.intraSlice);
    EXPECT_EQ(f.type, 5);
    const std::uint8_t pSlice[] = {0x41, 0x9a};  // first_mb 0, slice_type 5 (P)
    f = qn::annexb::inspect(pSlice, sizeof pSlice);
    EXPECT_TRUE(f.firstSlice);
    EXPECT_FALSE(f.intraSlice);
    const std::uint8_t second[] = {0x41, 0x40};  // first_mb 1
    EXPECT_FALSE(qn::annexb::inspect(second, sizeof second).firstSlice);
}

TEST(AnnexB, vendorSoundUnits_areRecognisedWithTheirLength)
{
    const std::uint8_t sound[] = {0xfa, 0x0e, 0x02, 0xa0, 0x00, 0xd5, 0x55};
    EXPECT_EQ(qn::annexb::vendorSoundLength(sound, sizeof sound), 160u);
    const std::uint8_t frameHeader[] = {0xfd, 0x7d, 0x00, 0x00, 0x00};
    EXPECT_EQ(qn::annexb::vendorSoundLength(frameHeader, sizeof frameHeader), 0u);
    const std::uint8_t withSound[] = {0, 0, 1, 0xfc, 2, 0, 0, 1, 0xfa, 0x0e, 2, 0xa0, 0, 0xd5};
    EXPECT_TRUE(qn::annexb::hasVendorSound(withSound, sizeof withSound));
    EXPECT_FALSE(qn::annexb::hasVendorSound(withSound, 8));
}

TEST(AnnexB, findSps_skipsVendorHeadersAndImplausibleUnits)
{
    std::vector<std::uint8_t> d = {0, 0, 1, 0xfc, 0x67, 0x42, 0, 0, 1, 0x67, 0x07, 0, 0x1e, 0,
                                   0, 0, 1, 0x67, 0x4d, 0x00, 0x1f, 0x8d};
    EXPECT_EQ(qn::annexb::findSps(d.data(), d.size()), 13u);  // the 4-byte code of the Main SPS
    const std::uint8_t none[] = {0, 0, 1, 0x65, 0x88, 0x84, 0, 0};
    EXPECT_EQ(qn::annexb::findSps(none, sizeof none), sizeof none);
}

} // namespace
