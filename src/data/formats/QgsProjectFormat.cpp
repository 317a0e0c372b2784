/*
 * Reads the XML of a project in one streaming pass, then works out where a layer's data lives. The
 * pass collects two lists side by side, the layer records and the tree entries, and joins them by
 * layer id only after the whole document has been read without error. The other two functions each
 * take one finished layer and choose by its provider: one resolves a file path against a folder,
 * the other walks a connection string with a single cursor. They share no state, so they can be
 * called in any order on a layer.
 */
#include "data/formats/QgsProjectFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

namespace qgs {

ParseResult parseQgsProject(QByteArrayView bytes)
{
    ParseResult result;
    QXmlStreamReader xml(bytes.toByteArray());
    QList<ProjectLayer> maplayers;
    QList<std::pair<QString, bool>> tree; // layer id, checked
    bool rootSeen = false;
    // Points into maplayers, whose append may move the elements, so it is set again straight after
    // each append. Null outside a maplayer element, which keeps elements of the same names
    // elsewhere in the project from being read as a layer's.
    ProjectLayer* current = nullptr;
    int srsDepth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            // The end tags of id, layername, datasource, provider and authid normally do not
            // arrive here: readElementText has consumed them.
            if (xml.name() == u"maplayer")
                current = nullptr;
            else if (xml.name() == u"srs" && srsDepth > 0)
                --srsDepth;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        // The first start element decides: any root but qgis ends the read at once with an error
        // and no layers.
        if (!rootSeen) {
            rootSeen = true;
            if (name != u"qgis") {
                result.error = QStringLiteral("QGIS プロジェクトファイルではありません");
                return result;
            }
            continue;
        }
        if (name == u"layer-tree-layer") {
            const auto a = xml.attributes();
            // Only the exact text "Qt::Unchecked" hides a layer; a missing attribute or any other
            // value counts as shown.
            tree.append({a.value(QLatin1StringView("id")).toString(),
                         a.value(QLatin1StringView("checked")) != u"Qt::Unchecked"});
        } else if (name == u"maplayer") {
            maplayers.append(ProjectLayer{});
            current = &maplayers.last();
            current->type = xml.attributes().value(QLatin1StringView("type")).toString();
        } else if (current && name == u"srs") {
            // Inside srs only authid is taken, and outside it only the layer's own fields, so an
            // id within the coordinate system cannot overwrite the layer's id. A depth rather than
            // a flag keeps this right if srs elements nest.
            ++srsDepth;
        } else if (current && srsDepth == 0 && name == u"id") {
            current->id = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (current && srsDepth == 0 && name == u"layername") {
            current->name = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (current && srsDepth == 0 && name == u"datasource") {
            current->dataSource = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (current && srsDepth == 0 && name == u"provider") {
            current->provider = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (current && srsDepth > 0 && name == u"authid") {
            current->authId = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        }
    }
    // Layers are moved to the result only further down, so a document that breaks off halfway
    // yields the error and no partial list.
    if (xml.hasError()) {
        result.error = QStringLiteral("XML の %1 行目: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return result;
    }
    if (!rootSeen) {
        result.error = QStringLiteral("QGIS プロジェクトファイルではありません");
        return result;
    }
    // The tree's order and switches; layers the tree does not name follow in file order.
    QHash<QString, qsizetype> byId;
    // With a repeated id the later layer replaces the earlier in the hash. For ids a, b, a the
    // tree's "a" takes index 2, and index 0 is added at the end as a layer the tree does not name.
    for (qsizetype i = 0; i < maplayers.size(); ++i)
        byId.insert(maplayers[i].id, i);
    QList<bool> taken(maplayers.size(), false);
    for (const auto& [id, checked] : tree) {
        const auto it = byId.constFind(id);
        // Skips tree entries without a layer, and a second entry for a layer already placed, so
        // each layer comes out once with the switch of its first entry.
        if (it == byId.cend() || taken[*it])
            continue;
        taken[*it] = true;
        ProjectLayer l = maplayers[*it];
        l.visible = checked;
        result.layers << l;
    }
    for (qsizetype i = 0; i < maplayers.size(); ++i)
        if (!taken[i])
            result.layers << maplayers[i];
    return result;
}

QString LocalFileOf(const ProjectLayer& layer, const QString& projectFolder)
{
    if (layer.provider != u"ogr" && layer.provider != u"gdal")
        return QString();
    const QString file = layer.dataSource.section(u'|', 0, 0).trimmed();
    if (file.isEmpty() || file.contains(QStringLiteral("://")))
        return QString();
    // With folder "/p/q", "./data.shp|layername=x" becomes "/p/q/data.shp"; an absolute path is
    // only tidied.
    return QDir::cleanPath(QFileInfo(file).isRelative() ? QDir(projectFolder).filePath(file) : file);
}

std::optional<PostgresSource> PostgresSourceOf(const ProjectLayer& layer)
{
    if (layer.provider != u"postgres")
        return std::nullopt;
    const QString text = layer.dataSource;
    PostgresSource src;
    // The one cursor shared by the lambdas and the loop. It may step past n after an unclosed
    // quote or a last word, so every access tests i < n first.
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipSpaces = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    // An identifier in double quotes ("" for a quote), or a bare one up to '.', ' ' or '('.
    auto identifier = [&] {
        QString out;
        if (i < n && text[i] == u'"') {
            // A dot, space or bracket inside the quotes belongs to the name: "a.b" is one
            // identifier, and "a""b" reads as a"b. Without a closing quote the name runs to the
            // end.
            for (++i; i < n; ++i) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        out += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += text[i];
            }
            return out;
        }
        while (i < n && text[i] != u'.' && !text[i].isSpace() && text[i] != u'(')
            out += text[i++];
        return out;
    };
    while (true) {
        skipSpaces();
        if (i >= n)
            break;
        QString key;
        while (i < n && text[i] != u'=' && !text[i].isSpace())
            key += text[i++];
        if (i >= n || text[i] != u'=') {
            ++i; // a word without a value (or a stray character): passed over
            continue;
        }
        ++i;
        if (key == u"table") {
            // The first name is the schema only if a dot follows: "public"."roads" (geom) gives
            // all three parts, while a lone "roads" leaves the schema empty.
            QString first = identifier();
            if (i < n && text[i] == u'.') {
                ++i;
                src.schema = first;
                src.table = identifier();
            } else {
                src.table = first;
            }
            skipSpaces();
            if (i < n && text[i] == u'(') {
                const qsizetype close = text.indexOf(u')', i);
                src.geometryColumn = text.mid(i + 1, (close < 0 ? n : close) - i - 1).trimmed();
                i = close < 0 ? n : close + 1;
            }
            continue;
        }
        QString value;
        if (i < n && text[i] == u'\'') {
            for (++i; i < n && text[i] != u'\''; ++i) {
                // A backslash makes the next character literal, so 'it\'s' reads as it's and does
                // not end at the inner quote.
                if (text[i] == u'\\' && i + 1 < n)
                    ++i;
                value += text[i];
            }
            ++i;
        } else {
            while (i < n && !text[i].isSpace())
                value += text[i++];
        }
        // Both spellings fill the same member and the later one wins; keys not listed here are
        // read and dropped.
        if (key == u"host" || key == u"hostaddr")
            src.host = value;
        else if (key == u"port")
            src.port = value;
        else if (key == u"dbname")
            src.database = value;
        else if (key == u"user")
            src.user = value;
        else if (key == u"password")
            src.password = value;
        else if (key == u"sslmode")
            src.sslmode = value;
        else if (key == u"service")
            src.service = value;
    }
    if (src.table.isEmpty())
        return std::nullopt;
    return src;
}

} // namespace qgs
