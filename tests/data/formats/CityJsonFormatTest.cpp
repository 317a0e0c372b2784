// CityJSON models: vertices through the transform, the most detailed geometry
// of each object, faces of every surface and solid type, attributes, the
// reference system, and the files that must be refused (with a reason, never a
// crash): not JSON, not CityJSON, vertex numbers outside the list, bad nesting.
#include "data/formats/CityJsonFormat.h"
#include "data/formats/CityJsonReader.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

using namespace cityjson;

namespace {

// A 10 x 10 x 5 box (one shell of six faces) at integer vertices scaled by 0.5,
// one version of it in LoD1 and a flat footprint in LoD0, plus a road surface.
const char* const kModel = R"({
 "type": "CityJSON", "version": "1.1",
 "metadata": {"referenceSystem": "https://www.opengis.net/def/crs/EPSG/0/6677"},
 "transform": {"scale": [0.5, 0.5, 0.5], "translate": [1000, 2000, 0]},
 "vertices": [[0,0,0],[20,0,0],[20,20,0],[0,20,0],[0,0,10],[20,0,10],[20,20,10],[0,20,10],[40,0,0],[60,0,0],[60,4,0]],
 "CityObjects": {
  "bldg-1": {"type": "Building", "attributes": {"name": "本館", "measuredHeight": 5.0, "roofType": "flat"},
   "geometry": [
    {"type": "MultiSurface", "lod": "0", "boundaries": [[[0,1,2,3]]]},
    {"type": "Solid", "lod": "1", "boundaries": [[[[0,3,2,1]],[[4,5,6,7]],[[0,1,5,4]],[[1,2,6,5]],[[2,3,7,6]],[[3,0,4,7]]]]}
   ]},
  "road-1": {"type": "Road", "attributes": {"name": "市道"},
   "geometry": [{"type": "CompositeSurface", "lod": 1, "boundaries": [[[8,9,10]]]}]},
  "group-1": {"type": "CityObjectGroup"}
 }
})";

// Walks the list in order and returns a pointer into the model itself, so the result lives no
// longer than the model and its object list. An id that is not there gives nullptr.
const CityObject* objectById(const CityModel& m, const QString& id)
{
    for (const CityObject& o : m.objects)
        if (o.id == id)
            return &o;
    return nullptr;
}

} // namespace

// One read of kModel is checked from the outside in: version and system first, then the building
// down to a single vertex, then the road and the group.
TEST(CityJsonParse, ObjectsFacesAttributesAndSystem)
{
    const ParseResult r = parseCityJson(kModel);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.model.version, QStringLiteral("1.1"));
    // The code is the last number of the reference address; the 0 before it must not be taken for
    // it.
    EXPECT_EQ(r.model.epsg, 6677);
    // The group counts here although it has no geometry. The layer test below gets only two shapes
    // from the same model.
    ASSERT_EQ(r.model.objects.size(), 3);
    const CityObject* b = objectById(r.model, QStringLiteral("bldg-1"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, QStringLiteral("Building"));
    EXPECT_EQ(b->geometryType, QStringLiteral("Solid")) << "the most detailed level is read";
    // The LoD1 solid has six faces, while the LoD0 footprint would have given one and a mix of
    // both levels seven.
    ASSERT_EQ(b->faces.size(), 6);
    // Faces are indexed as face, ring, vertex. One ring means an outline without holes.
    ASSERT_EQ(b->faces[1].size(), 1);
    ASSERT_EQ(b->faces[1][0].size(), 4);
    // Face 1 is the ring 4,5,6,7, so its second vertex is number 5, stored as 20,0,10. Through the
    // transform y is 0 * 0.5 + 2000 and z is 10 * 0.5 + 0.
    EXPECT_DOUBLE_EQ(b->faces[1][0][1].x, 1010.0); // 20 * 0.5 + 1000
    EXPECT_DOUBLE_EQ(b->faces[1][0][1].y, 2000.0);
    EXPECT_DOUBLE_EQ(b->faces[1][0][1].z, 5.0);
    EXPECT_EQ(b->attributes.value(QStringLiteral("name")).toString(), QStringLiteral("本館"));
    const CityObject* road = objectById(r.model, QStringLiteral("road-1"));
    // The road gives its lod as the number 1 where the building writes text, and its face has to
    // be read all the same.
    ASSERT_TRUE(road);
    EXPECT_EQ(road->faces.size(), 1);
    EXPECT_TRUE(objectById(r.model, QStringLiteral("group-1"))->faces.isEmpty());
    // The names are gathered over all objects, each once even though both objects have "name", and
    // come in alphabetical order, not in the order of the file.
    EXPECT_EQ(r.model.attributeNames, (QStringList{"measuredHeight", "name", "roofType"}));
}

