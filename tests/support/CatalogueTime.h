// The catalogue's time of a "YYYY-MM-DD HH:MM:SS[.mmm]" text, for the tests that set up
// recordings and moments by the recorder's clock.
#pragma once

#include "catalogue/Catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>

inline std::int64_t at(const char* text)
{
    std::int64_t ms = 0;
    EXPECT_TRUE(orvane::catalogue::parseTime(text, ms)) << text;
    return ms;
}
