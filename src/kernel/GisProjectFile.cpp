/*
 * Saves a map as an INI project and reads it back, and reads the XML form of a project as well.
 * GisReadProject checks the file, passes XML to openXmlProject and otherwise restores the
 * coordinate system, layers, groups and view in that order. Both readers build layers with
 * createLayer, set the code page before opening and the looks after it, and go on past a layer
 * that fails, so false can come with a partly filled map. GisWriteProject numbers its sections
 * from 1 and escapes texts with encodeValue, which decodeValue undoes.
 */
#include "kernel/GisProjectFile.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerDEM.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerLAS.h"
#include "kernel/GisLayerOSM.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/GisLayerWebTiles.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "platform/LocalPath.h"
#include "platform/inifile/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kMain = QStringLiteral("TTKProject");
// Holds the SQL parameter LAYER of a stored layer; the reader looks for the same key and gives its
// value back to that parameter.
const QString kSublayer = QStringLiteral("Sublayer Name");
// Further definition keys of a stored layer ("SQL.DIALECT=SQLITE"); LAYER has its own line.
const QString kSqlPrefix = QStringLiteral("SQL.");

// Keys that name the data file: the file stands on the Path line alone (and is
// found again from it), so these are neither written nor taken from a project.
bool isPathKey(const QString& key)
{
    // Trimmed and compared without case, so a hand-edited " path" is recognised too.
    const QString k = key.trimmed();
    return k.compare(QLatin1String("Sqlite"), Qt::CaseInsensitive) == 0 ||
           k.compare(QLatin1String("Path"), Qt::CaseInsensitive) == 0 ||
           k.compare(QLatin1String("LAYER"), Qt::CaseInsensitive) == 0;
}

QString layerSection(int i)
{
    return QStringLiteral("Layer%1").arg(i);
}

// Both numbers count from 1: "Layer2.Section1" is the first style of the second layer written.
QString styleSection(int i, int n)
{
    return QStringLiteral("Layer%1.Section%2").arg(i).arg(n);
}

QString groupSection(int i)
{
    return QStringLiteral("Group%1").arg(i);
}

// The INI engine trims values, takes off a pair of enclosing quotes and writes
// line breaks as blanks: escape what would not come back as it was.
QString encodeValue(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (const QChar c : v) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    // Text with blanks at its ends is wrapped in quotes to survive the trimming. Text that already
    // stands in a pair of quotes gets a second pair, as the engine would take its own off. A
    // single quote character alone has equal ends but is no pair, hence the size test.
    const bool quote = out != out.trimmed() ||
                       (out.size() >= 2 && (out.front() == u'"' || out.front() == u'\'') && out.back() == out.front());
    return quote ? u'"' + out + u'"' : out;
}

