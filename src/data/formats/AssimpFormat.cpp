/*
 * Turns a 3D model held in memory into one flat vertex list and one face list by way of the import
 * library's scene. The per-format functions only pass their hint to the shared parser, and the
 * extension lookup hands out a pointer to one of them. The shared parser imports, takes back an
 * axis turn at the root, and only then bakes the node placements into the vertices. A failure
 * comes back as an error text with an empty model.
 */
#include "data/formats/AssimpFormat.h"

#include <assimp/cimport.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <memory>

namespace mesh {

ply::ParseResult parseWithAssimp(QByteArrayView bytes, const char* hint)
{
    ply::ParseResult r;
    if (bytes.isEmpty()) {
        r.error = QStringLiteral("ファイルが空です");
        return r;
    }
    // Frees the scene through the library that allocated it, whichever return is taken.
    struct Release {
        void operator()(const aiScene* s) const { aiReleaseImport(s); }
    };
    // Identical vertices shared; no triangulation, so a face stays the polygon
    // the model has.
    const unsigned flags = aiProcess_JoinIdenticalVertices | aiProcess_FindDegenerates | aiProcess_ValidateDataStructure;
    // Coordinates stay as the file has them: no turn of a Z-up model to Y up.
    aiPropertyStore* props = aiCreatePropertyStore();
    aiSetImportPropertyInteger(props, AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
    std::unique_ptr<const aiScene, Release> scene(
        aiImportFileFromMemoryWithProperties(bytes.data(), unsigned(bytes.size()), flags, hint, props));
    // The settings serve only the import, so they are freed before the result is tested and
    // neither path leaks them.
    aiReleasePropertyStore(props);
    if (!scene) {
        r.error = QStringLiteral("3D モデルとして読めません: %1").arg(QString::fromUtf8(aiGetErrorString()));
        return r;
    }
    // The importers of Z-up formats (3D Studio, Blender, IFC) turn the whole
    // model to Y up at its root; a map keeps the file's own axes.
    if (aiNode* root = scene->mRootNode) {
        aiMatrix4x4& m = root->mTransformation;
        // Matches exactly the rotation that sends (x, y, z) to (x, z, -y); a root with any other
        // rotation or a scale is left alone.
        const bool turned = m.a1 == 1 && m.a2 == 0 && m.a3 == 0 && m.b1 == 0 && m.b2 == 0 && m.b3 == 1 && m.c1 == 0 &&
                            m.c2 == -1 && m.c3 == 0;
        if (turned) {
            // The rotation becomes the identity and the offset is turned back with it: (5, 2, -3)
            // becomes (5, 3, 2).
            m.b2 = 1, m.b3 = 0, m.c2 = 0, m.c3 = 1;
            std::swap(m.b4, m.c4);
            m.b4 = -m.b4;
        }
    }
    // The node placements applied to the vertices (world coordinates).
    if (!aiApplyPostProcessing(scene.get(), aiProcess_PreTransformVertices)) {
        // On failure the library has already freed the scene, so ownership is dropped here; the
        // deleter would free it a second time.
        scene.release();
        r.error = QStringLiteral("3D モデルとして読めません: %1").arg(QString::fromUtf8(aiGetErrorString()));
        return r;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!mesh || !mesh->mVertices)
            continue;
        // Face indices count from zero within each mesh, while the model has one shared list of
        // three numbers per vertex. After a first mesh of 8 vertices the list holds 24 numbers,
        // base is 8, and index 2 becomes 10.
        const int base = int(r.model.xyz.size() / 3);
        bool finite = true;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D& p = mesh->mVertices[v];
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            r.model.xyz << double(p.x) << double(p.y) << double(p.z);
        }
        // One NaN or infinite coordinate refuses the whole file, and the meshes gathered so far
        // are dropped.
        if (!finite) {
            r = {};
            r.error = QStringLiteral("頂点の座標に数値ではない値があります");
            return r;
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices < 3)
                continue; // points and lines of the model are not faces
            QList<int> indices;
            indices.reserve(int(face.mNumIndices));
            for (unsigned i = 0; i < face.mNumIndices; ++i) {
                if (face.mIndices[i] >= mesh->mNumVertices) {
                    r = {};
                    r.error = QStringLiteral("面が存在しない頂点を指しています");
                    return r;
                }
                indices << base + int(face.mIndices[i]);
            }
            r.model.faces << indices;
        }
    }
    if (r.model.faces.isEmpty()) {
        r = {};
        r.error = QStringLiteral("面を持つ形状がありません");
    }
    return r;
}

ply::ParseResult parseDae(QByteArrayView bytes) { return parseWithAssimp(bytes, "dae"); }
ply::ParseResult parse3ds(QByteArrayView bytes) { return parseWithAssimp(bytes, "3ds"); }
ply::ParseResult parseBlend(QByteArrayView bytes) { return parseWithAssimp(bytes, "blend"); }
ply::ParseResult parseIfc(QByteArrayView bytes) { return parseWithAssimp(bytes, "ifc"); }
ply::ParseResult parseIfcZip(QByteArrayView bytes) { return parseWithAssimp(bytes, "ifczip"); }
ply::ParseResult parseBvh(QByteArrayView bytes) { return parseWithAssimp(bytes, "bvh"); }

ply::ParseResult (*assimpParserFor(const QString& upperExtension))(QByteArrayView)
{
    if (upperExtension == u".DAE")
        return &parseDae;
    if (upperExtension == u".3DS")
        return &parse3ds;
    if (upperExtension == u".BLEND")
        return &parseBlend;
    if (upperExtension == u".IFC")
        return &parseIfc;
    if (upperExtension == u".IFCZIP")
        return &parseIfcZip;
    if (upperExtension == u".BVH")
        return &parseBvh;
    return nullptr;
}

} // namespace mesh
