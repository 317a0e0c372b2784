/*
 * Turns a WMTS definition or capabilities address into a raster source that GDAL can draw. Open
 * and GetAvailableLayers share one path: the definition is read into the member fields, the
 * capabilities are downloaded, and a streaming parser reduces them to layers, formats, matrix sets
 * and tile addresses. GetAvailableLayers lists that result, while Open picks one layer, checks its
 * tile addresses, stores the document in GDAL's memory file system and passes GDAL a small XML
 * description pointing there. The tile cache folder is process-wide state behind a mutex; the
 * remaining state belongs to the layer object.
 */
#include "kernel/GisLayerWMTS.h"

#include "kernel/GisGdal_p.h"
#include "kernel/GisLayerDefinition.h"
#include "platform/NetworkAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

#include <cpl_http.h>
#include <cpl_vsi.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Returns a reference to the shared string, so callers must hold cacheFolderMutex() for as long as
// they use it. Empty means that no folder has been set.
QString& cacheFolderSetting()
{
    static QString folder;
    return folder;
}

QMutex& cacheFolderMutex()
{
    static QMutex m;
    return m;
}

// Lets unique_ptr release a fetch result on every return path; the struct comes from GDAL and must
// go back through its own destroy call.
struct HttpResultFree {
    void operator()(CPLHTTPResult* r) const { CPLHTTPDestroyResult(r); }
};

// The capabilities GDAL reads, as an in-memory file that lives as long as the
// layer and every drawing that still uses it.
std::shared_ptr<const void> makeMemoryFile(const QByteArray& bytes, QString* name)
{
    // The counter gives each document its own path, so two layers open at once, or a reopened
    // layer whose old drawing is still running, do not overwrite each other's file.
    static std::atomic<int> serial{0};
    const QByteArray path = QByteArrayLiteral("/vsimem/brevant_wmts/caps_") + QByteArray::number(++serial) + ".xml";
    // Must come from CPLMalloc: the TRUE below hands the buffer to GDAL, which frees it when the
    // file is unlinked. The extra byte holds a terminating zero and is not counted in the file's
    // length.
    auto* buffer = static_cast<GByte*>(CPLMalloc(size_t(bytes.size()) + 1));
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = 0;
    VSILFILE* f = VSIFileFromMemBuffer(path.constData(), buffer, vsi_l_offset(bytes.size()), TRUE);
    if (!f) {
        CPLFree(buffer);
        return nullptr;
    }
    // Closes only the handle; the file stays readable under its path until it is unlinked.
    VSIFCloseL(f);
    *name = QString::fromUtf8(path);
    // The shared pointer carries a copy of the path, not the XML. When the last holder lets go,
    // the deleter unlinks the file, which also frees the buffer, and then deletes the path.
    auto* owned = new QByteArray(path);
    return std::shared_ptr<const void>(owned, [](const QByteArray* p) {
        VSIUnlink(p->constData());
        delete p;
    });
}

// Escapes &, <, > and double quotes, so that a layer identifier or folder name containing them
// cannot break the XML description built in Open.
QString xmlText(const QString& s)
{
    return s.toHtmlEscaped();
}

// Index of the element named `local` among the open elements, from the innermost.
bool parentIs(const QStringList& stack, const char* local)
{
    return stack.size() >= 2 && stack[stack.size() - 2] == QLatin1String(local);
}

} // namespace

// In the inline form a backslash followed by n ends a line, so one inside a value would start a
// new key. Real line breaks go first: a backslash and an n separated only by a line break become
// adjacent and are then removed too.
QString GisCleanWmtsValue(QString value)
{
    value.remove(u'\r');
    value.remove(u'\n');
    value.remove(QStringLiteral("\\n"));
    return value.trimmed();
}

QStringList GisWmtsDefinitionLines(const TGIS_WmtsDefinition& d)
{
    return {QStringLiteral("[TatukGIS Layer]"),
            QString(),
            QStringLiteral("Storage=WMTS"),
            QStringLiteral("Layer=") + GisCleanWmtsValue(d.Layer),
            QStringLiteral("Url=") + GisCleanWmtsValue(d.Url),
            QStringLiteral("TileMatrixSet=") + GisCleanWmtsValue(d.TileMatrixSet),
            QStringLiteral("ImageFormat=") + GisCleanWmtsValue(d.ImageFormat),
            QStringLiteral("InvertAxis=") + (d.InvertAxis ? QStringLiteral("True") : QStringLiteral("False"))};
}

