// LandXML files: points (northing first in the file), TIN surfaces with hidden
// faces left out, alignments with their arcs, parcels; and the files that must
// be refused with a reason: not XML, another root, bad coordinates, faces
// naming missing points.
#include "data/formats/LandXmlFormat.h"
#include "data/formats/LandXmlReader.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace landxml;

namespace {

// The numbers are small enough to work out by hand. P1 is written as 2000 then 1000, so it must
// come out as x 1000, y 2000. R1 has a pntRef but no coordinates, the third face is marked i="1",
// and the end of the line, 0 10, is also the start of the curve. The parsing test and the layer
// test both read this text, so a changed value shifts the expectations of both.
const char* const kSurvey = R"(<?xml version="1.0" encoding="UTF-8"?>
<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2" version="1.2">
 <Units><Metric linearUnit="meter" areaUnit="squareMeter" volumeUnit="cubicMeter"/></Units>
 <CgPoints>
  <CgPoint name="P1" code="杭" desc="境界">2000.0 1000.0 12.5</CgPoint>
  <CgPoint name="P2">2010.0 1020.0</CgPoint>
  <CgPoint name="R1" pntRef="P1"/>
 </CgPoints>
 <Surfaces>
  <Surface name="地盤">
   <Definition surfType="TIN">
    <Pnts><P id="1">0 0 1</P><P id="2">0 10 2</P><P id="3">10 10 3</P><P id="4">10 0 4</P></Pnts>
    <Faces><F>1 2 3</F><F>1 3 4</F><F i="1">2 3 4</F></Faces>
   </Definition>
  </Surface>
 </Surfaces>
 <Alignments>
  <Alignment name="本線" length="25.7">
   <CoordGeom>
    <Line><Start>0 0</Start><End>0 10</End></Line>
    <Curve rot="ccw" radius="10"><Start>0 10</Start><Center>10 10</Center><End>10 20</End></Curve>
   </CoordGeom>
  </Alignment>
 </Alignments>
 <Parcels>
  <Parcel name="一番" area="100">
   <CoordGeom>
    <Line><Start>0 0</Start><End>0 10</End></Line>
    <Line><Start>0 10</Start><End>10 10</End></Line>
    <Line><Start>10 10</Start><End>10 0</End></Line>
    <Line><Start>10 0</Start><End>0 0</End></Line>
   </CoordGeom>
  </Parcel>
 </Parcels>
</LandXML>
)";

} // namespace

TEST(LandXmlParse, PointsSurfacesAlignmentsAndParcels)
{
    const ParseResult r = parseLandXml(kSurvey);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // A wrong count ends the test here, because the lines below index into the list.
    ASSERT_EQ(r.model.points.size(), 2) << "a reference to another point has no place of its own";
    EXPECT_EQ(r.model.points[0].name, QStringLiteral("P1"));
    EXPECT_EQ(r.model.points[0].code, QStringLiteral("杭"));
    EXPECT_DOUBLE_EQ(r.model.points[0].at.x, 1000.0); // easting
    EXPECT_DOUBLE_EQ(r.model.points[0].at.y, 2000.0); // northing
    EXPECT_DOUBLE_EQ(r.model.points[0].at.z, 12.5);
    ASSERT_EQ(r.model.surfaces.size(), 1);
    EXPECT_EQ(r.model.surfaces[0].faces.size(), 2) << "the hidden face is not part of the surface";
    // Faces hold their corner points, not the ids. The second face is 1 3 4, and its last corner
    // is the P with id 4, written 10 0 4, which gives z 4.
    EXPECT_DOUBLE_EQ(r.model.surfaces[0].faces[1][2].z, 4.0);
    ASSERT_EQ(r.model.alignments.size(), 1);
    const QList<Point3>& a = r.model.alignments[0].points;
    ASSERT_GT(a.size(), 4) << "the arc is drawn in steps";
    EXPECT_DOUBLE_EQ(a.last().x, 20.0);
    EXPECT_DOUBLE_EQ(a.last().y, 10.0);
    // As x, y the arc runs from (10, 0) to (20, 10) around the centre (10, 10). Index 0 is the
    // start of the straight line, (0, 0), about 14.1 from the centre, so the loop has to begin
    // beyond it. The last point is left out because it is compared exactly above.
    for (qsizetype i = 2; i + 1 < a.size(); ++i)
        EXPECT_NEAR(std::hypot(a[i].x - 10.0, a[i].y - 10.0), 10.0, 1e-9) << "points of the arc lie on its circle";
    ASSERT_EQ(r.model.parcels.size(), 1);
    // Four lines give five points: each shared corner counts once, and the first corner comes back
    // at the end to close the ring.
    EXPECT_EQ(r.model.parcels[0].points.size(), 5);
    EXPECT_DOUBLE_EQ(r.model.parcels[0].area, 100.0);
}

