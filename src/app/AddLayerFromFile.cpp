/*
 * Opens one file as one or more map layers and reports which layers came of it. AddLayerFromFile
 * sorts the file into a LayerFileKind by its extension and, for definitions and XML, by something
 * read from the file; the kind then picks an importer, an opener, the QGIS project reader or a
 * layer class. A Run carries the viewer, the path and the growing result through that step. The
 * view, the legends and the status bar are brought up to date afterwards. A QGIS project calls
 * AddLayerFromFile again for its local files, so the function must stay re-entrant.
 */
#include "app/AddLayerFromFile.h"

#include "app/FileLayerGroup.h"
#include "app/GmlLayerOpen.h"
#include "app/GmlPrjFiles.h"
#include "app/MainView.h"
#include "data/stores/DatabaseOpeners.h"
#include "data/selection/SearchResults.h"
#include "data/formats/QgsProjectFormat.h"
#include "data/formats/ProgramFileFormats.h"
#include "data/layers/NewLayer.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerLAS.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/GisLayerSqlPgis.h"
#include "kernel/GisPixelStore.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisLayerWebTiles.h"
#include "kernel/GisMapImportSink.h"
#include "kernel/GisFeedback.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/GisStyleFile.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/Unit_geopackage.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "shared/progressFrm.h"
#include "shared/tatukGDALSQLITELib.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// The opener's presentation of an entry of the program's format list
// (GisFileFormats()): the entry says the extensions, the layer class or
// reader, whether this build reads the format, and how it is read (its Open,
// or its Import for the program's own readers); the row adds only what is
// the opener's: an opener of its own where the entry's class is not it, the
// legend group, whether the view stays, the code-page rule and the style file.
struct Row {
    const char* format; // the entry's id
    // Several formats may share one value: LAS and LAZ both use R::Las and so take the point cloud
    // path.
    LayerFileRow row;
    const char* cls; // null: the entry's layer class; else the opener that takes the file
    // Empty means the layer joins no legend group.
    const char* group;
    // Takes effect only when the user already had layers; the first layer still brings the full
    // extent.
    bool keepView;
    LayerCodePage codePage;
    // Added to the file's base name by FindLayerStyleFile. Empty means that no style file is
    // looked for at all.
    const char* style;
};

using CP = LayerCodePage;
using R = LayerFileRow;

// In the order the rows are tried: ".BIM" must meet its own row before any other.
// ".XML" (CityGML or LandXML) and the definitions are decided before (below).
const Row kRows[] = {
    {"SHP", R::Shp, nullptr, "Other", false, CP::Cp932UnlessCpg, ".ttkstyle"},
    {"WEXBIM", R::WexBim, nullptr, "Other", false, CP::Cp932UnlessCpg, ""},
    {"DGN", R::Dgn, nullptr, "Other", false, CP::Cp932UnlessCpg, ""},
    {"MIF", R::Mif, nullptr, "Other", false, CP::Cp932UnlessCpg, ""},
    {"DXF", R::Dxf, nullptr, "Other", false, CP::Cp932UnlessCpg, ""},
    {"DWG", R::Dwg, nullptr, "Other", false, CP::Cp932UnlessCpg, ""},
    {"GML", R::Gml, "OpenGMLLayer", "", false, CP::ReaderDecides, ""},
    {"MDB", R::Mdb, nullptr, "", false, CP::ReaderDecides, ""},
    {"NATIVE", R::Sqlite, "OpenNativeSqlSqlite", "", false, CP::ReaderDecides, ""},
    {"GPKG", R::Gpkg, "OpenGeoPackageAsLayers", "", false, CP::ReaderDecides, ""},
    {"QGS", R::Qgs, "Open", "", false, CP::ReaderDecides, ""},
    {"PLY", R::Ply, nullptr, "3D_Other", false, CP::Cp932UnlessCpg, ""},
    {"DEM", R::Dem, nullptr, "3D_Other", false, CP::Cp932UnlessCpg, ""},
    {"CITYJSON", R::CityJson, nullptr, "JSON", false, CP::Cp932UnlessCpg, ""},
    {"JSON", R::Json, nullptr, "JSON", false, CP::Cp932UnlessCpg, ""},
    {"TIFF", R::Tiff, nullptr, "Raster", true, CP::Cp932UnlessCpg, ""},
    {"JPG", R::Jpg, nullptr, "Raster", true, CP::Cp932UnlessCpg, ""},
    {"BMP", R::Bmp, nullptr, "Raster", true, CP::Cp932UnlessCpg, ""},
    {"PNG", R::Png, nullptr, "Raster", true, CP::Cp932UnlessCpg, ""},
    {"ECW", R::Ecw, nullptr, "Raster", true, CP::Cp932UnlessCpg, ""},
    {"MRSID", R::MrSid, nullptr, "Raster", false, CP::Cp932UnlessCpg, ""},
    {"DM", R::Dm, nullptr, "", false, CP::ReaderDecides, ""},
    {"NIF2", R::Nif2, nullptr, "", false, CP::ReaderDecides, ""},
    {"VRX", R::Vrx, nullptr, "", false, CP::ReaderDecides, ""},
    {"PTG", R::Ptg, nullptr, "", false, CP::ReaderDecides, ""},
    {"KML", R::Kml, nullptr, "Google Earth", false, CP::Cp932UnlessCpg, ""},
    {"LAS", R::Las, nullptr, "", true, CP::Cp932UnlessCpg, ""},
    {"LAZ", R::Las, nullptr, "", true, CP::Cp932UnlessCpg, ""},
    {"MESH", R::Assimp, nullptr, "", false, CP::Always932, ""},
    {"ADF", R::Adf, nullptr, "Raster", false, CP::Cp932UnlessCpg, ""},
    {"OSM", R::Osm, nullptr, "", false, CP::Cp932UnlessCpg, ""},
    {"FGDB", R::FileGdb, "OpenFileGdb", "", false, CP::ReaderDecides, ""},
    {"CITYGML", R::CityGml, "OpenCityGMLLayer", "", false, CP::ReaderDecides, ""},
    {"LANDXML", R::LandXml, nullptr, "LandXML", false, CP::Cp932UnlessCpg, ""},
};

} // namespace