QString decodeValue(const QString& v)
{
    QString out;
    out.reserve(v.size());
    // Goes from left to right and takes two characters at each backslash, so an escaped backslash
    // followed by "n" comes back as a backslash and an n, not as a line break. An unknown escape
    // gives its second character; a lone backslash at the end stays.
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == u'\\' && i + 1 < v.size()) {
            const QChar n = v[++i];
            out += n == u'n' ? QChar(u'\n') : n == u'r' ? QChar(u'\r') : n == u't' ? QChar(u'\t') : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

QString number(double v)
{
    // 17 significant digits bring every finite double back exactly.
    return QString::number(v, 'g', 17);
}

QString csText(const TGIS_CSCoordinateSystemPtr& cs)
{
    if (!cs)
        return QString();
    // The code is preferred because it is short; the full WKT is written only for a system without
    // one. No system gives an empty text, which csFromText turns back into null.
    if (cs->EPSG() > 0)
        return QStringLiteral("EPSG:%1").arg(cs->EPSG());
    return QStringLiteral("WKT:") + cs->WKT();
}

TGIS_CSCoordinateSystemPtr csFromText(const QString& text)
{
    // Text with neither prefix gives null, which the callers take as "none stored". The offsets 5
    // and 4 are the lengths of "EPSG:" and "WKT:".
    if (text.startsWith(QLatin1String("EPSG:"), Qt::CaseInsensitive))
        return TGIS_CSFactory::ByEPSG(text.mid(5).toInt());
    if (text.startsWith(QLatin1String("WKT:"), Qt::CaseInsensitive))
        return TGIS_CSFactory::ByWKT(text.mid(4));
    return nullptr;
}

// These class names are all created as a plain TGIS_LayerPixel.
bool isPixelClass(const QString& cls)
{
    static const QStringList pixel{"TGIS_LayerPixel", "TGIS_LayerJPG", "TGIS_LayerTIFF", "TGIS_LayerPNG",
                                   "TGIS_LayerBMP"};
    return pixel.contains(cls, Qt::CaseInsensitive);
}

QString topFolder(const QString& absolute)
{
    // Empty parts are not counted and counting starts at 0, so this is the second non-empty part:
    // "C:/data/maps" gives "data" and "/srv/gis/maps" gives "gis".
    return absolute.section(u'/', 1, 1, QString::SectionSkipEmpty);
}

QString storedPath(const QString& path, const QString& projectFolder, bool relative)
{
    if (path.isEmpty() || path.startsWith(u'['))
        return path; // an inline definition is no file path
    const QString abs = QFileInfo(path).absoluteFilePath();
    // Relative only when both paths agree in the part topFolder picks: from "/srv/gis/projects"
    // the file "/srv/gis/data/roads.shp" becomes "../data/roads.shp". Other files keep their
    // absolute path.
    if (relative && topFolder(abs) == topFolder(projectFolder))
        return QDir(projectFolder).relativeFilePath(abs);
    return abs;
}

bool isPointCloudPath(const QString& path)
{
    // The suffix goes first, or "a.las?pcf" would not end in ".las".
    const QString file = TGIS_LayerLAS::StripModeSuffix(path);
    return file.endsWith(QLatin1String(".las"), Qt::CaseInsensitive) ||
           file.endsWith(QLatin1String(".laz"), Qt::CaseInsensitive);
}

// A stored data path made local; the point-cloud mode suffix ("?pcf") is no
// part of the file's name and stays as it was.
QString localDataPath(const QString& stored, const QString& folder)
{
    if (stored.startsWith(u'['))
        return stored;
    const QString file = TGIS_LayerLAS::StripModeSuffix(stored);
    // Relies on the stripped name being the beginning of stored: for "a/b.las?pcf" it has 7
    // characters, and mid(7) brings back "?pcf".
    return platform::localPathFromStored(file, folder) + stored.mid(file.size());
}

// Raster layers of services and elevation grids, by their class (or, for a
// project that names none, by the ".ttkwp" definition's storage).
std::unique_ptr<TGIS_LayerPixel> createPixelKind(const QString& path, const QString& cls)
{
    QString kind = cls;
    const bool webFile = path.endsWith(QLatin1String(".ttkwp"), Qt::CaseInsensitive) ||
                         path.endsWith(QLatin1String(".wmts"), Qt::CaseInsensitive);
    // The definition is read only when the project names no class; a named class decides by
    // itself, whatever the file's extension.
    if (kind.isEmpty() && (webFile || TGIS_LayerDefinition::IsInline(path))) {
        const auto def = TGIS_LayerDefinition::FromPath(path);
        const QString storage = def ? def->Storage().trimmed().toUpper() : QString();
        if (storage == u"WEBTILES")
            kind = QStringLiteral("TGIS_LayerWebTiles");
        else if (storage == u"WMS")
            kind = QStringLiteral("TGIS_LayerWMS");
        else if (storage == u"WMTS")
            kind = QStringLiteral("TGIS_LayerWMTS");
    }
    if (kind.compare(u"TGIS_LayerWMTS", Qt::CaseInsensitive) == 0)
        return std::make_unique<TGIS_LayerWMTS>();
    if (kind.compare(u"TGIS_LayerWebTiles", Qt::CaseInsensitive) == 0)
        return std::make_unique<TGIS_LayerWebTiles>();
    if (kind.compare(u"TGIS_LayerWMS", Qt::CaseInsensitive) == 0)
        return std::make_unique<TGIS_LayerWMS>();
    if (kind.compare(u"TGIS_LayerDEM", Qt::CaseInsensitive) == 0)
        return std::make_unique<TGIS_LayerDEM>();
    // Null means "none of these kinds" and is no error: createLayer goes on with its other
    // choices.
    return nullptr;
}

// Tries the special kinds before the general ones and returns a layer that is named but not yet
// opened. The order matters: the general GisCreateLayer is asked only after point clouds,
// services, grids and images named by class had their turn. Null comes with the reason in *error.
std::unique_ptr<TGIS_Layer> createLayer(const QString& name, const QString& path, const QString& cls, QString* error)
{
    // A pipe or device named as a layer would hold the whole project's open for ever.
    if (const QString why = platform::whyNotAPlainFile(path); !why.isEmpty()) {
        if (error)
            *error = why;
        return nullptr;
    }
    if (cls == u"TGIS_LayerLAS" || (cls.isEmpty() && isPointCloudPath(path)))
        return std::make_unique<TGIS_LayerLAS>(path, name);
    if (cls.compare(u"TGIS_LayerOSM", Qt::CaseInsensitive) == 0) {
        auto l = std::make_unique<TGIS_LayerOSM>();
        l->SetName(name);
        l->SetPath(path);
        return l;
    }
    if (auto l = createPixelKind(path, cls)) {
        l->SetName(name);
        l->SetPath(path);
        return l;
    }
    if (isPixelClass(cls)) {
        auto l = std::make_unique<TGIS_LayerPixel>();
        l->SetName(name);
        l->SetPath(path);
        return l;
    }
    QString why;
    if (auto l = GisCreateLayer(name, path, &why))
        return l;
    // A named class that cannot be created is reported. Falling through to an image would hide the
    // reason behind a failure to read the file as a picture.
    if (!cls.isEmpty()) {
        if (error)
            *error = why;
        return nullptr;
    }
    // A file opened on its own: an image when no vector storage takes it.
    auto l = std::make_unique<TGIS_LayerPixel>();
    // Nothing has looked at the file's contents as an image yet, so whether it is one shows only
    // when the caller opens the layer.
    l->SetName(name);
    l->SetPath(path);
    return l;
}

// Every counted entry has a section of its own, so a count beyond the file's
// sections is damage: reading it as written would loop for minutes or exhaust
// memory on one broken line.
int boundedCount(const platform::IniFile& ini, int count)
{
    // "Layers=2000000000" in a file of 12 sections gives 12. A negative count passes through, and
    // the callers' loops then do not run.
    return std::min(count, int(ini.ReadSections().size()));
}

// The style sections of the layers that have them (vector layers, point clouds).
TGIS_ParamsList* paramsOf(TGIS_Layer& layer)
{
    // The pointer leads into the layer and is valid only as long as the layer is. The static_cast
    // needs IsVector to be true for TGIS_LayerVector objects alone.
    if (layer.IsVector())
        return &static_cast<TGIS_LayerVector&>(layer).ParamsList();
    if (auto* cloud = dynamic_cast<TGIS_LayerLAS*>(&layer))
        return &cloud->ParamsList();
    return nullptr;
}

void readParams(const platform::IniFile& ini, int i, TGIS_ParamsList& list)
{
    const int count = boundedCount(ini, ini.ReadInteger(layerSection(i), QStringLiteral("Sections"), 0));
    // Without stored sections the layer keeps the styles it has, for example those set while
    // opening.
    if (count <= 0)
        return;
    list.Clear();
    for (int n = 1; n <= count; ++n) {
        // The first section goes into the one that is current after Clear, the later ones are
        // appended. The reference is used up before the next Add, which may move the sections.
        TGIS_ParamsSectionVector& sec = n == 1 ? list.Current() : list.Add();
        // Starts an added section from the defaults, so a key missing in the file does not take
        // its value from whatever Add put there.
        if (n > 1)
            sec = TGIS_ParamsSectionVector();
        const QString s = styleSection(i, n);
        for (const QString& key : ini.ReadSection(s))
            sec.SetAsText(key, decodeValue(ini.ReadString(s, key, QString())));
    }
    // Comes last, as the selected section has to exist first.
    list.SetSelected(ini.ReadInteger(layerSection(i), QStringLiteral("Selected"), 0));
}

// The look of the view: background, rotation, the selection highlight and
// the unrotated extent.
void writeViewSettings(platform::IniFile& ini, const TGIS_ProjectView& view)
{
    // Only values that are set are written. A missing key reads back as unset, so "not chosen"
    // survives a save and differs from a stored default.
    if (view.Color)
        ini.WriteString(kMain, QStringLiteral("Color"), TGIS_ParamColor(*view.Color).AsText());
    if (view.Rotation)
        ini.WriteString(kMain, QStringLiteral("Rotation"), number(*view.Rotation));
    if (view.SelectionColor)
        ini.WriteString(kMain, QStringLiteral("SelectionColor"), TGIS_ParamColor(*view.SelectionColor).AsText());
    if (view.SelectionWidth)
        ini.WriteString(kMain, QStringLiteral("SelectionWidth"), number(*view.SelectionWidth));
    if (view.SelectionTransparency)
        ini.WriteInteger(kMain, QStringLiteral("SelectionTransparency"), *view.SelectionTransparency);
    if (view.SelectionOutlineOnly)
        ini.WriteBool(kMain, QStringLiteral("SelectionOutlineOnly"), *view.SelectionOutlineOnly);
    // An empty or reversed extent, or one with NaN, is not written; readViewSettings makes the
    // same test on the way back.
    if (const auto& e = view.Extent; e && e->XMax > e->XMin && e->YMax > e->YMin) {
        ini.WriteString(kMain, QStringLiteral("XMin"), number(e->XMin));
        ini.WriteString(kMain, QStringLiteral("YMin"), number(e->YMin));
        ini.WriteString(kMain, QStringLiteral("XMax"), number(e->XMax));
        ini.WriteString(kMain, QStringLiteral("YMax"), number(e->YMax));
    }
}

// Values missing or not readable stay unset.
TGIS_ProjectView readViewSettings(const platform::IniFile& ini)
{
    auto color = [&](const char* key) -> std::optional<TGIS_Color> {
        const auto c = TGIS_ParamColor::FromText(ini.ReadString(kMain, QString::fromLatin1(key), QString()));
        // A colour bound to something else is no fixed colour and cannot be used for the view, so
        // it counts as unset.
        if (!c || c->Binding.IsSet())
            return std::nullopt;
        return c->Value;
    };
    auto real = [&](const char* key) -> std::optional<double> {
        bool ok = false;
        const double v = ini.ReadString(kMain, QString::fromLatin1(key), QString()).trimmed().toDouble(&ok);
        return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    // The engine answers a value that does not read with the default it is
    // given: one that reads gives the same answer for any default.
    auto integer = [&](const char* key) -> std::optional<int> {
        const QString k = QString::fromLatin1(key);
        const int v = ini.ReadInteger(kMain, k, 0);
        // "abc" answers 0 and then 1, which differ, so it stays unset; "50" answers 50 both times.
        return v == ini.ReadInteger(kMain, k, 1) ? std::optional<int>(v) : std::nullopt;
    };
    auto flag = [&](const char* key) -> std::optional<bool> {
        const QString k = QString::fromLatin1(key);
        const bool v = ini.ReadBool(kMain, k, false);
        return v == ini.ReadBool(kMain, k, true) ? std::optional<bool>(v) : std::nullopt;
    };
    TGIS_ProjectView view;
    view.Color = color("Color");
    view.Rotation = real("Rotation");
    view.SelectionColor = color("SelectionColor");
    // A negative width is dropped, while a transparency out of range is pulled in below: 150
    // becomes 100.
    if (const auto w = real("SelectionWidth"); w && *w >= 0)
        view.SelectionWidth = *w;
    if (const auto t = integer("SelectionTransparency"))
        view.SelectionTransparency = std::clamp(*t, 0, 100);
    view.SelectionOutlineOnly = flag("SelectionOutlineOnly");
    const auto coord = [&](const char* key, bool* ok) {
        return ini.ReadString(kMain, QString::fromLatin1(key), QString()).toDouble(ok);
    };
    bool ok[4];
    // Each call writes its own flag, so the order in which the arguments are evaluated does not
    // matter. The extent counts only when all four numbers read and enclose an area.
    const TGIS_Extent extent(coord("XMin", &ok[0]), coord("YMin", &ok[1]), coord("XMax", &ok[2]), coord("YMax", &ok[3]));
    if (ok[0] && ok[1] && ok[2] && ok[3] && extent.XMax > extent.XMin && extent.YMax > extent.YMin)
        view.Extent = extent;
    return view;
}

// --- the XML project form (<TatukGIS><Layers><Layer Name Path><Sections><Section>...)

bool isXmlProject(const QString& file)
{
    QFile f(file);
    // A file that cannot be opened is not called XML; the INI reader then gets it and reports the
    // reason.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = f.read(512);
    // The mark has to go before trimming, which removes blanks but not these bytes.
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<TatukGIS");
}

bool xmlYes(const QString& v)
{
    // Anything else, an empty text included, means no.
    const QString t = v.trimmed();
    return t.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
           t.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || t == u"1";
}

struct XmlSection {
    QMap<QString, QString> values; // element path inside the section ("Marker.Size") -> text
};

struct XmlLayer {
    QString name;
    QString path;
    QList<XmlSection> sections;
};

// Reads the elements of one section; the reader stands on <Section>.
XmlSection readXmlSection(QXmlStreamReader& xml)
{
    XmlSection sec;
    QStringList path;
    // Keeps the open elements as a path: <Marker><Size>5</Size></Marker> stores "5" under
    // "Marker.Size". Leaves the reader on </Section>, so readXmlLayers can go on from there. A
    // syntax error ends the loop through atEnd, with the values read so far.
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            path << xml.name().toString();
        } else if (t == QXmlStreamReader::Characters && !xml.isWhitespace() && !path.isEmpty()) {
            // The reader may deliver one element's text in several pieces, so they are appended.
            sec.values[path.join(u'.')] += xml.text().toString();
        } else if (t == QXmlStreamReader::EndElement) {
            if (path.isEmpty())
                break; // </Section>
            path.removeLast();
        }
    }
    return sec;
}