TEST(LandXmlParse, RefusedFilesSayWhy)
{
    // Some of these are well-formed XML with a subtler fault: four numbers in one point, a face
    // with two corners, and nan, which many number parsers accept as a double and which therefore
    // has to be refused separately.
    const char* const bad[] = {
        "",
        "<LandXML><CgPoints><CgPoint>1 2",
        "<gml:FeatureCollection xmlns:gml=\"x\"/>",
        "<LandXML><CgPoints><CgPoint name=\"a\">north east</CgPoint></CgPoints></LandXML>",
        "<LandXML><CgPoints><CgPoint name=\"a\">1 2 3 4</CgPoint></CgPoints></LandXML>",
        "<LandXML><Surfaces><Surface name=\"s\"><Definition><Pnts><P id=\"1\">0 0 0</P></Pnts>"
        "<Faces><F>1 2 3</F></Faces></Definition></Surface></Surfaces></LandXML>",
        "<LandXML><Surfaces><Surface name=\"s\"><Definition><Pnts><P id=\"1\">0 0 0</P></Pnts>"
        "<Faces><F>1 1</F></Faces></Definition></Surface></Surfaces></LandXML>",
        "<LandXML><Parcels><Parcel><CoordGeom><Line><Start>0 nan</Start><End>1 1</End></Line></CoordGeom></Parcel></Parcels></LandXML>",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        const ParseResult r = parseLandXml(text);
        EXPECT_FALSE(r.error.isEmpty());
        // Failure must not leave points in the model beside the error.
        EXPECT_TRUE(r.model.points.isEmpty());
    }
}

TEST(LandXmlLayers, OneLayerPerKindWithItsFields)
{
    const ParseResult r = parseLandXml(kSurvey);
    // The second argument becomes the prefix of the four layer names checked below.
    const auto layers = buildLandXmlLayers(r.model, QStringLiteral("site"), QStringLiteral("/tmp/site.xml"));
    ASSERT_EQ(layers.size(), 4u);
    QStringList names;
    for (const auto& l : layers) {
        names << l->Name();
        EXPECT_EQ(l->ClassName(), QStringLiteral("TGIS_LayerLandXML"));
        EXPECT_TRUE(l->IsReadOnly());
    }
    EXPECT_EQ(names, (QStringList{"site_CgPoints", "site_Surfaces", "site_Alignments", "site_Parcels"}));
    EXPECT_EQ(layers[0]->ShapeCount(), 2);
    EXPECT_EQ(layers[0]->ShapeAt(0)->GetFieldAsText(QStringLiteral("desc")), QStringLiteral("境界"));
    EXPECT_EQ(layers[1]->ShapeAt(0)->ShapeType(), TGIS_ShapeType::MultiPatch);
    // Each visible face becomes one part of a single shape, so the three faces in the file leave
    // two parts.
    EXPECT_EQ(layers[1]->ShapeAt(0)->GetNumParts(), 2);
    EXPECT_EQ(layers[2]->ShapeAt(0)->ShapeType(), TGIS_ShapeType::Arc);
    EXPECT_EQ(layers[3]->ShapeAt(0)->ShapeType(), TGIS_ShapeType::Polygon);
    EXPECT_DOUBLE_EQ(layers[3]->ShapeAt(0)->GetField(QStringLiteral("area")).toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(layers[1]->Extent().XMax, 10.0);
}