// The initializer of the local static does the registering, so it happens once however often this
// is called. The program's formats go in first; then the CITYGML entry is registered again with
// the namespace test as its Identify.
void RegisterOpenerFileFormats()
{
    static const bool done = [] {
        RegisterProgramFileFormats();
        if (const TGIS_FileFormat* kernel = GisFileFormatById(QStringLiteral("CITYGML"))) {
            // The list hands out a pointer to const, so the change is made on a copy.
            TGIS_FileFormat cityGml = *kernel;
            cityGml.Identify = &FileHasGmlNamespace;
            GisRegisterFileFormat(cityGml);
        }
        return true;
    }();
    (void)done;
}

namespace {

// Registers the formats before the lookup, so a caller need not care whether the list was set up.
// The result is null for an id the list does not hold, and callers test for that.
const TGIS_FileFormat* formatOf(const char* id)
{
    RegisterOpenerFileFormats();
    return GisFileFormatById(QLatin1String(id));
}

// Whether a file with the extension is of the format by its content.
bool identifiedAs(const char* id, const QString& upperExtension, const QString& path)
{
    // The extension is tested before the content, so Identify is not called for a file whose
    // extension the format does not list.
    const TGIS_FileFormat* f = formatOf(id);
    return f && f->Identify && f->Extensions.contains(upperExtension.toLower()) && f->Identify(path);
}

// The id must be one of kRows. ClassifyLayerFile passes "CITYGML" or "LANDXML", and both have a
// row; removing either row would make the end of this function reachable, which is undefined
// behaviour.
const Row& rowOf(const char* id)
{
    for (const Row& r : kRows)
        if (qstrcmp(r.format, id) == 0)
            return r;
    Q_UNREACHABLE();
}

// The format's extensions as the opener compares them (upper case).
bool hasExtension(const Row& r, const QString& upperExtension)
{
    // A row whose format is not in the list matches no extension, so the search in
    // ClassifyLayerFile passes over it.
    if (const TGIS_FileFormat* f = formatOf(r.format))
        for (const QString& e : f->Extensions)
            if (e.compare(upperExtension, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// The extension is lowered and then compared exactly, so this finds only list entries written in
// lower case with their dot: ".SHP" is looked up as ".shp". hasExtension ignores case instead.
bool isFormat(const QString& upperExtension, const char* id)
{
    if (const TGIS_FileFormat* f = formatOf(id))
        return f->Extensions.contains(upperExtension.toLower());
    return false;
}

// Joins a row with its entry in the format list. The row's own opener name goes before the entry's
// layer class, and the class stays empty when there is neither.
LayerFileKind kindOf(const Row& r)
{
    LayerFileKind k;
    k.row = r.row;
    k.format = QString::fromLatin1(r.format);
    const TGIS_FileFormat* f = formatOf(r.format);
    k.layerClass = r.cls ? QString::fromUtf8(r.cls) : f ? f->LayerClass : QString();
    k.group = QString::fromUtf8(r.group);
    k.keepView = r.keepView;
    k.codePage = r.codePage;
    k.styleSuffix = QString::fromUtf8(r.style);
    // Filled only for a format this build knows but cannot read. AddLayerFromFile takes a text
    // here as the order to warn instead of opening.
    if (f && !f->CanRead)
        k.unsupportedFormat = f->Name.isEmpty() ? f->Id : f->Name;
    return k;
}

// For kinds that have no entry in the format list. Unlike kindOf it sets no format, and with an
// empty format importingFormat finds no importer and kernelLayer turns to the layer factory.
LayerFileKind make(R row, const char* cls, const char* group, bool keepView, CP cp, const char* style)
{
    LayerFileKind k;
    k.row = row;
    k.layerClass = QString::fromUtf8(cls);
    k.group = QString::fromUtf8(group);
    k.keepView = keepView;
    k.codePage = cp;
    k.styleSuffix = QString::fromUtf8(style);
    return k;
}

// Expects the storage in upper case, as ClassifyLayerFile passes it.
LayerFileKind classifyWebDefinition(const QString& storage)
{
    if (storage == u"WEBTILES")
        return make(R::WebTiles, "TGIS_LayerWebTiles", "WEBTILES", false, CP::Cp932UnlessCpg, "");
    if (storage == u"WMS")
        return make(R::Wms, "TGIS_LayerWMS", "WMS", false, CP::Cp932UnlessCpg, "");
    if (storage == u"WMTS")
        return make(R::Wmts, "TGIS_LayerWMTS", "WMTS", false, CP::Cp932UnlessCpg, "");
    // An unknown or empty storage is not refused: WebOther goes to Run::anyFile, where the kernel
    // decides.
    return make(R::WebOther, "Open", "", true, CP::Cp932UnlessCpg, "");
}

// Both texts must be in upper case. The SQLite and database dialects also need a matching storage,
// while POSTGRESQL, FILEGDB and OGR are accepted with any. MSSQL with NATIVE gives
// TGIS_LayerSqlAdo, for example, but MSSQL with GPKG falls through to DefinitionNone.
LayerFileKind classifyLayerDefinition(const QString& storage, const QString& dialect)
{
    const bool database = dialect == u"MSJET" || dialect == u"MSSQL" || dialect == u"ORACLE";
    if (dialect == u"SQLITE" && storage == u"NATIVE")
        return make(R::SqlSqlite, "TGIS_LayerSqlSqlite", "", false, CP::Utf8, ".ttkls.ttkstyle");
    if (dialect == u"SQLITE" && storage == u"GPKG")
        return make(R::SqlGpkg, "TGIS_LayerSqlGpkgSqlite", "", false, CP::Utf8, ".ttkls.ttkstyle");
    if (dialect == u"SQLITE" && storage == u"PIXELSTORE2")
        return make(R::PixelStore, "TGIS_LayerPixelStoreSqlite", "", false, CP::Utf8, ".ttkps.ttkstyle");
    if (database && storage == u"NATIVE")
        return make(R::SqlAdo, "TGIS_LayerSqlAdo", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle");
    if (database && storage == u"GEOMEDIA")
        return make(R::SqlGmAdo, "TGIS_LayerSqlGmAdo", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle");
    if (dialect == u"POSTGRESQL")
        return make(R::SqlPgis, "TGIS_LayerSqlPgisLibpq", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle");
    if (dialect == u"FILEGDB")
        return make(R::SqlFgdb, "TGIS_LayerFGDB", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle");
    if (dialect == u"OGR")
        return make(R::SqlOgr, "TGIS_LayerOGR", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle");
    return make(R::DefinitionNone, "", "", false, CP::ReaderDecides, "");
}

// ---------------------------------------------------------------- options

int radioIndex(TRadioGroup* TfrmSettings::*member, int fallback = 0)
{
    // Files can be opened before the settings form or one of its controls exists; the fallback
    // then stands for the user's choice.
    if (!frmSettings || !(frmSettings->*member))
        return fallback;
    return (frmSettings->*member)->itemIndex();
}

QString editText(QLineEdit* TfrmSettings::*member)
{
    return frmSettings && frmSettings->*member ? (frmSettings->*member)->text() : QString();
}

// True only when the setting is on and its text reads as a colour. The argument is written just
// before success, so after false it still holds what the caller put there.
bool fixedColor(TGIS_Color& color)
{
    if (radioIndex(&TfrmSettings::radiogrpSetShapeColor) != 1)
        return false;
    int r = 0, g = 0, b = 0;
    if (!ParseColorText(r, g, b, editText(&TfrmSettings::editSetShapeColor)))
        return false;
    color = GisColorFromRGB(r, g, b);
    return true;
}

void pump()
{
    // Lets the status text be painted during a long read. User input is held back, because a click
    // or key handled here could start a second open in the middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool hasCpg(const QString& path)
{
    const QFileInfo fi(path);
    // Only the last suffix is dropped: "/d/a.b.shp" looks for "/d/a.b.cpg". Both spellings are
    // tried because file names may be case-sensitive.
    const QString base = fi.absolutePath() + u'/' + fi.completeBaseName();
    return QFileInfo::exists(base + QStringLiteral(".cpg")) || QFileInfo::exists(base + QStringLiteral(".CPG"));
}

// The callers run this before the layer's Open, so that the code page is set when reading starts.
// With ReaderDecides, or with a .cpg file beside the data, the layer's own setting is left alone.
void applyCodePage(TGIS_Layer& layer, const QString& path, LayerCodePage rule)
{
    switch (rule) {
    case LayerCodePage::ReaderDecides:
        return;
    case LayerCodePage::Cp932UnlessCpg:
        if (!hasCpg(path))
            layer.SetCodePage(932);
        return;
    case LayerCodePage::Always932:
        layer.SetCodePage(932);
        return;
    case LayerCodePage::Utf8:
        layer.SetCodePage(65001);
        return;
    }
}

void addToGroup(TGIS_ViewerWnd& viewer, const QString& group, const QString& layerName)
{
    // A layer the viewer does not hold is not grouped, so this has to come after Add.
    if (group.isEmpty() || !viewer.Get(layerName))
        return;
    TGIS_HierarchyManager& h = viewer.Hierarchy();
    TGIS_HierarchyGroup* g = h.FindGroup(group);
    // The group is made by the first layer that needs it, and later files of the same kind join
    // it.
    if (!g)
        g = h.CreateGroup(group);
    if (g && !g->HasLayer(layerName))
        g->AddLayer(layerName);
}

void applyStyleFile(TGIS_Layer& layer, const QString& path, const LayerFileKind& kind)
{
    const QString style = FindLayerStyleFile(path, kind);
    if (style.isEmpty())
        return;
    // The file is recorded as the layer's configuration for every kind of layer; only vector
    // layers have its parameters read here.
    layer.SetConfigName(style);
    layer.SetUseConfig(true);
    if (layer.IsVector()) {
        QString error;
        QString caption;
        // A style that does not read leaves the default look; the layer still opens.
        if (GisReadStyleFile(style, static_cast<TGIS_LayerVector&>(layer).ParamsList(), &error, nullptr, &caption) &&
            !caption.isEmpty())
            layer.SetCaption(caption);
    }
}

// The progress window of a read by a reader of the program's own: shown at
// the reader's first stage with the stage's text, closed when a stage ends.
class ProgressFormFeedback final : public TGIS_Feedback {
public:
    // Closes a window whose stage was never ended, for example when the reader leaves early.
    ~ProgressFormFeedback() override
    {
        if (m_open)
            ::CloseProgress();
    }
    void Progress(qint64 done, qint64 total) override
    {
        // The progress window counts in int, so large totals are scaled to at most about a million
        // steps. A total of 5,000,000,000 gives a scale of 5001 and a shown total of 999,800; up
        // to 1,000,000 the numbers pass unchanged.
        const qint64 scale = total > 1000000 ? total / 1000000 + 1 : 1;
        ::UpdateProgress(StageText(), kWait, int(done / scale), int(total / scale));
    }

protected:
    void OnBeginStage(const QString& text) override
    {
        if (m_open)
            return; // the next progress shows the text
        ::ShowProgress(text, kWait);
        m_open = true;
    }
    void OnEndStage() override
    {
        // A stage may end without having opened the window, and reader() ends the stage once more
        // after the import; the flag makes the extra call harmless.
        if (!m_open)
            return;
        ::CloseProgress();
        m_open = false;
    }

private:
    inline static const QString kWait = QStringLiteral("しばらくお待ちください");
    // True from ShowProgress until the matching CloseProgress, so the window is closed once, by
    // the end of a stage or by the destructor.
    bool m_open = false;
};

// What a reader has to tell, each as a box of its severity.
void showIssues(const TGIS_IssueList& issues)
{
    for (const TGIS_Issue& i : issues) {
        // A severity that is neither information nor warning is shown as an error.
        if (i.Severity == TGIS_IssueSeverity::Information)
            platform::showInfo(i.Message);
        else if (i.Severity == TGIS_IssueSeverity::Warning)
            platform::showWarning(i.Message);
        else
            platform::showError(i.Message);
    }
}

// The readers' options from the settings form (its defaults without one).
QMap<QString, QString> readerOptions()
{
    namespace pf = programformats;
    const auto oneIf = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // Every option travels as text. The DM mode is "1" only for the second choice of its group,
    // while the two split options are "1" for any choice but the first.
    QMap<QString, QString> options;
    options.insert(QLatin1String(pf::kDMReadMode), oneIf(radioIndex(&TfrmSettings::radiogrpModeReadDM) == 1));
    TGIS_Color color = 0;
    // The key is left out when no fixed colour is set or its text does not read; otherwise pure
    // red is passed as "255,0,0".
    if (fixedColor(color))
        options.insert(QLatin1String(pf::kFixedColor), QStringLiteral("%1,%2,%3")
                                                            .arg(GisColorRed(color))
                                                            .arg(GisColorGreen(color))
                                                            .arg(GisColorBlue(color)));
    options.insert(QLatin1String(pf::kProgramFolder), CurrentEnvLocation().programFolder);
    options.insert(QLatin1String(pf::kNif2Split), oneIf(radioIndex(&TfrmSettings::radiogrpModeReadNif2) != 0));
    options.insert(QLatin1String(pf::kVrxSplit), oneIf(radioIndex(&TfrmSettings::radiogrpModeReadVrx) != 0));
    return options;
}

// The format's importer, when the row reads its file through one.
const TGIS_FileFormat* importingFormat(const LayerFileKind& kind)
{
    // Null sends AddLayerFromFile on to its switch over the rows. Kinds made without a format id
    // always end there.
    const TGIS_FileFormat* f = kind.format.isEmpty() ? nullptr : GisFileFormatById(kind.format);
    return f && f->Import ? f : nullptr;
}

// The layers an opener of someone else added: whatever is new in the viewer.
void collectNewLayers(const TGIS_ViewerWnd& viewer, const QList<TGIS_Layer*>& before, AddLayerResult& result)
{
    // These openers do not return their layers, so new ones are found by comparing pointers with a
    // list taken before the opener ran.
    for (TGIS_Layer* l : viewer.Items())
        if (!before.contains(l))
            result.layers << l;
}

// The opening of one file. AddLayerFromFile calls one of the public methods, each a different way
// of reading, and takes the result from here. Layers are built in a unique_ptr and pass to the
// viewer with Add; the result then holds plain pointers that the viewer owns. The viewer is held
// by reference and must outlive the object.
class Run {
public:
    Run(TGIS_ViewerWnd& viewer, TGIS_ControlLegend* legend, const QString& path)
        : m_viewer(viewer), m_legend(legend), m_path(path)
    {
    }

    // failed and error are set by fail(); layers can be filled even so, when only a part was
    // opened.
    AddLayerResult result;
    // A line for the status bar after the layers are ready (what a reader could not show).
    QString notice;

    // A point cloud: the options choose every point ("?pc"), the voxel
    // overview ("?pcf") or the plain path, and the marker's smart size.
    void pointCloud(const LayerFileKind& kind)
    {
        // Without the settings form the second choice, the voxel overview, is used.
        const int mode = frmSettings && frmSettings->cmbLASOpenmode ? frmSettings->cmbLASOpenmode->currentIndex() : 1;
        const QString suffix = mode == 0 ? QStringLiteral("?pc") : mode == 1 ? QStringLiteral("?pcf") : QString();
        const QString name = UniqueLayerName(m_viewer.Map(), QFileInfo(m_path).completeBaseName());
        // Every way out below has to unlock again, the failed open included.
        m_viewer.Lock();
        auto las = std::make_unique<TGIS_LayerLAS>(m_path + suffix, name);
        // Given the plain path: with the "?pc" suffix the search for a .cpg file would start from
        // a wrong name.
        applyCodePage(*las, m_path, kind.codePage);
        if (!las->Open()) {
            m_viewer.Unlock();
            fail(las->LastError());
            return;
        }
        TGIS_ParamsSectionVector& p = las->Params();
        p.Marker.ShowLegend = true;
        p.Marker.Color = RandomColor();
        p.SetMarkerSizeAsText(QStringLiteral("SIZE:1px"));
        const QString smart = editText(&TfrmSettings::editLASSmartSize).trimmed();
        // An empty setting, or one that SetAsText refuses, falls back to one pixel.
        if (smart.isEmpty() || !p.SetAsText(QStringLiteral("Marker.SmartSize"), smart))
            p.SetAsText(QStringLiteral("Marker.SmartSize"), QStringLiteral("SIZE:1px"));
        // Copied now, because the layer is moved into the viewer on the next line and las is null
        // from then on.
        const QStringList warnings = las->Warnings();
        result.layers << m_viewer.Add(std::move(las));
        m_viewer.Unlock();
        // Shown after the unlock, so the viewer is not locked while the box waits for the user.
        if (!warnings.isEmpty())
            platform::showWarning(m_path + u'\r' + warnings.join(u'\r'));
        // Only the mode with every point switches to 3D, and only for the user's first layer. The
        // 3D switch at the end of AddLayerFromFile leaves out point clouds, so the view is not
        // toggled twice.
        if (mode == 0 && CountUserLayers(m_viewer) == 1) {
            m_viewer.FullExtent();
            ToggleView3D(m_viewer);
        }
    }

    // The order matters: the layer is made, gets its code page, is opened, gets the default look,
    // then the style file, and only then goes to the viewer. A failure on the way records the
    // error and leaves the viewer without the layer.
    void kernelLayer(const LayerFileKind& kind)
    {
        if (kind.row == R::Las) {
            pointCloud(kind);
            return;
        }
        const QString name = UniqueLayerName(m_viewer.Map(), QFileInfo(m_path).completeBaseName());
        std::unique_ptr<TGIS_Layer> layer;
        if (kind.row == R::Wmts) {
            // Blocks while the service's capabilities are fetched (at most 30 s).
            auto wmts = std::make_unique<TGIS_LayerWMTS>();
            wmts->SetName(name);
            wmts->SetPath(m_path);
            layer = std::move(wmts);
        } else if (kind.row == R::WebTiles) {
            layer = pixelLayer<TGIS_LayerWebTiles>(name);
        } else if (kind.row == R::Wms) {
            layer = pixelLayer<TGIS_LayerWMS>(name);
        } else if (kind.row == R::PixelStore) {
            layer = pixelLayer<TGIS_LayerPixelStoreSqlite>(name);
        } else {
            // The format's own layer; a definition's through the layer factory.
            QString why;
            // A format with its own Open makes the layer. Definitions have no format id, so the
            // factory chooses their class from the path.
            const TGIS_FileFormat* f = kind.format.isEmpty() ? nullptr : GisFileFormatById(kind.format);
            layer = f && f->Open ? f->Open(name, m_path, &why) : GisCreateLayer(name, m_path, &why);
            if (!layer) {
                fail(why);
                return;
            }
        }
        applyCodePage(*layer, m_path, kind.codePage);
        // The layer is still unopened here and serves as a probe. When the file is split into
        // several layers, the probe is dropped on return and never reaches the viewer.
        if (kind.row == R::Kml && severalLayers(kind, *layer))
            return;
        if (!layer->Open()) {
            fail(layer->LastError());
            return;
        }
        if (layer->IsVector()) {
            auto& v = static_cast<TGIS_LayerVector&>(*layer);
            // Done before the style file is applied, so that a style beside the data overrides
            // this look.
            if (kind.row == R::Shp || kind.row == R::Mif)
                ApplyDefaultLayerLook(v);
            // Only DGN takes the in-memory index from the settings; it is switched off for every
            // other vector layer opened here.
            if (kind.row == R::Dgn)
                v.SetInMemoryRTree(radioIndex(&TfrmSettings::radiogrpDGNRtree) == 1);
            else
                v.SetInMemoryRTree(false);
            if (kind.row == R::Dgn) {
                const QString size = editText(&TfrmSettings::editDGNTEXTSIZE);
                // Without a usable text in the settings, labels are 2500 mm high in map units of
                // length.
                if (!v.Params().SetLabelsFontSizeAsText(size))
                    v.Params().SetLabelsFontSizeAsText(QStringLiteral("SIZE:2500mm"));
            }
        }
        applyStyleFile(*layer, m_path, kind);
        // After the move, layer is null; only the returned pointer may be used.
        TGIS_Layer* added = m_viewer.Add(std::move(layer));
        result.layers << added;
        addToGroup(m_viewer, kind.group, added->Name());
    }

    // A KML file of several folders: every folder a layer, in a group of the
    // file's name inside the format's group. False for a file of one layer.
    bool severalLayers(const LayerFileKind& kind, TGIS_Layer& probe)
    {
        // A probe of another class cannot be split, so the file goes on as one layer.
        auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(&probe);
        if (!stored)
            return false;
        TFileLayerGroup group;
        group.path = m_path;
        group.layers = SeveralLayersOf(*stored);
        if (group.layers.isEmpty())
            return false;
        const QString base = QFileInfo(m_path).completeBaseName();
        // The backslash separates the levels of the group path: "trip.kml" goes to "Google
        // Earth\trip".
        group.groupPath = kind.group.isEmpty() ? base : kind.group + u'\\' + base;
        // Makes a fresh layer for the group opener, with the code page and index setting that
        // kernelLayer would otherwise give, since these layers do not pass through its later
        // steps. It captures by reference, so it must not be kept beyond this function.
        group.make = [&]() -> std::unique_ptr<TGIS_LayerVectorStored> {
            auto l = std::make_unique<TGIS_LayerKML>();
            applyCodePage(*l, m_path, kind.codePage);
            l->SetInMemoryRTree(false);
            return l;
        };
        QString error;
        result.layers << OpenFileLayerGroup(m_viewer, group, &error);
        // Layers returned along with an error stay in the result, so failed does not mean that
        // nothing was added.
        if (!error.isEmpty())
            fail(error);
        // True even after an error: the file has been dealt with, and kernelLayer must not open it
        // again as one layer.
        return true;
    }

    // Any file the kernel decides about itself (the viewer's Open of one file,
    // without closing what the viewer shows).
    void anyFile()
    {
        const QString name = UniqueLayerName(m_viewer.Map(), QFileInfo(m_path).completeBaseName());
        QString why;
        std::unique_ptr<TGIS_Layer> layer;
        if (GisIdentifyStorage(m_path))
            layer = GisCreateLayer(name, m_path, &why);
        // Reached when the kernel does not recognise the file or could not make its layer. A pixel
        // layer is the last try, and an error reported from here is the one its Open gives.
        if (!layer) {
            auto px = std::make_unique<TGIS_LayerPixel>();
            px->SetName(name);
            px->SetPath(m_path);
            layer = std::move(px);
        }
        if (!layer->Open()) {
            fail(layer->LastError());
            return;
        }
        result.layers << m_viewer.Add(std::move(layer));
    }

    // A format read by a reader of the program's own, through its entry's importer.
    void reader(const TGIS_FileFormat& format, const LayerFileKind& kind)
    {
        // The job below holds plain pointers to the sink and the progress object, so both are
        // locals that live until the import is over.
        TGIS_MapImportSink sink(m_viewer.Map());
        // Lets the sink recognise the names kept for the program's own system layers, so that an
        // imported layer does not take one.
        sink.IsReservedName = [](const QString& name) { return IsSystemLayerName(name); };
        sink.NewLayerColor = [] { return RandomColor(); };
        sink.AreaPattern = TGIS_BrushStyle(GetDefaultPolygonPattern());
        ProgressFormFeedback progress;
        TGIS_FileImportJob job;
        job.Path = m_path;
        job.Sink = &sink;
        job.Options = readerOptions();
        job.Feedback = &progress;
        const TGIS_FileImportResult read = format.Import(job);
        for (TGIS_LayerVector* l : read.Layers)
            result.layers << l;
        notice = read.Notice;
        // Once the progress window has gone, so that no box hides behind it.
        progress.EndStage();
        showIssues(read.Issues);
        // The error text is recorded only when no issue was shown; otherwise the boxes have
        // already told the user why.
        if (!read.Ok && read.Issues.isEmpty())
            fail(read.Error);
        // Point tags are searched for by their tags, and the legend shows the new layer.
        if (kind.row == R::Ptg && read.Ok && !read.Layers.isEmpty()) {
            RegisterLayerShapes(m_viewer, *read.Layers.first());
            if (m_legend)
                m_legend->SetGIS_Layer(read.Layers.first());
        }
    }

    // For formats whose openers add their layers to the viewer themselves. The list of layers is
    // copied first, and whatever is new afterwards becomes the result.
    void opener(const LayerFileKind& kind)
    {
        const QList<TGIS_Layer*> before = m_viewer.Items();
        const TLayerFileOpeners& o = LayerFileOpeners();
        // An opener that is not set counts as one that refused the file, so the chains below move
        // on to the next.
        auto call = [&](const std::function<int(TGIS_ViewerWnd&, const QString&)>& f) {
            return f ? f(m_viewer, m_path) : -1;
        };
        switch (kind.row) {
        case R::Gml:
            OpenGMLLayer(m_viewer, m_path);
            break;
        case R::CityGml:
            OpenCityGMLLayer(m_viewer, m_path);
            break;
        case R::Mdb:
            // The three kinds of .mdb are tried in turn, and only a negative return goes on. If
            // the first gives -1 and the second 0 or more, the third is never asked.
            if (call(o.OpenNativeSqlMdb) < 0 && call(o.OpenPersonalGdb) < 0)
                call(o.OpenGeoMediaWarehouse);
            break;
        case R::Sqlite:
            // SpatiaLite is tried only when the native reader refuses; the message appears when
            // both do.
            if (call(o.OpenNativeSqlSqlite) < 0 && OpenSpatialiteAsLayers(m_viewer, m_path) < 0)
                platform::showMessage({platform::MsgKind::Information, QString(), QStringLiteral("SQLITE読み込み失敗")});
            QApplication::restoreOverrideCursor();
            break;
        case R::Gpkg:
            OpenGeoPackageAsLayers(m_viewer, m_path);
            break;
        default:
            break;
        }
        collectNewLayers(m_viewer, before, result);
    }

private:
    // For layer classes that are default-constructed and take their name and path through setters.
    // The layer comes back unopened, so the caller can still set the code page.
    template <typename Layer>
    std::unique_ptr<TGIS_Layer> pixelLayer(const QString& name) const
    {
        auto layer = std::make_unique<Layer>();
        layer->SetName(name);
        layer->SetPath(m_path);
        return layer;
    }

    // Only records the failure. No box is shown here; the text goes back to the caller in the
    // result.
    void fail(const QString& why)
    {
        result.failed = true;
        result.error = why;
    }

    TGIS_ViewerWnd& m_viewer;
    // May be null, as it is for the files opened from within a QGIS project.
    TGIS_ControlLegend* m_legend;
    QString m_path;
};

// A PostGIS layer of a QGIS project: its connection goes into the layer's SQL
// parameters (no definition text is made, so the password never becomes a path).
TGIS_Layer* openQgsPostgresLayer(TGIS_ViewerWnd& viewer, const qgs::ProjectLayer& pl, const qgs::PostgresSource& src)
{
    auto layer = std::make_unique<TGIS_LayerSqlPgisLibpq>();
    // A project layer without a name is named after its table.
    layer->SetName(UniqueLayerName(viewer.Map(), pl.name.isEmpty() ? src.table : pl.name));
    // Each pair is a parameter name and its value. Empty values are skipped below; only the schema
    // has a default, "public".
    const std::pair<const char*, QString> keys[] = {
        {"Server", src.host},     {"Port", src.port},
        {"Database", src.database}, {"User", src.user},
        {"Password", src.password}, {"SSLMode", src.sslmode},
        {"Service", src.service}, {"Schema", src.schema.isEmpty() ? QStringLiteral("public") : src.schema},
        {"Layer", src.table},     {"GeometryColumn", src.geometryColumn},
    };
    // The connection without its password is the layer's path, so that a
    // project saved with the layer names it and opens it again.
    TGIS_LayerDefinition def = TGIS_LayerDefinition::FromText(QStringLiteral("[TatukGIS Layer]"));
    def.SetValue(QStringLiteral("Storage"), QStringLiteral("Native"));
    def.SetValue(QStringLiteral("Dialect"), QStringLiteral("POSTGRESQL"));
    for (const auto& [key, value] : keys)
        if (!value.isEmpty()) {
            layer->SetSQLParameter(QString::fromLatin1(key), value);
            if (qstrcmp(key, "Password") != 0)
                def.SetValue(QString::fromLatin1(key), value);
        }
    layer->SetPath(def.ToInline());
    // On failure the layer is destroyed here, and the caller lists it among those that could not
    // be opened.
    if (!layer->Open())
        return nullptr;
    return viewer.Add(std::move(layer));
}

// The layers a QGIS project lists, each opened as a file of its own would be,
// with the project's names, switches and coordinate systems. What cannot be
// opened (a missing file, a database or web service, another project) is named
// in one warning; a source is named by its file only, never by its connection
// text (it may hold a password).
void openQgsProject(TGIS_ViewerWnd& viewer, const QString& path, AddLayerResult& result)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failed = true;
        result.error = QStringLiteral("%1 を開けません: %2").arg(path, file.errorString());
        return;
    }
    const qgs::ParseResult parsed = qgs::parseQgsProject(file.readAll());
    if (!parsed.error.isEmpty()) {
        result.failed = true;
        result.error = QStringLiteral("%1\r%2").arg(path, parsed.error);
        return;
    }
    // Data files named relative to the project are resolved against its folder.
    const QString folder = QFileInfo(path).absolutePath();
    QStringList missed;
    // The top of the project's tree is drawn last: open from the bottom up.
    for (auto it = parsed.layers.crbegin(); it != parsed.layers.crend(); ++it) {
        const qgs::ProjectLayer& pl = *it;
        // Applies the project's settings to a layer that is already in the viewer and adds it to
        // the result.
        auto takeOver = [&](TGIS_Layer* l, bool single) {
            // A source that gives several layers keeps their own captions; otherwise all of them
            // would carry the same one.
            if (single && !pl.name.isEmpty())
                l->SetCaption(pl.name);
            l->SetActive(pl.visible);
            // A coordinate system the data brought itself is kept. The project's fills the gap:
            // "EPSG:6677" loses its first five characters and is set as 6677.
            if (!l->CS() && pl.authId.startsWith(u"EPSG:"))
                l->SetCSByEPSG(pl.authId.mid(5).toInt());
            result.layers << l;
        };
        // Tested before the file sources, because a database layer has no local file and would be
        // listed as missed below.
        if (const auto pg = qgs::PostgresSourceOf(pl)) {
            if (TGIS_Layer* l = openQgsPostgresLayer(viewer, pl, *pg))
                takeOver(l, true);
            else
                missed << QStringLiteral("%1 (%2)").arg(pl.name, pl.provider);
            continue;
        }
        const QString source = qgs::LocalFileOf(pl, folder);
        if (source.isEmpty()) {
            missed << QStringLiteral("%1 (%2)").arg(pl.name, pl.provider);
            continue;
        }
        // Another .qgs project is listed as missed here and does not reach the nested call below.
        if (QFileInfo(source).suffix().compare(u"qgs", Qt::CaseInsensitive) == 0 || !QFileInfo::exists(source)) {
            missed << QStringLiteral("%1 (%2)").arg(pl.name, source);
            continue;
        }
        // The nested call gets no legends, so they are updated once by the outer call when all
        // layers are in.
        const AddLayerResult one = AddLayerFromFile(viewer, nullptr, nullptr, source);
        // A file that opened without an error but gave no layer also counts as missed.
        if (one.failed || one.layers.isEmpty()) {
            missed << QStringLiteral("%1 (%2)").arg(pl.name, source);
            continue;
        }
        for (TGIS_Layer* l : one.layers)
            takeOver(l, one.layers.size() == 1);
    }
    // Collected into one box, so a project with many missing files does not open one for each.
    if (!missed.isEmpty())
        platform::showWarning(
            QStringLiteral("%1\r次のレイヤーは開けませんでした:\r%2").arg(path, missed.join(u'\r')));
}

} // namespace

// Chooses the kind without touching the file; what was read from it comes in as arguments.
// Definitions are settled first, then XML, then the table. An ".XML" file becomes CITYGML when
// gmlNamespace is true and LANDXML when it is false, provided both formats list that extension.
LayerFileKind ClassifyLayerFile(const QString& upperExtension, const QString& storage, const QString& dialect,
                                bool gmlNamespace)
{
    const QString ext = upperExtension.toUpper();
    if (isFormat(ext, "WEBDEF"))
        return classifyWebDefinition(storage.toUpper());
    if (isFormat(ext, "LAYERDEF"))
        return classifyLayerDefinition(storage.toUpper(), dialect.toUpper());
    // CityGML or LandXML, decided by the file's head.
    if (isFormat(ext, "CITYGML") && isFormat(ext, "LANDXML"))
        return kindOf(rowOf(gmlNamespace ? "CITYGML" : "LANDXML"));
    // The first matching row wins, so the order of kRows decides whenever two formats share an
    // extension.
    for (const Row& r : kRows)
        if (hasExtension(r, ext))
            return kindOf(r);
    return make(R::Other, "Open", "", true, CP::ReaderDecides, "");
}

QString UnsupportedFormatMessage(const QString& path, const QString& format)
{
    return QStringLiteral("%1\r%2 形式のファイルはこのプログラムでは読み込めません").arg(path, format);
}

QString LayerReadyText(qint64 elapsedMs)
{
    // Whole seconds, with the rest cut off: 125,900 ms shows as 2 分 5 秒. Minutes are not turned
    // into hours, so one hour shows as 60 分 0 秒.
    const qint64 seconds = elapsedMs / 1000;
    return QStringLiteral("ready! (%1 分 %2 秒 )").arg(seconds / 60).arg(seconds % 60);
}

// Returns the first candidate that exists as a file, or an empty text. For "/d/a.shp" that is
// "/d/a.shp.ttkstyle" before "/d/a.ttkstyle"; the other kinds try their own suffix on the base
// name first.
QString FindLayerStyleFile(const QString& path, const LayerFileKind& kind)
{
    if (kind.styleSuffix.isEmpty())
        return QString();
    const QFileInfo fi(path);
    const QString base = fi.absolutePath() + u'/' + fi.completeBaseName();
    QStringList candidates;
    if (kind.row == R::Shp)
        candidates << path + QStringLiteral(".ttkstyle") << base + QStringLiteral(".ttkstyle");
    else
        candidates << base + kind.styleSuffix << path + QStringLiteral(".ttkstyle");
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return QString();
}

// The table is shared and can be changed through the reference. An entry may be empty, which is
// why its users test each function before calling it.
TLayerFileOpeners& LayerFileOpeners()
{
    static TLayerFileOpeners openers{::OpenNativeSqlMdb, ::OpenPersonalGdb, ::OpenGeoMediaWarehouse,
                                     ::OpenNativeSqlSqlite, ::OpenFileGdb};
    return openers;
}

// Missing files, failures and new layers are all reported in the result. Both legends may be null.
// Every way out goes through finish, so the renderer setting and the status line are always
// brought up to date.
AddLayerResult AddLayerFromFile(TGIS_ViewerWnd& viewer, TGIS_ControlLegend* legend, TGIS_ControlLegend* groupLegend,
                                const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    SetStatusMessage(QStringLiteral("(読込中) %1").arg(AbbreviateMiddle(path, 20)));
    pump();

    // The last suffix with its dot, in upper case, the form the classifier compares: "a.b.shp"
    // gives ".SHP". It stays empty for a name without a suffix.
    const QString ext = QFileInfo(path).suffix().isEmpty() ? QString() : u'.' + QFileInfo(path).suffix().toUpper();
    // Counted before anything is added; at the end it tells whether there was a view worth
    // keeping.
    const int userLayersBefore = CountUserLayers(viewer);
    Run run(viewer, legend, path);

    // Captures run and the timer by reference, so the notice and the elapsed time are those of the
    // moment it is called.
    auto finish = [&] {
        ApplyRendererSetting();
        const QString ready = LayerReadyText(timer.elapsed());
        SetStatusMessage(run.notice.isEmpty() ? ready : ready + QStringLiteral("　") + run.notice);
        pump();
        return run.result;
    };

    // A file geodatabase is a folder, so it has to be handled before the test for a plain file
    // below, which would report it as missing.
    if (isFormat(ext, "FGDB")) {
        viewer.Lock();
        const QList<TGIS_Layer*> before = viewer.Items();
        if (LayerFileOpeners().OpenFileGdb)
            LayerFileOpeners().OpenFileGdb(viewer, path);
        collectNewLayers(viewer, before, run.result);
        viewer.Unlock();
        viewer.FullExtent();
        return finish();
    }
    // A save killed half-way is finished (or undone) before the file is looked
    // for: the data or its sidecars may still be waiting in the save's folder.
    GisCompleteFileSwaps(path);
    if (!QFileInfo(path).isFile()) {
        run.result.missing = true;
        return finish();
    }

    QString storage, dialect;
    // Only definition files are read for these two texts; for all others they stay empty and the
    // classifier does not look at them.
    if (isFormat(ext, "WEBDEF") || isFormat(ext, "LAYERDEF")) {
        storage = ReadLayerFileStorage(path);
        dialect = ReadLayerFileDialect(path);
    }
    const LayerFileKind kind = ClassifyLayerFile(ext, storage, dialect, identifiedAs("CITYGML", ext, path));

    if (kind.row == R::DefinitionNone)
        return finish(); // a definition this program cannot place: nothing, no message
    // Comes before any way of reading, so a format this build cannot read ends with a warning and
    // no attempt to open it.
    if (!kind.unsupportedFormat.isEmpty()) {
        platform::showWarning(UnsupportedFormatMessage(path, kind.unsupportedFormat));
    } else if (const TGIS_FileFormat* reader = importingFormat(kind)) {
        run.reader(*reader, kind);
    } else {
        // Reached only by kinds without an importer. A row needs a case here only when a single
        // kernel layer is not enough.
        switch (kind.row) {
        case R::Gml: case R::CityGml: case R::Mdb: case R::Sqlite: case R::Gpkg:
            run.opener(kind);
            break;
        case R::Other: case R::WebOther:
            run.anyFile();
            break;
        case R::Qgs:
            openQgsProject(viewer, path, run.result);
            break;
        default:
            run.kernelLayer(kind);
            break;
        }
    }

    // With no user layer before, even a kind that keeps the view goes to the full extent;
    // otherwise a first image could lie outside what is shown.
    if (kind.keepView && userLayersBefore > 0)
        viewer.InvalidateWholeMap();
    else
        viewer.FullExtent();
    // The first model shows in 3D: a mesh when it is the only layer of the
    // user's, an elevation grid when it is the only layer at all.
    const bool firstModel = (kind.row == R::Dem && viewer.LayerCount() == 1) ||
                            ((kind.row == R::Ply || kind.row == R::Assimp) && CountUserLayers(viewer) == 1);
    if (firstModel && !run.result.failed)
        ToggleView3D(viewer);

    if (legend)
        legend->Update();
    if (groupLegend)
        groupLegend->Update();
    return finish();
}