QList<XmlLayer> readXmlLayers(QXmlStreamReader& xml)
{
    QList<XmlLayer> layers;
    // Points at the newest entry of layers. An append may move the entries, so it is set anew
    // after each one. A section that comes before any layer has nowhere to go and is passed over.
    XmlLayer* current = nullptr;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"Layer") {
            layers.append({xml.attributes().value(QLatin1String("Name")).toString(),
                           xml.attributes().value(QLatin1String("Path")).toString(), {}});
            current = &layers.last();
        } else if (xml.name() == u"Section" && current) {
            current->sections << readXmlSection(xml);
        }
    }
    return layers;
}

std::optional<double> xmlNumber(const XmlSection& sec, const QString& key)
{
    bool ok = false;
    // A missing key gives an empty text, which does not convert and so counts as unset.
    const double v = sec.values.value(key).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// A section's style. The smaller of MinScale and MaxScale is the lower bound
// (writers disagree on their order); 0 is a value here, not "no limit".
void applyXmlSection(const XmlSection& x, TGIS_ParamsSectionVector& sec)
{
    // Element path on the left, the style's own key on the right.
    static const char* const keys[][2] = {
        {"Marker.Size", "Marker.Size"},         {"Marker.Color", "Marker.Color"},
        {"Marker.SmartSize", "Marker.SmartSize"}, {"Marker.Style", "Marker.Style"},
        {"Marker.OutlineColor", "Marker.OutlineColor"}, {"Line.Color", "Line.Color"},
        {"Line.Width", "Line.Width"},           {"Area.Color", "Area.Color"},
        {"Area.OutlineColor", "Area.OutlineColor"}, {"Query", "Query"},
    };
    for (const auto& k : keys) {
        const QString v = x.values.value(QString::fromLatin1(k[0])).trimmed();
        // An empty element leaves the section's default alone.
        if (!v.isEmpty())
            sec.SetAsText(QString::fromLatin1(k[1]), v);
    }
    // Tested by presence, not by content: a missing element keeps the default, while one that is
    // there but empty means no.
    if (x.values.contains(QStringLiteral("Visible")))
        sec.Visible = xmlYes(x.values.value(QStringLiteral("Visible")));
    if (x.values.contains(QStringLiteral("Active")))
        sec.Active = xmlYes(x.values.value(QStringLiteral("Active")));
    if (x.values.contains(QStringLiteral("Ground")))
        sec.SetAsText(QStringLiteral("Ground"), x.values.value(QStringLiteral("Ground")).trimmed());
    const auto lo = xmlNumber(x, QStringLiteral("MinScale"));
    const auto hi = xmlNumber(x, QStringLiteral("MaxScale"));
    if (lo || hi) {
        // MinScale 5000 with MaxScale 1000 gives 1000..5000. With only one of them present the
        // other counts as 0, so 5000 alone gives 0..5000.
        const double a = lo.value_or(0.0), b = hi.value_or(0.0);
        sec.MinScale = std::min(a, b);
        sec.MaxScale = std::max(a, b);
    }
}

bool openXmlProject(TGIS_Map& map, const QString& file, QString* error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("プロジェクトファイルを開けません: %1\n%2").arg(file, f.errorString());
        return false;
    }
    QXmlStreamReader xml(&f);
    const QList<XmlLayer> layers = readXmlLayers(xml);
    // A file that breaks off after some layers is still used: these are opened, and the syntax
    // error is added to the messages at the end.
    if (xml.hasError() && layers.isEmpty()) {
        if (error)
            *error = QStringLiteral("プロジェクトファイルを読み込めません: %1\n%2 行: %3")
                         .arg(file)
                         .arg(xml.lineNumber())
                         .arg(xml.errorString());
        return false;
    }
    const QString folder = QFileInfo(file).absolutePath();
    QStringList failed;
    for (const XmlLayer& x : layers) {
        // Projects written on Windows separate folders with "\".
        QString stored = x.path;
        // An inline definition is no path, and a backslash in it may mean something, so it is left
        // alone.
        if (!stored.startsWith(u'['))
            stored.replace(u'\\', u'/');
        const QString local = localDataPath(stored, folder);
        QString why;
        // The XML names no class, so the kind is found from the path and the file.
        auto layer = createLayer(x.name, local, QString(), &why);
        if (!layer) {
            failed << QStringLiteral("%1: %2").arg(x.name, why);
            continue;
        }
        // Gives an empty section when the layer has none, which makes the lookups below find
        // nothing instead of needing a test each.
        const XmlSection first = x.sections.value(0);
        // Set before Open, so that texts read while opening already use it.
        if (const auto cp = xmlNumber(first, QStringLiteral("CodePage")))
            layer->SetCodePage(int(*cp));
        if (!layer->Open()) {
            failed << QStringLiteral("%1: %2").arg(x.name, layer->LastError());
            continue;
        }
        layer->SetCaption(first.values.value(QStringLiteral("Caption")));
        layer->SetHideFromLegend(xmlYes(first.values.value(QStringLiteral("HideFromLegend"))));
        // A layer without sections in the file keeps the styles it opened with. Caption and legend
        // visibility are the layer's own here, but are stored in its first section.
        if (TGIS_ParamsList* params = paramsOf(*layer); params && !x.sections.isEmpty()) {
            params->Clear();
            for (qsizetype n = 0; n < x.sections.size(); ++n) {
                TGIS_ParamsSectionVector& sec = n == 0 ? params->Current() : params->Add();
                if (n > 0)
                    sec = TGIS_ParamsSectionVector();
                // A point cloud keeps its own marker unless the section sets one.
                if (n == 0 && !layer->IsVector())
                    sec.Marker.Size = TGIS_ParamSize::FromInt(-2);
                applyXmlSection(x.sections[n], sec);
                sec.Caption = x.sections[n].values.value(QStringLiteral("Caption"));
            }
            params->SetSelected(0);
        }
        // From here the map owns the layer; one that failed above was destroyed at its continue
        // and never reached the map.
        map.Add(std::move(layer));
    }
    // Set even when layers failed, because the map now holds what could be read of this project.
    map.SetProjectFile(file);
    if (xml.hasError())
        failed << QStringLiteral("%1 行: %2").arg(xml.lineNumber()).arg(xml.errorString());
    if (!failed.isEmpty()) {
        if (error)
            *error = QStringLiteral("プロジェクトのレイヤーを開けませんでした:\n") + failed.join(u'\n');
        return false;
    }
    return true;
}