// Only wholly empty lines are skipped. A key without a value, such as "ImageFormat=", is still
// written.
QString GisWmtsInlineDefinition(const TGIS_WmtsDefinition& d)
{
    QString text;
    for (const QString& line : GisWmtsDefinitionLines(d))
        if (!line.isEmpty())
            text += line + QStringLiteral("\\n");
    return text;
}

// Walks the document once, keeping the open elements on a stack. The parent check is what
// separates a layer's own Identifier from one nested deeper, for instance inside its Style. Names
// are compared without their namespace prefix. Callers must look at Error before using the lists,
// because a document that breaks off halfway leaves the entries read so far.
GisWmtsCapabilities GisParseWmtsCapabilities(QByteArrayView xml)
{
    GisWmtsCapabilities caps;
    QXmlStreamReader r(QByteArray(xml.data(), xml.size()));
    QStringList stack; // local names of the open elements
    // Points into caps.Layers, where an append may move the elements. That is harmless here
    // because the pointer is set again right after each append.
    GisWmtsCapabilities::Layer* layer = nullptr;
    bool inGetTile = false;
    bool sawCapabilities = false;
    const auto text = [&r, &stack] {
        // readElementText stops on the end element, which then is not seen below.
        const QString t = GisCleanWmtsValue(r.readElementText(QXmlStreamReader::SkipChildElements));
        // Pops the element here because its end tag has already been consumed; without this the
        // stack would stay one level too deep and later parent checks would fail.
        stack.removeLast();
        return t;
    };
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement()) {
            // The closing element is still on the stack at this point, so parentIs sees the same
            // picture as at the start tag. The pop has to come after these tests.
            if (r.name() == u"Layer" && parentIs(stack, "Contents"))
                layer = nullptr;
            else if (r.name() == u"Operation")
                inGetTile = false;
            if (!stack.isEmpty())
                stack.removeLast();
            continue;
        }
        if (!r.isStartElement())
            continue;
        const QString name = r.name().toString();
        stack << name;
        // Only the root element decides whether this is a capabilities document; a server's
        // well-formed XML error report is rejected this way.
        if (stack.size() == 1)
            sawCapabilities = name == u"Capabilities";
        if (name == u"Layer" && parentIs(stack, "Contents")) {
            caps.Layers.append(GisWmtsCapabilities::Layer{});
            layer = &caps.Layers.last();
        } else if (name == u"Operation" && r.attributes().value(QStringLiteral("name")) == u"GetTile") {
            inGetTile = true;
        } else if (inGetTile && name == u"Get") {
            // The href attribute is looked up by its XLink namespace, so the prefix the server
            // chose does not matter.
            const QString href =
                GisCleanWmtsValue(r.attributes().value(QStringLiteral("http://www.w3.org/1999/xlink"), QStringLiteral("href")).toString());
            if (!href.isEmpty())
                caps.GetTileAddresses << href;
        } else if (layer && parentIs(stack, "Layer")) {
            if (name == u"Identifier")
                layer->Identifier = text();
            else if (name == u"Title")
                layer->Title = text();
            else if (name == u"Format")
                layer->Formats << text();
            else if (name == u"ResourceURL" &&
                     r.attributes().value(QStringLiteral("resourceType")).compare(u"tile", Qt::CaseInsensitive) == 0)
                layer->TileTemplates << GisCleanWmtsValue(r.attributes().value(QStringLiteral("template")).toString());
        } else if (layer && name == u"TileMatrixSet" && parentIs(stack, "TileMatrixSetLink")) {
            layer->MatrixSets << text();
        }
    }
    if (r.hasError())
        caps.Error = QStringLiteral("WMTS の能力文書を読み取れません (%1 行目: %2)").arg(r.lineNumber()).arg(r.errorString());
    else if (!sawCapabilities)
        caps.Error = QStringLiteral("WMTS の能力文書ではありません");
    return caps;
}

// A layer with 2 formats and 3 matrix sets gives 6 rows. A missing list counts as one empty entry,
// so a layer "roads" with neither still gives one row, named "roads;;".
QList<TGIS_LayerInfo> GisWmtsLayerInfos(const GisWmtsCapabilities& caps)
{
    QList<TGIS_LayerInfo> infos;
    for (const auto& l : caps.Layers) {
        const QString caption = l.Title.isEmpty() ? l.Identifier : l.Title;
        const QStringList formats = l.Formats.isEmpty() ? QStringList{QString()} : l.Formats;
        const QStringList sets = l.MatrixSets.isEmpty() ? QStringList{QString()} : l.MatrixSets;
        for (const QString& f : formats)
            for (const QString& m : sets)
                infos.append({caption, l.Identifier + u';' + f + u';' + m});
    }
    return infos;
}

