#include "data/formats/ProgramFileFormats.h"

#include "data/formats/AssimpFormat.h"
#include "data/formats/CityJsonReader.h"
#include "data/formats/DMReader.h"
#include "data/formats/DMStyleBook.h"
#include "data/formats/LandXmlReader.h"
#include "data/formats/LayerImportSink.h"
#include "data/formats/MeshFormat.h"
#include "data/formats/Nif2Reader.h"
#include "data/formats/PlyReader.h"
#include "data/formats/PtgReader.h"
#include "data/formats/VrxReader.h"
#include "kernel/GisStorage.h"

#include <QDebug>
#include <QFileInfo>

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

// ---------------------------------------------------------------- importers

// A reader's sink on the job's: the layers go to the map and into the
// result; colours and pattern are the map's where it has them, else the
// reader's own; progress goes to the job's feedback.
template <typename ReaderSink>
class OnMap : public ReaderSink {
public:
    OnMap(TGIS_FileImportSink& map, TGIS_FileImportResult& result, TGIS_Feedback* feedback)
        : m_map(map), m_result(result), m_feedback(feedback)
    {
    }

    void addLayers(const QString& group, std::vector<std::unique_ptr<TGIS_LayerVector>> layers) override
    {
        for (const auto& l : layers)
            m_result.Layers << l.get();
        m_map.AddLayers(group, std::move(layers));
    }
    TGIS_Color randomColor() override
    {
        if (const std::optional<TGIS_Color> c = m_map.LayerColor())
            return *c;
        return ReaderSink::randomColor();
    }
    TGIS_Feedback* feedback() override { return m_feedback; }

protected:
    TGIS_FileImportSink& m_map;
    TGIS_FileImportResult& m_result;
    TGIS_Feedback* m_feedback;
};

class DMOnMap final : public OnMap<dm::DMLayerSink> {
public:
    using OnMap::OnMap;
    TGIS_LayerVector* findLayer(const QString& name) override { return m_map.FindLayer(name, Qt::CaseSensitive); }
};

class ExchangeOnMap final : public OnMap<exchange::LayerImportSink> {
public:
    using OnMap::OnMap;
    TGIS_LayerVector* findVectorLayer(const QString& name) override
    {
        return m_map.FindLayer(name, Qt::CaseInsensitive);
    }
    TGIS_BrushStyle defaultPolygonPattern() override
    {
        return m_map.PolygonPattern().value_or(exchange::LayerImportSink::defaultPolygonPattern());
    }
};

QString option(const TGIS_FileImportJob& job, const char* name)
{
    return job.Options.value(QLatin1String(name));
}

bool optionIsOne(const TGIS_FileImportJob& job, const char* name)
{
    return option(job, name) == u"1";
}

// "r,g,b" with each part 0 to 255.
bool colorOption(const QString& text, TGIS_Color& color)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 3)
        return false;
    int rgb[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || rgb[i] < 0 || rgb[i] > 255)
            return false;
    }
    color = GisColorFromRGB(rgb[0], rgb[1], rgb[2]);
    return true;
}

// The importer of a reader that takes a sink of its kind: null without the job's sink.
template <typename Sink>
std::function<TGIS_FileImportResult(const TGIS_FileImportJob&)>
importer(std::function<void(const TGIS_FileImportJob& job, Sink& sink, TGIS_FileImportResult& result)> read)
{
    return [read = std::move(read)](const TGIS_FileImportJob& job) {
        TGIS_FileImportResult result;
        Q_ASSERT(job.Sink);
        if (!job.Sink) {
            result.Ok = false;
            result.Error = QStringLiteral("%1 の読み込み先がありません").arg(job.Path);
            return result;
        }
        Sink sink(*job.Sink, result, job.Feedback);
        read(job, sink, result);
        return result;
    };
}

// A reader that reports its failure instead of showing it.
void failUnlessRead(bool read, const QString& why, TGIS_FileImportResult& result)
{
    if (read)
        return;
    result.Ok = false;
    result.Error = why;
}

// The layer name a one-layer reader gives: the file's, made unique in the map.
QString fileLayerName(const TGIS_FileImportJob& job)
{
    return job.Sink->UniqueLayerName(QFileInfo(job.Path).completeBaseName());
}