// What a save-as keeps of the file it replaces: its leading comments and
// blank lines (and a UTF-8 mark, which keeps the file UTF-8). Anything else
// before the first section would still be the new file's start: the text of
// an XML project would have it read as that project again. A file that is
// there but cannot be read is left to the INI engine, which refuses to write
// over it.
platform::IniFile replacedFile(const QString& file, bool utf8 = false)
{
    QFile f(file);
    // A pipe at the name is not waited on: the INI engine refuses it.
    if (!platform::whyNotAPlainFile(file).isEmpty() || (f.exists() && !f.open(QIODevice::ReadOnly)))
        return platform::IniFile(file);
    static const QByteArray bom("\xEF\xBB\xBF");
    QByteArray head;
    // Peeks, so a file without the mark loses none of its first line. A mark already there is
    // kept; otherwise one is added only when utf8 asks for it.
    if (f.isOpen() && f.peek(bom.size()) == bom)
        head = f.read(bom.size());
    else if (utf8)
        head = bom;
    // Copies up to the first line that is neither blank nor a comment: of "; my notes", an empty
    // line and "[TTKProject]" the first two stay. When nothing was opened, head holds at most the
    // mark.
    while (f.isOpen() && !f.atEnd()) {
        const QByteArray line = f.readLine();
        const QByteArray text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith(';'))
            break;
        head += line;
    }
    return platform::IniFile(file, head);
}

} // namespace