QByteArray GisWmtsSwapTopLeftCorners(QByteArrayView xml)
{
    // Groups 1 and 4 are the tags, with or without a prefix, and groups 2 and 3 the two
    // coordinates. "90.0 -180.0" becomes "-180.0 90.0"; whitespace around the pair is dropped.
    static const QRegularExpression corner(
        QStringLiteral(R"((<(?:[\w.-]+:)?TopLeftCorner\b[^>]*>)\s*(\S+)\s+(\S+)\s*(</(?:[\w.-]+:)?TopLeftCorner>))"));
    QString text = QString::fromUtf8(xml.data(), xml.size());
    text.replace(corner, QStringLiteral("\\1\\3 \\2\\4"));
    return text.toUtf8();
}

bool GisFetchWmtsDocument(const QString& address, QByteArray* body, QString* error)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString shown = platform::AddressForDisplay(url);
    if (!platform::IsPermittedRemoteAddress(address)) {
        if (error)
            *error = platform::kHttpsRequiredMessage;
        return false;
    }
    // GDAL reports a failed transfer as an error too; the caller words its own.
    GisGdalErrorScope quiet(GisGdalErrorScope::Drivers::NotNeeded);
    const char* options[] = {"TIMEOUT=30", "MAX_RETRY=0", nullptr};
    const QByteArray u = url.toEncoded();
    std::unique_ptr<CPLHTTPResult, HttpResultFree> result(CPLHTTPFetch(u.constData(), options));
    // A transfer can fail with a non-zero status, an error text or both, so both are tested. For
    // an HTTP failure the text looks like "HTTP error code : 404", and the part after the last
    // colon gives "404". Other failures report the numeric status, or -1 when there was no result
    // at all.
    if (!result || result->nStatus != 0 || result->pszErrBuf) {
        // The number only: curl's text names the whole address, query and all.
        const int code = result ? result->nStatus : -1;
        const QString http = result && result->pszErrBuf &&
                                     std::strncmp(result->pszErrBuf, "HTTP error code", 15) == 0
                                 ? QString::fromLatin1(result->pszErrBuf).section(u':', -1).trimmed()
                                 : QString();
        if (error)
            *error = http.isEmpty() ? QStringLiteral("WMTS サーバーに接続できません: %1 (通信エラー %2)").arg(shown).arg(code)
                                    : QStringLiteral("WMTS サーバーに接続できません: %1 (HTTP %2)").arg(shown, http);
        return false;
    }
    // Copies the bytes, since the result and its buffer are destroyed on return.
    if (body)
        *body = QByteArray(reinterpret_cast<const char*>(result->pabyData), result->nDataLen);
    return true;
}

QString GisWmtsTileCacheFolder()
{
    QMutexLocker lock(&cacheFolderMutex());
    if (!cacheFolderSetting().isEmpty())
        return cacheFolderSetting();
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles");
}

// An empty string brings back the default folder. Layers already open keep the folder they were
// opened with, as Open writes it into the description.
void GisSetWmtsTileCacheFolder(const QString& folder)
{
    QMutexLocker lock(&cacheFolderMutex());
    cacheFolderSetting() = folder;
}

TGIS_LayerWMTS::TGIS_LayerWMTS() = default;
TGIS_LayerWMTS::~TGIS_LayerWMTS() = default;

// Clears the fields first, so a failed read leaves no values from an earlier definition. The path
// is tried as inline text, then as an existing file; whatever remains is taken as the capabilities
// address, with the layer left empty. A mistyped file name therefore ends up as an address too.
bool TGIS_LayerWMTS::readDefinition(QString* error)
{
    m_url.clear();
    m_layer.clear();
    m_matrixSet.clear();
    m_format.clear();
    m_invertAxis = false;
    const QString path = Path();
    std::optional<TGIS_LayerDefinition> d;
    if (TGIS_LayerDefinition::IsInline(path)) {
        d = TGIS_LayerDefinition::FromInline(path);
    } else if (!path.contains(QStringLiteral("://")) && QFileInfo(path).isFile()) {
        d = TGIS_LayerDefinition::FromFile(path, error);
        if (!d)
            return false;
    } else {
        m_url = path.trimmed(); // the capabilities address itself
        return true;
    }
    if (d->Storage().compare(u"WMTS", Qt::CaseInsensitive) != 0) {
        if (error)
            *error = QStringLiteral("WMTS のレイヤー定義ではありません");
        return false;
    }
    m_url = GisCleanWmtsValue(d->Value(QStringLiteral("Url")));
    m_layer = GisCleanWmtsValue(d->Layer());
    m_matrixSet = GisCleanWmtsValue(d->Value(QStringLiteral("TileMatrixSet")));
    m_format = GisCleanWmtsValue(d->Value(QStringLiteral("ImageFormat")));
    m_invertAxis = d->Value(QStringLiteral("InvertAxis")).trimmed().compare(u"True", Qt::CaseInsensitive) == 0;
    return true;
}