// Without a transform the vertices are taken as they stand, fractions included. The system comes
// as a URN with an empty version between its colons.
TEST(CityJsonParse, PlainVerticesAndNestedSolids)
{
    const ParseResult r = parseCityJson(R"({"type":"CityJSON","version":"1.0",
      "metadata":{"referenceSystem":"urn:ogc:def:crs:EPSG::7415"},
      "vertices":[[0.5,0.5,1],[1,0,1],[1,1,1]],
      "CityObjects":{"a":{"type":"Building","geometry":[{"type":"MultiSolid","lod":2,"boundaries":[[[[[0,1,2]]]],[[[[2,1,0]]]]]}]}}})");
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.model.epsg, 7415);
    ASSERT_EQ(r.model.objects.size(), 1);
    // A MultiSolid is nested one level deeper than a Solid. Its two solids, of one shell and one
    // face each, end up as two faces in one flat list.
    ASSERT_EQ(r.model.objects[0].faces.size(), 2);
    EXPECT_DOUBLE_EQ(r.model.objects[0].faces[0][0][0].x, 0.5);
}

TEST(CityJsonParse, RefusedFilesSayWhy)
{
    // In order: nothing at all, JSON cut short, another format, vertex 7 of a list of one, a
    // negative vertex number, a solid nested too shallowly, a vertex of two numbers, and a scale
    // of one number.
    const char* const bad[] = {
        "",
        "{\"type\":\"CityJSON\"",
        R"({"type":"FeatureCollection","features":[]})",
        R"({"type":"CityJSON","vertices":[[0,0,0]],"CityObjects":{"a":{"type":"Building","geometry":[{"type":"MultiSurface","lod":1,"boundaries":[[[0,0,7]]]}]}}})",
        R"({"type":"CityJSON","vertices":[[0,0,0]],"CityObjects":{"a":{"type":"Building","geometry":[{"type":"MultiSurface","lod":1,"boundaries":[[[0,0,-1]]]}]}}})",
        R"({"type":"CityJSON","vertices":[[0,0,0]],"CityObjects":{"a":{"type":"Building","geometry":[{"type":"Solid","lod":1,"boundaries":[[0,0,0]]}]}}})",
        R"({"type":"CityJSON","vertices":[[0,0]],"CityObjects":{}})",
        R"({"type":"CityJSON","transform":{"scale":[1]},"vertices":[],"CityObjects":{}})",
    };
    for (const char* text : bad) {
        // All texts run through the same two checks, so the trace tells which of them failed.
        SCOPED_TRACE(text);
        const ParseResult r = parseCityJson(text);
        EXPECT_FALSE(r.error.isEmpty());
        // A refusal leaves no half-read objects behind, not even when the fault sits inside an
        // object's geometry.
        EXPECT_TRUE(r.model.objects.isEmpty());
    }
}

TEST(CityJsonLayer, OneMultipatchPerPlacedObjectWithItsFields)
{
    const ParseResult r = parseCityJson(kModel);
    // The layer is built from the parsed model; nothing is written to this path beforehand.
    const auto layer = buildCityJsonLayer(r.model, QStringLiteral("city"), QStringLiteral("/tmp/city.cityjson"));
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerJSON"));
    EXPECT_TRUE(layer->IsReadOnly());
    ASSERT_EQ(layer->ShapeCount(), 2) << "the group has no geometry of its own";
    // The building comes first. The group takes no index, which is why the road is found at 1 and
    // not at 2.
    const TGIS_Shape* b = layer->ShapeAt(0);
    EXPECT_EQ(b->ShapeType(), TGIS_ShapeType::MultiPatch);
    // Each of the six faces becomes a part of its own.
    EXPECT_EQ(b->GetNumParts(), 6);
    EXPECT_EQ(b->GetFieldAsText(QStringLiteral("name")), QStringLiteral("本館"));
    EXPECT_DOUBLE_EQ(b->GetField(QStringLiteral("measuredHeight")).toDouble(), 5.0);
    // This field holds the object's CityJSON type, which does not stand among the attributes in
    // the model.
    EXPECT_EQ(layer->ShapeAt(1)->GetFieldAsText(QStringLiteral("type")), QStringLiteral("Road"));
    // The extent spans both shapes: the building starts at x 1000 and the road's vertices at 60
    // reach 60 * 0.5 + 1000 = 1030. The top is the building's, 20 * 0.5 + 2000 = 2010.
    const TGIS_Extent e = layer->Extent();
    EXPECT_DOUBLE_EQ(e.XMin, 1000.0);
    EXPECT_DOUBLE_EQ(e.XMax, 1030.0);
    EXPECT_DOUBLE_EQ(e.YMax, 2010.0);
    ASSERT_TRUE(layer->CS());
}