bool GisIsProjectPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"ttkproject" || suffix == u"ttkgp";
}

bool GisReadProject(TGIS_Map& map, const QString& path, TGIS_ProjectView* view, QString* error,
                    const TGIS_ProjectCSSetter& setCS)
{
    // Cleared before any check, so after every early return, and for an XML project, the caller
    // finds no values left over from before.
    if (view)
        *view = TGIS_ProjectView();
    const QString file = platform::localPathFromStored(path);
    if (!QFileInfo::exists(file)) {
        if (error)
            *error = QStringLiteral("プロジェクトファイルが見つかりません: %1").arg(path);
        return false;
    }
    // Checked before anything opens the file, since opening a pipe could wait without end.
    if (const QString why = platform::whyNotAPlainFile(file); !why.isEmpty()) {
        if (error)
            *error = QStringLiteral("プロジェクトファイルを開けません: %1\n%2").arg(path, why);
        return false;
    }
    // The XML form brings neither a coordinate system nor view settings, so view and setCS are not
    // passed on.
    if (isXmlProject(file))
        return openXmlProject(map, file, error);
    platform::IniFile ini(file);
    // Any text file can load as INI to some degree; the main section is what makes it a project.
    if (!ini.loadError().isEmpty() || !ini.SectionExists(kMain)) {
        if (error)
            *error = ini.loadError().isEmpty()
                         ? QStringLiteral("プロジェクトファイルではありません: %1").arg(path)
                         : QStringLiteral("プロジェクトファイルを開けません: %1\n%2").arg(path, ini.failureReason());
        return false;
    }
    const QString folder = QFileInfo(file).absolutePath();
    // Done before the layers are added. A caller that gives setCS decides itself how the system is
    // applied; the map is then not touched here.
    if (auto cs = csFromText(ini.ReadString(kMain, QStringLiteral("CS"), QString()))) {
        if (setCS)
            setCS(std::move(cs));
        else
            map.SetCS(std::move(cs));
    }
    QStringList failed;
    const int layers = boundedCount(ini, ini.ReadInteger(kMain, QStringLiteral("Layers"), 0));
    for (int i = 1; i <= layers; ++i) {
        const QString s = layerSection(i);
        auto text = [&](const char* key) { return decodeValue(ini.ReadString(s, QString::fromLatin1(key), QString())); };
        const QString name = text("Name");
        const QString stored = text("Path");
        const QString local = localDataPath(stored, folder);
        QString why;
        auto layer = createLayer(name, local, text("Class"), &why);
        if (!layer) {
            failed << QStringLiteral("%1: %2").arg(name, why);
            continue;
        }
        const QString sub = text("Sublayer Name");
        // The parameters have to be in place before Open, which needs them to find the table.
        if (auto* st = dynamic_cast<TGIS_LayerVectorStored*>(layer.get())) {
            // The size test leaves out a bare "SQL." without a name. Keys that name the data file
            // are skipped, so a project cannot lead the layer away from its Path line.
            for (const QString& key : ini.ReadSection(s))
                if (key.startsWith(kSqlPrefix, Qt::CaseInsensitive) && key.size() > kSqlPrefix.size() &&
                    !isPathKey(key.mid(kSqlPrefix.size())))
                    st->SetSQLParameter(key.mid(kSqlPrefix.size()), decodeValue(ini.ReadString(s, key, QString())));
            if (!sub.isEmpty())
                st->SetSQLParameter(QStringLiteral("LAYER"), sub);
        }
        layer->SetCodePage(ini.ReadInteger(s, QStringLiteral("CodePage"), 0));
        if (!layer->Open()) {
            failed << QStringLiteral("%1: %2").arg(name, layer->LastError());
            continue;
        }
        layer->SetCaption(text("Caption"));
        // A system found in the data itself wins; the stored one only fills the gap.
        if (!layer->CS())
            if (auto cs = csFromText(text("CS")))
                layer->SetCS(cs);
        layer->SetTransparency(ini.ReadInteger(s, QStringLiteral("Transparency"), 100));
        layer->SetBasemap(ini.ReadBool(s, QStringLiteral("Basemap"), false));
        layer->SetHideFromLegend(ini.ReadBool(s, QStringLiteral("HideFromLegend"), false));
        layer->SetCachedPaint(ini.ReadBool(s, QStringLiteral("CachedPaint"), false));
        const QString config = text("ConfigName");
        // An empty name stays empty and is not resolved against the project's folder.
        layer->SetConfigName(config.isEmpty() ? config : platform::localPathFromStored(config, folder));
        layer->SetUseConfig(ini.ReadBool(s, QStringLiteral("UseConfig"), false));
        // After Open, so the stored styles replace those that opening may have set.
        if (TGIS_ParamsList* params = paramsOf(*layer))
            readParams(ini, i, *params);
        if (layer->IsVector()) {
            auto* v = static_cast<TGIS_LayerVector*>(layer.get());
            // The layer's own state is the default, so a project without this key does not change
            // it.
            v->SetReadOnly(ini.ReadBool(s, QStringLiteral("ReadOnly"), v->IsReadOnly()));
        }
        if (auto* px = dynamic_cast<TGIS_LayerPixel*>(layer.get())) {
            // These two are plain numbers as number() writes them; a missing or unreadable one
            // becomes 0.
            px->SetMinScale(ini.ReadString(s, QStringLiteral("MinScale"), QStringLiteral("0")).toDouble());
            px->SetMaxScale(ini.ReadString(s, QStringLiteral("MaxScale"), QStringLiteral("0")).toDouble());
        }
        layer->SetActive(ini.ReadBool(s, QStringLiteral("Active"), true));
        map.Add(std::move(layer));
    }
    TGIS_HierarchyManager& h = map.Hierarchy();
    const int groups = boundedCount(ini, ini.ReadInteger(kMain, QStringLiteral("Groups"), 0));
    int tooDeep = 0;
    for (int i = 1; i <= groups; ++i) {
        const QString s = groupSection(i);
        const QString name = decodeValue(ini.ReadString(s, QStringLiteral("Name"), QString()));
        const QString parent = decodeValue(ini.ReadString(s, QStringLiteral("Parent"), QString()));
        if (name.isEmpty())
            continue;
        // Groups are addressed by their whole path: parent "A\B" and name "C" make "A\B\C". The
        // writer stores the parent as such a path too.
        TGIS_HierarchyGroup* g = h.FindOrCreatePath(parent.isEmpty() ? name : parent + u'\\' + name);
        if (!g) {
            // Counted instead of named, and reported once below with the permitted depth.
            ++tooDeep; // the only path FindOrCreatePath refuses that has a name
            continue;
        }
        g->SetCaption(decodeValue(ini.ReadString(s, QStringLiteral("Caption"), QString())));
        g->SetActive(ini.ReadBool(s, QStringLiteral("Active"), true));
        g->SetCollapsed(ini.ReadBool(s, QStringLiteral("Collapsed"), false));
        // Layers are listed by name, separated by semicolons; empty entries are skipped.
        for (const QString& l : decodeValue(ini.ReadString(s, QStringLiteral("Layers"), QString())).split(u';', Qt::SkipEmptyParts))
            g->AddLayer(l);
    }
    // Filled even when some layers failed, so that what did open is shown as it was saved.
    if (view)
        *view = readViewSettings(ini);
    map.SetProjectFile(file);
    QStringList problems;
    if (!failed.isEmpty())
        problems << QStringLiteral("プロジェクトのレイヤーを開けませんでした:\n") + failed.join(u'\n');
    if (tooDeep > 0)
        problems << QStringLiteral("グループの階層が深すぎるため、%1 個のグループを読み込みませんでした（%2 階層まで）")
                        .arg(tooDeep)
                        .arg(GisMaxGroupDepth);
    if (!problems.isEmpty()) {
        if (error)
            *error = problems.join(u'\n');
        // False here means "not everything", not "nothing": the layers and groups that could be
        // read are in the map and stay there.
        return false;
    }
    return true;
}