bool TGIS_LayerWMTS::fetchCapabilities(QByteArray* xml)
{
    QString error;
    if (!readDefinition(&error)) {
        setLastError(error);
        return false;
    }
    if (m_url.isEmpty()) {
        setLastError(QStringLiteral("WMTS サーバーのアドレスが指定されていません"));
        return false;
    }
    if (!GisFetchWmtsDocument(m_url, xml, &error)) {
        setLastError(error);
        return false;
    }
    return true;
}

// Goes through readDefinition as well, so it replaces the values that ServiceUrl, LayerId and the
// other accessors return.
QList<TGIS_LayerInfo> TGIS_LayerWMTS::GetAvailableLayers()
{
    setLastError(QString());
    QByteArray xml;
    if (!fetchCapabilities(&xml))
        return {};
    const GisWmtsCapabilities caps = GisParseWmtsCapabilities(xml);
    if (!caps.Error.isEmpty()) {
        setLastError(caps.Error);
        return {};
    }
    return GisWmtsLayerInfos(caps);
}

bool TGIS_LayerWMTS::Open()
{
    setLastError(QString());
    QByteArray xml;
    if (!fetchCapabilities(&xml))
        return false;
    if (m_layer.isEmpty()) {
        setLastError(QStringLiteral("WMTS のレイヤーが指定されていません"));
        return false;
    }
    const GisWmtsCapabilities caps = GisParseWmtsCapabilities(xml);
    if (!caps.Error.isEmpty()) {
        setLastError(caps.Error);
        return false;
    }
    // The loop runs to the end, so if an identifier occurs twice the last entry is used. The
    // pointer stays valid because caps is const and lives until Open returns.
    const GisWmtsCapabilities::Layer* layer = nullptr;
    for (const auto& l : caps.Layers)
        if (l.Identifier == m_layer)
            layer = &l;
    if (!layer) {
        setLastError(QStringLiteral("WMTS サーバーにレイヤー %1 がありません").arg(m_layer));
        return false;
    }
    // GDAL fetches tiles from these: each must be an address we would send to ourselves.
    QStringList addresses = layer->TileTemplates;
    if (addresses.isEmpty())
        addresses = caps.GetTileAddresses;
    for (const QString& a : addresses) {
        if (!platform::IsPermittedRemoteAddress(a)) {
            setLastError(platform::kHttpsRequiredMessage);
            return false;
        }
    }
    if (addresses.isEmpty()) {
        setLastError(QStringLiteral("WMTS サーバーがタイルのアドレスを示していません"));
        return false;
    }
    // Done after parsing and before the memory copy is made, so GDAL reads the exchanged corners.
    // The addresses checked above are not affected.
    if (m_invertAxis)
        xml = GisWmtsSwapTopLeftCorners(xml);
    QString memoryName;
    std::shared_ptr<const void> keep = makeMemoryFile(xml, &memoryName);
    if (!keep) {
        setLastError(QStringLiteral("WMTS の能力文書を保持できません"));
        return false;
    }
    // GetCapabilitiesUrl names the memory file, so GDAL does not download the document again.
    // Matrix set and format are added only when given; otherwise the choice is left to GDAL.
    QString description = QStringLiteral("<GDAL_WMTS><GetCapabilitiesUrl>%1</GetCapabilitiesUrl><Layer>%2</Layer>")
                              .arg(xmlText(memoryName), xmlText(m_layer));
    if (!m_matrixSet.isEmpty())
        description += QStringLiteral("<TileMatrixSet>%1</TileMatrixSet>").arg(xmlText(m_matrixSet));
    if (!m_format.isEmpty())
        description += QStringLiteral("<Format>%1</Format>").arg(xmlText(m_format));
    // The disk cache is optional: if the folder cannot be created, the layer opens without the
    // Cache element.
    const QString cache = GisWmtsTileCacheFolder();
    if (!cache.isEmpty() && QDir().mkpath(cache))
        description += QStringLiteral("<Cache><Path>%1</Path></Cache>").arg(xmlText(cache));
    description += QStringLiteral("</GDAL_WMTS>");
    GisGdalErrorScope quiet;
    // Hands over the memory file's owner together with the description, as the file must outlast
    // this function for as long as the source is in use.
    if (!openRasterSource(description, std::move(keep))) {
        setLastError(QStringLiteral("WMTS のレイヤー %1 を開けません").arg(m_layer));
        return false;
    }
    return true;
}
