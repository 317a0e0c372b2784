#include "data/formats/ProgramFileFormats.h"

#include "kernel/GisStorage.h"

namespace {

TGIS_FileFormat format(const char* id, const char* reader, QStringList extensions, bool canWrite = false)
{
    TGIS_FileFormat f;
    f.Id = QString::fromLatin1(id);
    f.LayerClass = QString::fromLatin1(reader);
    f.Extensions = std::move(extensions);
    f.CanWrite = canWrite;
    return f;
}

} // namespace

void RegisterProgramFileFormats()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Read by the database openers; the program writes no Access file.
    GisRegisterFileFormat(format("MDB", "OpenNativeSqlMdb", {QStringLiteral(".mdb")}));
    GisRegisterFileFormat(format("QGS", "parseQgsProject", {QStringLiteral(".qgs")}));
    GisRegisterFileFormat(format("PLY", "TGIS_LayerPLY", {QStringLiteral(".ply")}));
    GisRegisterFileFormat(format("CITYJSON", "TGIS_LayerJSON", {QStringLiteral(".cityjson")}));
    GisRegisterFileFormat(format("DM", "ImportDMFile", {QStringLiteral(".dm")}, true));
    GisRegisterFileFormat(format("NIF2", "ImportNIF2File",
                                 {QStringLiteral(".dat"), QStringLiteral(".nig"), QStringLiteral(".nif2"),
                                  QStringLiteral(".nif")},
                                 true));
    GisRegisterFileFormat(format("VRX", "ImportVRXFile", {QStringLiteral(".vrx")}, true));
    // A ".csv" opened as a layer is read as point tags.
    GisRegisterFileFormat(format("PTG", "ImportPointTagFile", {QStringLiteral(".ptg"), QStringLiteral(".csv")}));
    // An ".xml" file without the GML namespace (see the kernel's CITYGML).
    GisRegisterFileFormat(format("LANDXML", "TGIS_LayerLandXML", {QStringLiteral(".xml")}));
    // OBJ and STL read here, the others through libassimp (AssimpFormat).
    GisRegisterFileFormat(format("MESH", "TGIS_LayerAssimp",
                                 {QStringLiteral(".stl"), QStringLiteral(".obj"), QStringLiteral(".ifc"),
                                  QStringLiteral(".bvh"), QStringLiteral(".blend"), QStringLiteral(".ifczip"),
                                  QStringLiteral(".dae"), QStringLiteral(".3ds")}));
}