bool GisReadDataFile(TGIS_Map& map, const QString& path, QString* error)
{
    QString why;
    // The name is the file's without its last extension: "roads.v2.shp" becomes "roads.v2". No
    // class is given, so an unknown file is tried as an image.
    auto layer = createLayer(QFileInfo(path).completeBaseName(), path, QString(), &why);
    // The map is touched only after opening succeeded. The reason comes from the layer if there is
    // one, otherwise from createLayer.
    if (!layer || !layer->Open()) {
        if (error)
            *error = layer ? layer->LastError() : why;
        return false;
    }
    map.Add(std::move(layer));
    return true;
}

TGIS_Map::Reader GisMapFileReader(TGIS_Map& map, TGIS_ProjectView* view)
{
    // Keeps a reference to map and the bare view pointer, so both must live as long as the
    // returned reader is used.
    return [&map, view](const QString& path, QString* error) {
        return GisIsProjectPath(path) ? GisReadProject(map, path, view, error) : GisReadDataFile(map, path, error);
    };
}

bool GisWriteProject(TGIS_Map& map, const QString& path, const TGIS_ProjectView& view, bool relativePaths,
                     QString* error)
{
    // Made absolute first, since relative layer paths are worked out from this folder.
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(file).absolutePath();
    // May run twice, when the text turns out not to fit CP932, so it writes only into the ini it
    // is given and leaves the map unchanged.
    const auto fill = [&](platform::IniFile& ini) {
        auto put = [&](const QString& s, const QString& key, const QString& value) { ini.WriteString(s, key, encodeValue(value)); };
        ini.WriteInteger(kMain, QStringLiteral("Version"), 1);
        put(kMain, QStringLiteral("CS"), csText(map.CS()));
        writeViewSettings(ini, view);
        // Counts written layers, not the map's items: of three layers with the second held in
        // memory, the third becomes "Layer2". The reader needs numbers without gaps.
        int i = 0;
        for (TGIS_Layer* l : map.Items()) {
            if (l->Path().trimmed().isEmpty())
                continue; // held only in memory: nothing a project could open again
            const QString s = layerSection(++i);
            put(s, QStringLiteral("Name"), l->Name());
            put(s, QStringLiteral("Caption"), l->Caption() == l->Name() ? QString() : l->Caption());
            put(s, QStringLiteral("Class"), l->ClassName());
            {
                // The mode suffix is taken off, so that the path is worked out for the real file,
                // and put back behind the result.
                const QString file = TGIS_LayerLAS::StripModeSuffix(l->Path());
                put(s, QStringLiteral("Path"), storedPath(file, folder, relativePaths) + l->Path().mid(file.size()));
            }
            if (auto* st = dynamic_cast<TGIS_LayerVectorStored*>(l)) {
                const QMap<QString, QString> sql = st->SQLParameters();
                for (auto it = sql.cbegin(); it != sql.cend(); ++it) {
                    // Goes under its own key, the one the reader looks for; as an "SQL." line it
                    // would be skipped there by isPathKey.
                    if (it.key().compare(QLatin1String("LAYER"), Qt::CaseInsensitive) == 0) {
                        if (!it.value().isEmpty())
                            put(s, kSublayer, it.value());
                    } else if (it.key().trimmed().compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0) {
                        // A database password never goes into a project file: the
                        // server's own password file or the environment supplies it.
                    } else if (!it.key().trimmed().isEmpty() && !it.key().contains(u'=') && !isPathKey(it.key())) {
                        // A key containing "=" never gets here: the INI line would be split at
                        // that sign and read back as another key.
                        put(s, kSqlPrefix + it.key().trimmed(), it.value());
                    }
                }
            }
            ini.WriteBool(s, QStringLiteral("Active"), l->Active());
            ini.WriteInteger(s, QStringLiteral("Transparency"), l->Transparency());
            ini.WriteBool(s, QStringLiteral("Basemap"), l->IsBasemap());
            ini.WriteBool(s, QStringLiteral("HideFromLegend"), l->HideFromLegend());
            ini.WriteBool(s, QStringLiteral("CachedPaint"), l->CachedPaint());
            ini.WriteInteger(s, QStringLiteral("CodePage"), l->CodePage());
            put(s, QStringLiteral("CS"), csText(l->CS()));
            // Stored by the same rule as the data path, so project and configuration can be moved
            // together.
            if (!l->ConfigName().isEmpty())
                put(s, QStringLiteral("ConfigName"), storedPath(l->ConfigName(), folder, relativePaths));
            ini.WriteBool(s, QStringLiteral("UseConfig"), l->UseConfig());
            if (l->IsVector())
                ini.WriteBool(s, QStringLiteral("ReadOnly"), static_cast<const TGIS_LayerVector*>(l)->IsReadOnly());
            if (const TGIS_ParamsList* params = paramsOf(*l)) {
                const TGIS_ParamsList& list = *params;
                ini.WriteInteger(s, QStringLiteral("Sections"), list.Count());
                ini.WriteInteger(s, QStringLiteral("Selected"), list.Selected());
                // Writes each known key of every section, so the file does not depend on the
                // defaults of the program that reads it. The list counts from 0, the section names
                // from 1.
                for (int n = 0; n < list.Count(); ++n)
                    for (const QString& key : TGIS_ParamsSectionVector::Keys())
                        put(styleSection(i, n + 1), key, list.Items(n).GetAsText(key));
            }
            if (const auto* px = dynamic_cast<const TGIS_LayerPixel*>(l)) {
                // Written as text with full precision and without encodeValue, as a number holds
                // nothing to escape.
                ini.WriteString(s, QStringLiteral("MinScale"), number(px->MinScale()));
                ini.WriteString(s, QStringLiteral("MaxScale"), number(px->MaxScale()));
            }
        }
        // Known only after the loop, since layers without a path are left out.
        ini.WriteInteger(kMain, QStringLiteral("Layers"), i);
        const TGIS_HierarchyManager& h = map.Hierarchy();
        for (int g = 0; g < h.GroupCount(); ++g) {
            const TGIS_HierarchyGroup* grp = h.Group(g);
            const QString s = groupSection(g + 1);
            put(s, QStringLiteral("Name"), grp->Name());
            put(s, QStringLiteral("Caption"), grp->Caption() == grp->Name() ? QString() : grp->Caption());
            // The parent's full path, since groups under different parents may share a name; empty
            // for a top-level group.
            put(s, QStringLiteral("Parent"), grp->Parent() ? grp->Parent()->Path() : QString());
            ini.WriteBool(s, QStringLiteral("Active"), grp->Active());
            ini.WriteBool(s, QStringLiteral("Collapsed"), grp->Collapsed());
            put(s, QStringLiteral("Layers"), grp->Layers().join(u';'));
        }
        ini.WriteInteger(kMain, QStringLiteral("Groups"), h.GroupCount());
    };
    // Save-as over another file replaces it whole; only its leading comments stay.
    platform::IniFile ini = replacedFile(file);
    fill(ini);
    if (ini.lostCharacters()) {
        // A name, caption or path that CP932 has no form for would come back as
        // "?" and its layer would not open again: such a project is written as
        // UTF-8 with its mark, which the reader takes as well.
        ini = replacedFile(file, true);
        // The new object starts with the leading comments alone, so everything is put in again.
        fill(ini);
    }
    if (!ini.save()) {
        if (error)
            *error = QStringLiteral("プロジェクトファイルを保存できませんでした: %1\n%2").arg(path, ini.failureReason());
        return false;
    }
    // Only after a successful save: a failed save-as leaves the map tied to its former project
    // file.
    map.SetProjectFile(file);
    return true;
}
