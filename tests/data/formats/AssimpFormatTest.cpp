// 3D models through libassimp: a COLLADA scene with a node placement (the
// file's own axes kept), a binary 3D Studio mesh made here chunk by chunk, a
// BVH skeleton, and files the library (or we) refuse, each with its reason.
#include "data/formats/AssimpFormat.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// One quad (as two triangles sharing an edge, joined by the library) moved by
// the node's matrix to x + 100.
const char* const kDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries>
    <geometry id="quad" name="quad"><mesh>
      <source id="pos"><float_array id="pos-a" count="12">0 0 0 2 0 0 2 1 0 0 1 5</float_array>
        <technique_common><accessor source="#pos-a" count="4" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="v"><input semantic="POSITION" source="#pos"/></vertices>
      <polylist count="1"><input semantic="VERTEX" source="#v" offset="0"/><vcount>4</vcount><p>0 1 2 3</p></polylist>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="s">
    <node id="n"><matrix>1 0 0 100 0 1 0 0 0 0 1 0 0 0 0 1</matrix><instance_geometry url="#quad"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>)";

// Wraps a body in the 3DS chunk header: a 2-byte id and a 4-byte length, both little-endian. The
// length counts the header too, so a 4-byte body gives 10. Nested chunks are built from the inside
// out, because the length needs the finished body.
QByteArray chunk(quint16 id, const QByteArray& body)
{
    QByteArray c(6, '\0');
    qToLittleEndian<quint16>(id, c.data());
    qToLittleEndian<quint32>(quint32(6 + body.size()), c.data() + 2);
    return c + body;
}

// The argument's type sets the width written, so it must stay quint16 for the two-byte buffer.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Writes the four bytes of a single-precision float, the form in which the coordinates are stored.
QByteArray lef(float v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A 3D Studio file of one object with two triangles over four vertices.
QByteArray make3ds()
{
    // The count comes first, then x, y, z for each vertex: 2 + 12 * 4 = 50 bytes, 56 as a chunk.
    QByteArray vertices = le16(4);
    for (float v : {0.f, 0.f, 0.f, 3.f, 0.f, 0.f, 3.f, 3.f, 1.f, 0.f, 3.f, 1.f})
        vertices += lef(v);
    // Each triangle takes four numbers, three vertex indices and a flags word left at 0. The body
    // is 2 + 8 * 2 = 18 bytes.
    QByteArray faces = le16(2);
    for (quint16 v : {0, 1, 2, 0, 0, 2, 3, 0})
        faces += le16(v);
    const QByteArray mesh = chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces));
    // The length 4 keeps the zero byte that ends the name; without it the reader would run on into
    // the mesh chunk.
    const QByteArray object = chunk(0x4000, QByteArray("box", 4) + mesh);
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end.
    const QByteArray version = chunk(0x0002, QByteArray("\x03\x00\x00\x00", 4));
    return chunk(0x4D4D, version + chunk(0x3D3D, object));
}

// The quad must stay one face of four corners over four vertices, hence 12 coordinates. Its
// smallest x is 0 in the mesh and becomes 100 only if the node's matrix is applied, while the
// largest z, 5, is that of its last vertex.
TEST(AssimpParse, ColladaSceneWithItsNodePlacement)
{
    const ply::ParseResult r = mesh::parseDae(QByteArrayView(kDae, qsizetype(strlen(kDae))));
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    ASSERT_EQ(r.model.faces.size(), 1);
    EXPECT_EQ(r.model.faces[0].size(), 4);
    ASSERT_EQ(r.model.xyz.size(), 12);
    double minX = 1e9, maxZ = -1e9;
    for (qsizetype i = 0; i < r.model.xyz.size(); i += 3) {
        minX = std::min(minX, r.model.xyz[i]);
        maxZ = std::max(maxZ, r.model.xyz[i + 2]);
    }
    EXPECT_DOUBLE_EQ(minX, 100.0);
    EXPECT_DOUBLE_EQ(maxZ, 5.0);
}

// The largest y and z differ on purpose: a reader that turned the y axis into the z axis would not
// give 3 and 1. Face indices are checked against the number of vertices actually returned, not
// against the four written.
TEST(AssimpParse, ThreeDStudioMesh)
{
    const QByteArray bytes = make3ds();
    const ply::ParseResult r = mesh::parse3ds(bytes);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.model.faces.size(), 2);
    // The file's own axes: the two raised corners keep z = 1 and y = 3.
    double maxY = 0, maxZ = 0;
    for (qsizetype i = 0; i < r.model.xyz.size(); i += 3) {
        maxY = std::max(maxY, r.model.xyz[i + 1]);
        maxZ = std::max(maxZ, r.model.xyz[i + 2]);
    }
    EXPECT_DOUBLE_EQ(maxY, 3.0);
    EXPECT_DOUBLE_EQ(maxZ, 1.0);
    for (const QList<int>& f : r.model.faces) {
        EXPECT_EQ(f.size(), 3);
        for (int i : f)
            EXPECT_LT(i, r.model.xyz.size() / 3);
    }
}

TEST(AssimpParse, FilesWithoutFacesOrUnreadableAreRefusedWithTheReason)
{
    const QByteArray bvh = "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 3 Xposition Yposition Zposition\n"
                           " End Site\n {\n  OFFSET 0 1 0\n }\n}\nMOTION\nFrames: 1\nFrame Time: 0.1\n0 0 0\n";
    // A skeleton opens as the figure of its bones that the library makes.
    const ply::ParseResult skeleton = mesh::parseBvh(bvh);
    // Only the absence of an error is checked here, not the shape of the figure.
    EXPECT_TRUE(skeleton.error.isEmpty()) << skeleton.error.toStdString();
    QByteArray linesOnly(kDae);
    linesOnly.replace("<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><vcount>4</vcount><p>0 1 2 3</p></polylist>",
                      "<lines count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1</p></lines>");
    // The replacement does nothing if its search text no longer matches kDae exactly. Without this
    // check the case below would then be parsing the intact quad.
    EXPECT_TRUE(linesOnly.contains("<lines"));
    // Each row names its own parser through a plain function pointer; reason is a part of the
    // expected message, not the whole of it.
    struct Case {
        const char* what;
        ply::ParseResult (*parse)(QByteArrayView);
        QByteArray bytes;
        const char* reason;
    };
    // The whole 3DS file has 118 bytes. Cut to 30 it ends after two letters of the object's name,
    // while the chunk headers still announce their full lengths.
    const Case cases[] = {
        {"lines only", &mesh::parseDae, linesOnly, "面を持つ形状がありません"},
        {"empty", &mesh::parseDae, QByteArray(), "ファイルが空です"},
        {"not COLLADA", &mesh::parseDae, QByteArray("<?xml version=\"1.0\"?><nothing/>"), "3D モデルとして読めません"},
        {"cut 3DS", &mesh::parse3ds, make3ds().left(30), "3D モデルとして読めません"},
    };
    // A refused file must both give a reason and leave no faces behind; c.what tells which row
    // failed.
    for (const Case& c : cases) {
        const ply::ParseResult r = c.parse(c.bytes);
        EXPECT_TRUE(r.model.faces.isEmpty()) << c.what;
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << r.error.toStdString();
    }
    // The lookup takes the extension with its dot, here in upper case, and gives nullptr for a
    // format it has no parser for.
    EXPECT_EQ(mesh::assimpParserFor(QStringLiteral(".DAE")), &mesh::parseDae);
    EXPECT_EQ(mesh::assimpParserFor(QStringLiteral(".OBJ")), nullptr);
}

} // namespace
