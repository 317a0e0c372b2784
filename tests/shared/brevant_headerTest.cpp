/*
 * Pins the start values, layer names and mode names held by the global settings object and its
 * mode list. The settings tests share one fixture, which puts a default-built value back after
 * each of them, so a test may write to the global without upsetting the next. The mode test reads
 * a constant list and touches no settings, so it needs no fixture.
 */
#include "shared/brevant_header.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

class BrevantSettingTest : public ::testing::Test {
protected:
    // GoogleTest calls this even when an assertion has ended the test body early, so changed
    // settings do not leak into later tests. The reset comes after a test, not before it.
    void TearDown() override { brevant_setting = Tbrevant_setting{}; }
};

TEST_F(BrevantSettingTest, StartValues)
{
    const Tbrevant_setting& s = brevant_setting;
    EXPECT_EQ(s.CURRENT_mode, QStringLiteral("SINGLE_SELECT"));
    EXPECT_EQ(s.CURR_GISMODE, TGIS_ViewerMode::Select);
    EXPECT_EQ(s.CURR_GISMODE3D, TGIS_Viewer3DMode::CameraPosition);
    EXPECT_EQ(s.LANGUAGE, QStringLiteral("JAPANESE"));
    EXPECT_EQ(s.APP_HINTTIME, 2000);
    // The viewers must own the mouse wheel on Linux.
    EXPECT_GE(s.PC_OSVERSION, 10.0);
    EXPECT_FALSE(s.SNAP_USETRACING);
    EXPECT_EQ(s.DURING_ORB_STARTING, 0);
    EXPECT_EQ(s.ORBSTARTCOUNT, 0);
    EXPECT_TRUE(s.AUTH_USERNAME.isEmpty());
    EXPECT_TRUE(s.AUTH_USERDB.isEmpty());
    EXPECT_TRUE(s.CURR_PROJECTNAME.isEmpty());
    EXPECT_TRUE(s.CURR_PROJECTFILEPATH.isEmpty());
    EXPECT_TRUE(s.CURRENT_ELEMENT_LAYERNAME.isEmpty());
    EXPECT_EQ(s.CURRENT_ELEMENT_UID, 0);
    EXPECT_TRUE(s.GMSYNC_APIKEY.isEmpty());
    EXPECT_TRUE(s.GOOGLEGEOCODING_APIKEY.isEmpty());
    EXPECT_TRUE(s.OperationGISPoints.isEmpty());
    EXPECT_EQ(s.OperationNumVerts, 0);
    EXPECT_EQ(s.current_mousept, QPoint(0, 0));
    EXPECT_EQ(s.LineExtent, TGIS_Extent());
    EXPECT_EQ(s.SNAP_TRACEPOINT, TGIS_Point());
    for (const TGIS_Point3D& p : s.CHANGE_LINE_ELEMENT_WITH2POINTS_POINTS)
        EXPECT_EQ(p, TGIS_Point3D());
    // The values are copied into a plain array, so a new click counter is checked here only once
    // it is added to this list.
    const int counters[] = {s.MULTI_SELECT_CLICK, s.PRINT_SELECT_CLICK, s.AUTO_SELECT_CLICK,
                            s.SET_TORELANCE_CLICK, s.MEASURE_DISTANCE_CLICK, s.SPLIT_SHAPE_CLICK,
                            s.CREATE_NEWELEMENT_LINE_CLICK, s.CREATE_NEWELEMENT_POLYGON_CLICK,
                            s.CREATE_NEWELEMENT_2PTPOINT_CLICK, s.CREATE_NEWELEMENT_2PTTEXT_CLICK,
                            s.MOVA_CLICK, s.CHANGE_LINE_ELEMENT_WITH2POINTS_CLICK,
                            s.PARALLEL_ROTATESYMBOL_CLICK, s.ADD_TRANSFORM_GCP_CLICK};
    for (int c : counters)
        EXPECT_EQ(c, 0);
}

TEST_F(BrevantSettingTest, SystemLayerNamesAreNineDistinctNames)
{
    const Tbrevant_setting& s = brevant_setting;
    const QStringList names{s.SYSTEM_GENERAL_BUFFERS,      s.SYSTEM_GENERAL_POINTS,
                            s.SYSTEM_GENERAL_MOVEROTATE,   s.SYSTEM_GENERAL_RESULTSERARCH,
                            s.SYSTEM_GENERAL_RESULTSERARCH_HILITEALL, s.SYSTEM_GENERAL_JUNC,
                            s.SYSTEM_GENERAL_KEBA,         s.SYSTEM_GENERAL_AUTOSELECT,
                            s.SYSTEM_GENERAL_AUTOSELECTHILITE};
    QSet<QString> folded;
    for (const QString& n : names) {
        EXPECT_FALSE(n.isEmpty());
        // Layer lookups ignore case, so the names must differ without it too.
        folded.insert(n.toLower());
    }
    // The set drops repeats, so nine entries from nine names show that no two are equal after
    // lower-casing.
    EXPECT_EQ(folded.size(), 9);
    // The second name begins with the whole of the first, so the two stay apart only when full
    // names are compared.
    EXPECT_EQ(s.SYSTEM_GENERAL_RESULTSERARCH, QStringLiteral("_Select_Resultsearch"));
    EXPECT_EQ(s.SYSTEM_GENERAL_RESULTSERARCH_HILITEALL, QStringLiteral("_Select_Resultsearch_hiliteall"));
    EXPECT_EQ(s.SYSTEM_GENERAL_KEBA, QStringLiteral("_System_general_keba"));
    EXPECT_EQ(s.SYSTEM_GENERAL_AUTOSELECTHILITE, QStringLiteral("_SelectAuto_BuffersHilite"));
}

TEST_F(BrevantSettingTest, ResetRestoresStartState)
{
    brevant_setting.CURRENT_mode = brevant_mode::MOVE_ELEMENT;
    brevant_setting.OperationGISPoints.append(TGIS_Point3D(1, 2, 3));
    brevant_setting.OperationNumVerts = 1;
    brevant_setting.SYSTEM_GENERAL_JUNC.clear();
    // This is the same assignment that the fixture uses for its clean-up, so the test also proves
    // that clean-up. The cleared layer name matters most: it must come back as text, which zeroing
    // the fields would not do.
    brevant_setting = Tbrevant_setting{};
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::SINGLE_SELECT);
    EXPECT_TRUE(brevant_setting.OperationGISPoints.isEmpty());
    EXPECT_EQ(brevant_setting.OperationNumVerts, 0);
    EXPECT_EQ(brevant_setting.SYSTEM_GENERAL_JUNC, QStringLiteral("_System_general_junc"));
}

TEST(BrevantModeTest, ModeNamesAreDistinctAndIncludeTheLateAdditions)
{
    QSet<QString> seen;
    for (QLatin1StringView m : brevant_mode::AllModes) {
        EXPECT_FALSE(m.isEmpty());
        seen.insert(QString(m));
    }
    // Equal sizes mean that the set dropped nothing, so the list holds no mode twice.
    EXPECT_EQ(seen.size(), int(brevant_mode::AllModes.size()));
    for (const char* m : {"MODIFY_ELEMENT", "CREATE_NEWELEMENT_POINT", "CREATE_NEWELEMENT_2PTPOINT",
                          "Kivo_CREATE_NEWKYOTAI_REPEAT", "PARALLEL_ROTATESYMBOL", "CHERRYPICK_SELECT",
                          "SPLIT_SHAPE_WITH_POLYGON", "Kivo_CREATE_NEWKYOTAI_SUNPO", "START_MOVA"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(m))) << m;
}

} // namespace