void importDM(const TGIS_FileImportJob& job, DMOnMap& sink, TGIS_FileImportResult& result)
{
    dm::DMImportOptions options;
    options.mode = optionIsOne(job, programformats::kDMReadMode) ? dm::DMReadMode::PerCode : dm::DMReadMode::ByKind;
    options.fixedColor = colorOption(option(job, programformats::kFixedColor), options.color);
    options.programFolder = option(job, programformats::kProgramFolder);
    const dm::DMImportResult read = dm::ImportDMFile(sink, job.Path, options);
    result.Ok = read.opened;
    // A file not read is told among the messages.
    result.Issues = dm::DMImportMessages(read);
    // Symbols no file or library had: every name in the log, a notice in the
    // status bar once the layers are ready.
    if (!read.missingSymbols.isEmpty())
        qWarning().noquote()
            << QStringLiteral("DM %1: ライブラリにない: %2").arg(job.Path, read.missingSymbols.join(QStringLiteral(", ")));
    result.Notice = dm::DMMissingSymbolsNotice(read.missingSymbols);
}

// The readers below tell a file they could not read among their issues.
void importNif2(const TGIS_FileImportJob& job, ExchangeOnMap& sink, TGIS_FileImportResult& result)
{
    result.Ok = nif2::ImportNIF2File(sink, job.Path, optionIsOne(job, programformats::kNif2Split) ? 1 : 0,
                                     &result.Issues);
}

void importVrx(const TGIS_FileImportJob& job, ExchangeOnMap& sink, TGIS_FileImportResult& result)
{
    result.Ok =
        vrx::ImportVRXFile(sink, job.Path, optionIsOne(job, programformats::kVrxSplit) ? 1 : 0, &result.Issues);
}

void importPtg(const TGIS_FileImportJob& job, ExchangeOnMap& sink, TGIS_FileImportResult& result)
{
    result.Ok = ptg::ImportPointTagFile(sink, job.Path, &result.Issues) != nullptr;
}

void importCityJson(const TGIS_FileImportJob& job, ExchangeOnMap& sink, TGIS_FileImportResult& result)
{
    QString why;
    failUnlessRead(cityjson::ImportCityJsonFile(sink, job.Path, fileLayerName(job), &why) != nullptr, why, result);
}

void importPly(const TGIS_FileImportJob& job, ExchangeOnMap& sink, TGIS_FileImportResult& result)
{
    QString why;
    failUnlessRead(ply::ImportPlyFile(sink, job.Path, fileLayerName(job), &why) != nullptr, why, result);
}

// OBJ and STL through our own parsers, the other models through libassimp.
void importMesh(const TGIS_FileImportJob& job, ExchangeOnMap& sink, TGIS_FileImportResult& result)
{
    const QString ext = u'.' + QFileInfo(job.Path).suffix().toUpper();
    auto parse = mesh::assimpParserFor(ext);
    if (!parse)
        parse = ext == u".OBJ" ? &mesh::parseObj : &mesh::parseStl;
    QString why;
    failUnlessRead(ply::ImportMeshFile(sink, job.Path, fileLayerName(job), parse, QStringLiteral("TGIS_LayerAssimp"),
                                       QString(), &why) != nullptr,
                   why, result);
}

void importLandXml(const TGIS_FileImportJob& job, ExchangeOnMap& sink, TGIS_FileImportResult& result)
{
    const auto unique = [&job](const QString& name) { return job.Sink->UniqueLayerName(name); };
    QString why;
    failUnlessRead(landxml::ImportLandXmlFile(sink, job.Path, unique, &why) >= 0, why, result);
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

    GisSetFileFormatImporter(QStringLiteral("DM"), importer<DMOnMap>(&importDM));
    GisSetFileFormatImporter(QStringLiteral("NIF2"), importer<ExchangeOnMap>(&importNif2));
    GisSetFileFormatImporter(QStringLiteral("VRX"), importer<ExchangeOnMap>(&importVrx));
    GisSetFileFormatImporter(QStringLiteral("PTG"), importer<ExchangeOnMap>(&importPtg));
    GisSetFileFormatImporter(QStringLiteral("CITYJSON"), importer<ExchangeOnMap>(&importCityJson));
    GisSetFileFormatImporter(QStringLiteral("PLY"), importer<ExchangeOnMap>(&importPly));
    GisSetFileFormatImporter(QStringLiteral("MESH"), importer<ExchangeOnMap>(&importMesh));
    GisSetFileFormatImporter(QStringLiteral("LANDXML"), importer<ExchangeOnMap>(&importLandXml));
}
