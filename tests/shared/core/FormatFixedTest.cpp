// Fixed-decimal printing with halves away from zero.
#include "shared/core/vrlib.h"

#include <gtest/gtest.h>

TEST(FormatFixed, HalvesGoAwayFromZero)
{
    const struct {
        double value;
        int decimals;
        const char* want;
    } rows[] = {
        {2.5, 0, "3"},          {3.5, 0, "4"},          {-2.5, 0, "-3"},        {0.5, 0, "1"},
        {0.4999, 0, "0"},       {1.0, 0, "1"},          {0.0, 0, "0"},          {-0.2, 0, "0"},
        {1.005, 2, "1.01"},     {-0.125, 2, "-0.13"},   {9.995, 2, "10.00"},    {999.5, 0, "1000"},
        {0.001, 8, "0.00100000"}, {1.0 / 1001, 8, "0.00099900"}, {1.0 / 9001, 8, "0.00011110"},
        {1.0, 8, "1.00000000"}, {1e-12, 8, "0.00000000"}, {-1e-12, 3, "0.000"},
        {123456789.0, 2, "123456789.00"}, {1e20, 0, "100000000000000000000"}, {0.00000005, 7, "0.0000001"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FormatFixed(r.value, r.decimals), QString::fromLatin1(r.want)) << r.value << " at " << r.decimals;
}
