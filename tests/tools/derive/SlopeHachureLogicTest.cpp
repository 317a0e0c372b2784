// Hachures: point arrays in, strokes out, with no viewer and no widget header.
#include "tools/derive/SlopeHachureLogic.h"

#include <gtest/gtest.h>

namespace {

std::vector<TGIS_Point3D> line(std::initializer_list<TGIS_Point3D> pts)
{
    return pts;
}

TEST(Hachures, StrokesAlternateHalfAndFullTowardsTheBottomLine)
{
    int n = 0;
    const auto strokes =
        GenerateHachureLines(line({{0, 0, 0}, {20, 0, 0}}), line({{-5, 5, 7}, {30, 5, 9}}), 10, &n);
    ASSERT_GE(n, 4);
    EXPECT_EQ(strokes.size(), size_t(n) + 1); // the final attempt is not counted
    for (size_t i = 0; i < size_t(n); ++i) { // the final attempt uses the last probe: slanted
        const THachure& h = strokes[i];
        EXPECT_DOUBLE_EQ(h.From.Y, 0) << i;
        EXPECT_NEAR(h.To.X, h.From.X, 1e-9) << i; // straight to the left of east: north
        EXPECT_NEAR(h.To.Y, i % 2 == 0 ? 2.5 : 5.0, 1e-9) << i;
    }
    EXPECT_DOUBLE_EQ(strokes[1].To.Z, 9); // Z of the crossed segment's later vertex
    // First stroke from the start, the next from the position one step on.
    EXPECT_DOUBLE_EQ(strokes[0].From.X, 0);
    EXPECT_DOUBLE_EQ(strokes[1].From.X, 1);
    EXPECT_DOUBLE_EQ(strokes[2].From.X, 3.5);
}

TEST(Hachures, BottomLineOnTheRightReversesAndOutOfReachDrawsNothing)
{
    const auto top = line({{0, 0, 0}, {20, 0, 0}});
    int n = -1;
    EXPECT_TRUE(GenerateHachureLines(top, line({{-5, -5, 0}, {30, -5, 0}}), 10, &n).empty());
    EXPECT_EQ(n, 0);
    const auto strokes = CreateHachureLines(top, line({{-5, -5, 0}, {30, -5, 0}}), 10);
    ASSERT_GE(strokes.size(), 4u);
    for (const THachure& h : strokes)
        EXPECT_LT(h.To.Y, 0);
    EXPECT_DOUBLE_EQ(strokes[0].From.X, 20); // walked from the other end

    EXPECT_TRUE(CreateHachureLines(top, line({{-5, 50, 0}, {30, 50, 0}}), 10).empty());
}

TEST(Hachures, TopLineShorterThanOneStepGetsOnlyTheFinalAttempt)
{
    int n = -1;
    const auto strokes = GenerateHachureLines(line({{0, 0, 0}, {0.5, 0, 0}}), line({{-5, 3, 0}, {5, 3, 0}}), 10, &n);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_DOUBLE_EQ(strokes[0].From.X, 0.5);
    EXPECT_NEAR(strokes[0].To.Y, 1.5, 1e-9);
}

} // namespace
