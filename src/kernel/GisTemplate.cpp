/*
 * Reads and writes print templates, INI-style files with one [PAGE] section and one section per
 * element, and gives access to an element's settings as text. Reading splits the bytes into
 * sections, takes the page first and then turns each section named by a kind and a number, such as
 * TEXT2, into an element. The kind table serves both directions, so names written are names that
 * can be read. An element is known by its kind and index together, and both the reader and the
 * search for a free index rely on that pair being unique. The property functions work on single
 * elements in memory, without the file.
 */
#include "kernel/GisTemplate.h"

#include "platform/TextCodec.h"
#include "platform/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <map>

namespace {

struct Kind {
    TGIS_TemplateElementKind kind;
    const char* name;
};
// Longer names first: "TEXT" must not take "NORTHARROW"'s place and so on.
constexpr std::array<Kind, 6> kKinds = {{{TGIS_TemplateElementKind::NorthArrow, "NORTHARROW"},
                                         {TGIS_TemplateElementKind::ScaleBar, "SCALEBAR"},
                                         {TGIS_TemplateElementKind::Legend, "LEGEND"},
                                         {TGIS_TemplateElementKind::Image, "IMAGE"},
                                         {TGIS_TemplateElementKind::Text, "TEXT"},
                                         {TGIS_TemplateElementKind::Map, "MAP"}}};

// Sides in millimetres, the shorter one first; the orientation is kept apart from them. B4 and B5
// are the JIS sizes, which are larger than the ISO sizes of the same names.
struct Paper {
    const char* name;
    double w, h;
};
constexpr std::array<Paper, 8> kPapers = {{{"A2", 420, 594},
                                           {"A3", 297, 420},
                                           {"A4", 210, 297},
                                           {"A5", 148, 210},
                                           {"B4", 257, 364},
                                           {"B5", 182, 257},
                                           {"LETTER", 215.9, 279.4},
                                           {"LEGAL", 215.9, 355.6}}};

// One section: keys upper-cased, first key of a name wins.
struct Section {
    QString name;
    std::map<QString, QString> values;
    // Keys are stored in upper case and compared exactly, so the argument must be in upper case. A
    // missing key gives an empty string, the same as a key with no value; has() tells the two
    // apart where a default must be kept.
    QString value(const char* key) const
    {
        const auto it = values.find(QString::fromLatin1(key));
        return it == values.end() ? QString() : it->second;
    }
    bool has(const char* key) const { return values.count(QString::fromLatin1(key)) > 0; }
};

// Lenient by design of its loop: lines without a key, and lines before the first heading, are
// dropped without an error. Trimming also removes the CR of a CR LF line end. Sections keep their
// file order and repeated names stay separate, which leaves it to the caller to choose among them.
std::vector<Section> parseSections(QByteArrayView bytes)
{
    // UTF-8 (with or without its mark); anything else is read as CP932.
    QString text;
    if (platform::hasUtf8Bom(bytes)) {
        text = QString::fromUtf8(bytes.sliced(3));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The conversion to QString does the decoding, so the error flag means something only
        // after this line.
        text = utf8(bytes);
        if (utf8.hasError())
            text = platform::decodeCp932(bytes);
    }
    std::vector<Section> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            out.push_back({line.mid(1, line.size() - 2).trimmed().toUpper(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || out.empty())
            continue;
        out.back().values.emplace(line.left(eq).trimmed().toUpper(), line.mid(eq + 1).trimmed());
    }
    return out;
}

bool readNumber(const QString& s, double& out)
{
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v))
        out = v;
    return ok && std::isfinite(v);
}

QString number(double v)
{
    return QString::number(v, 'g', 10);
}

// Takes left, top, width and height, not two corners: "10,20,100,50" reaches to 110 across and 70
// down. The position may be negative, but a width or height of zero or less is refused. On failure
// out keeps its value.
bool readRect(const QString& s, QRectF& out)
{
    const QStringList parts = s.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (!readNumber(parts[i], v[i]))
            return false;
    if (v[2] <= 0 || v[3] <= 0)
        return false;
    out = QRectF(v[0], v[1], v[2], v[3]);
    return true;
}

// Never fails: an unknown word means left. The vertical part is fixed to the centre, as the file
// has no key for it.
Qt::Alignment readAlign(const QString& s)
{
    const QString u = s.trimmed().toUpper();
    Qt::Alignment h = Qt::AlignLeft;
    if (u == QLatin1String("CENTER") || u == QLatin1String("CENTRE"))
        h = Qt::AlignHCenter;
    else if (u == QLatin1String("RIGHT"))
        h = Qt::AlignRight;
    return h | Qt::AlignVCenter;
}

// Names the horizontal part only. Flags other than centre and right come out as LEFT.
QString alignName(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return QStringLiteral("CENTER");
    if (a & Qt::AlignRight)
        return QStringLiteral("RIGHT");
    return QStringLiteral("LEFT");
}

// Returns false so that a caller can report and leave in one statement; a null error is allowed.
bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

using K = TGIS_TemplateElementKind;

// Gives an empty string for a kind that has no entry in the table.
QString GisTemplateKindName(TGIS_TemplateElementKind kind)
{
    for (const Kind& k : kKinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return QString();
}

QString TGIS_TemplateElement::SectionName() const
{
    return GisTemplateKindName(Kind) + QString::number(Index);
}

// Size may be stored either way round, and Landscape alone decides the result: 297 by 210 with
// Landscape off gives 210 by 297.
QSizeF TGIS_TemplatePage::LaidOut() const
{
    const double a = std::min(Size.width(), Size.height());
    const double b = std::max(Size.width(), Size.height());
    return Landscape ? QSizeF(b, a) : QSizeF(a, b);
}

// The result points into Elements, so it must not be kept across a change to that container. Null
// means there is no such element.
const TGIS_TemplateElement* TGIS_TemplateDocument::Find(TGIS_TemplateElementKind kind, int index) const
{
    for (const TGIS_TemplateElement& e : Elements)
        if (e.Kind == kind && e.Index == index)
            return &e;
    return nullptr;
}

// Finds the lowest free number, not the highest plus one: with 1 and 3 taken it gives 2. Each kind
// is counted by itself.
int TGIS_TemplateDocument::NextIndex(TGIS_TemplateElementKind kind) const
{
    int n = 1;
    while (Find(kind, n))
        ++n;
    return n;
}

// Ignores case and outer spaces. An unknown name gives an empty size, which the reader takes as
// the sign to try the text as width x height.
QSizeF GisTemplatePaperSize(const QString& name)
{
    const QString u = name.trimmed().toUpper();
    for (const Paper& p : kPapers)
        if (u == QLatin1String(p.name))
            return {p.w, p.h};
    return {};
}

// Fills a document of its own and moves it to doc at the end, so a failure leaves doc as it was. A
// missing [PAGE], an unreadable size or an unreadable RECT fails the whole template. Sections of
// unknown name are skipped, and most other bad values fall back to a default.
bool GisReadTemplate(QByteArrayView bytes, TGIS_TemplateDocument& doc, QString* error)
{
    const std::vector<Section> sections = parseSections(bytes);
    const auto page = std::find_if(sections.begin(), sections.end(),
                                   [](const Section& s) { return s.name == QLatin1String("PAGE"); });
    if (page == sections.end())
        return fail(error, QStringLiteral("印刷テンプレートの形式ではありません（[PAGE] がありません）"));

    TGIS_TemplateDocument out;
    const QString size = page->value("SIZE");
    if (!size.isEmpty()) {
        const QSizeF named = GisTemplatePaperSize(size);
        // Lower-casing lets 210X297 split in the same way as 210x297.
        const QStringList wh = size.toLower().split(QLatin1Char('x'));
        double w = 0, h = 0;
        if (!named.isEmpty()) {
            out.Page.SizeName = size.trimmed().toUpper();
            out.Page.Size = named;
        } else if (wh.size() == 2 && readNumber(wh[0], w) && readNumber(wh[1], h) && w > 0 && h > 0) {
            // An empty SizeName marks a custom size; GisWriteTemplate then writes the numbers
            // instead of a name.
            out.Page.SizeName.clear();
            out.Page.Size = QSizeF(w, h);
        } else {
            return fail(error, QStringLiteral("用紙サイズ '%1' が読めません").arg(size));
        }
    }
    // Anything but LANDSCAPE, a missing key included, means portrait.
    out.Page.Landscape = page->value("ORIENTATION").trimmed().toUpper() == QLatin1String("LANDSCAPE");

    for (const Section& s : sections) {
        const Kind* kind = nullptr;
        for (const Kind& k : kKinds)
            if (s.name.startsWith(QLatin1String(k.name))) {
                kind = &k;
                break;
            }
        if (!kind)
            continue;
        bool ok = false;
        // What follows the kind's name must be a whole number from 1 up. TEXT12 gives index 12,
        // while TEXT, TEXT0 and MAPS1 are skipped, the last because "S1" is no number.
        const int index = s.name.mid(int(qstrlen(kind->name))).toInt(&ok);
        if (!ok || index < 1)
            continue;
        TGIS_TemplateElement e;
        e.Kind = kind->kind;
        e.Index = index;
        // The one key an element cannot do without. It is checked before the test for duplicates,
        // so a repeated section also needs a readable RECT.
        if (!readRect(s.value("RECT"), e.Rect))
            return fail(error, QStringLiteral("[%1] の RECT が読めません").arg(s.name));
        e.Frame = s.value("FRAME").trimmed() == QLatin1String("1");
        // The result is ignored on purpose of the default: a missing or unreadable width leaves
        // the one the element was built with.
        readNumber(s.value("FRAMEWIDTH"), e.FrameWidth);
        if (s.has("COLOR")) {
            const QColor c(s.value("COLOR").trimmed());
            if (c.isValid())
                e.Color = c;
        }
        // Text that is no number reads as 0 and is raised to 1, as are negative numbers. Without
        // the key the element's default stays.
        if (s.has("MAP"))
            e.Map = std::max(1, s.value("MAP").toInt());
        e.Text = s.value("TEXT");
        e.Font = s.value("FONT");
        readNumber(s.value("FONTSIZE"), e.FontSize);
        e.Bold = s.value("BOLD").trimmed() == QLatin1String("1");
        if (s.has("ALIGN"))
            e.Align = readAlign(s.value("ALIGN"));
        e.Path = s.value("PATH");
        if (out.Find(e.Kind, e.Index))
            continue; // the first section of a name wins
        out.Elements.push_back(e);
    }
    doc = std::move(out);
    return true;
}

// Writes for each kind only the keys that apply to it, so a value set on an element whose kind has
// no use for it is not saved.
QByteArray GisWriteTemplate(const TGIS_TemplateDocument& doc)
{
    QStringList lines;
    lines << QStringLiteral("[PAGE]");
    if (doc.Page.SizeName.isEmpty())
        lines << QStringLiteral("SIZE=%1x%2").arg(number(doc.Page.Size.width()), number(doc.Page.Size.height()));
    else
        lines << QStringLiteral("SIZE=") + doc.Page.SizeName;
    lines << (doc.Page.Landscape ? QStringLiteral("ORIENTATION=LANDSCAPE") : QStringLiteral("ORIENTATION=PORTRAIT"));
    // Frame width and colour are left out when they equal the defaults, and the reader fills them
    // in from the same type. Changing those defaults would therefore change how files already
    // written are read.
    const TGIS_TemplateElement defaults;
    for (const TGIS_TemplateElement& e : doc.Elements) {
        // The empty string gives a blank line before each heading.
        lines << QString() << QLatin1Char('[') + e.SectionName() + QLatin1Char(']');
        lines << QStringLiteral("RECT=%1,%2,%3,%4")
                     .arg(number(e.Rect.x()), number(e.Rect.y()), number(e.Rect.width()), number(e.Rect.height()));
        lines << QStringLiteral("FRAME=%1").arg(e.Frame ? 1 : 0);
        if (e.FrameWidth != defaults.FrameWidth)
            lines << QStringLiteral("FRAMEWIDTH=") + number(e.FrameWidth);
        // name() gives the form #RRGGBB, so transparency is not kept.
        if (e.Color != defaults.Color)
            lines << QStringLiteral("COLOR=") + e.Color.name();
        using K = TGIS_TemplateElementKind;
        if (e.Kind == K::Legend || e.Kind == K::ScaleBar || e.Kind == K::NorthArrow)
            lines << QStringLiteral("MAP=%1").arg(e.Map);
        if (e.Kind == K::Text || e.Kind == K::Legend || e.Kind == K::ScaleBar) {
            if (e.Kind == K::Text)
                lines << QStringLiteral("TEXT=") + e.Text;
            if (!e.Font.isEmpty())
                lines << QStringLiteral("FONT=") + e.Font;
            lines << QStringLiteral("FONTSIZE=") + number(e.FontSize);
            if (e.Bold)
                lines << QStringLiteral("BOLD=1");
            if (e.Kind == K::Text)
                lines << QStringLiteral("ALIGN=") + alignName(e.Align);
        }
        if (e.Kind == K::Image)
            lines << QStringLiteral("PATH=") + e.Path;
    }
    // The last, empty entry makes the join end the file with a line break.
    lines << QString();
    // The three bytes are the UTF-8 byte-order mark, by which parseSections picks UTF-8 at once
    // and which it cuts off again.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8();
}

// If the file cannot be opened, doc is not touched; after that the rules of GisReadTemplate hold.
bool GisLoadTemplate(const QString& path, TGIS_TemplateDocument& doc, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("テンプレートファイルを開けません: %1").arg(path));
    return GisReadTemplate(f.readAll(), doc, error);
}

bool GisSaveTemplate(const QString& path, const TGIS_TemplateDocument& doc, QString* error)
{
    if (!platform::saveFileBytes(path, GisWriteTemplate(doc)))
        return fail(error, QStringLiteral("テンプレートファイルを保存できません: %1").arg(path));
    return true;
}

// Lists an element's settings under the keys that GisSetTemplateElementProperty takes. RECT is
// split into four entries here, so that each side can be changed alone. Defaults are listed too,
// unlike in the file, and the kind decides which of the later entries appear.
QList<QPair<QString, QString>> GisTemplateElementProperties(const TGIS_TemplateElement& e)
{
    QList<QPair<QString, QString>> p;
    p.append({QStringLiteral("LEFT"), number(e.Rect.x())});
    p.append({QStringLiteral("TOP"), number(e.Rect.y())});
    p.append({QStringLiteral("WIDTH"), number(e.Rect.width())});
    p.append({QStringLiteral("HEIGHT"), number(e.Rect.height())});
    p.append({QStringLiteral("FRAME"), e.Frame ? QStringLiteral("1") : QStringLiteral("0")});
    p.append({QStringLiteral("FRAMEWIDTH"), number(e.FrameWidth)});
    p.append({QStringLiteral("COLOR"), e.Color.name()});
    if (e.Kind == K::Legend || e.Kind == K::ScaleBar || e.Kind == K::NorthArrow)
        p.append({QStringLiteral("MAP"), QString::number(e.Map)});
    if (e.Kind == K::Text)
        p.append({QStringLiteral("TEXT"), e.Text});
    if (e.Kind == K::Text || e.Kind == K::Legend || e.Kind == K::ScaleBar) {
        p.append({QStringLiteral("FONT"), e.Font});
        p.append({QStringLiteral("FONTSIZE"), number(e.FontSize)});
        p.append({QStringLiteral("BOLD"), e.Bold ? QStringLiteral("1") : QStringLiteral("0")});
    }
    if (e.Kind == K::Text)
        p.append({QStringLiteral("ALIGN"), alignName(e.Align)});
    if (e.Kind == K::Image)
        p.append({QStringLiteral("PATH"), e.Path});
    return p;
}

// Sets one setting from text and returns false, with the element unchanged, for an unknown key or
// a value that does not fit. It is stricter than the file reader, which replaces many bad values
// with defaults. The element's kind is not checked, so the caller should offer only keys that
// GisTemplateElementProperties lists.
bool GisSetTemplateElementProperty(TGIS_TemplateElement& e, const QString& key, const QString& text)
{
    const QString k = key.toUpper();
    double v = 0;
    QRectF r = e.Rect;
    if (k == QLatin1String("LEFT") || k == QLatin1String("TOP") || k == QLatin1String("WIDTH") ||
        k == QLatin1String("HEIGHT")) {
        if (!readNumber(text, v))
            return false;
        // Moving keeps the size: with left 10 and width 100, LEFT=30 leaves the width at 100,
        // where setLeft would cut it to 80. The test for zero or less comes after both moves,
        // since it applies to width and height only.
        if (k == QLatin1String("LEFT"))
            r.moveLeft(v);
        else if (k == QLatin1String("TOP"))
            r.moveTop(v);
        else if (v <= 0)
            return false;
        else if (k == QLatin1String("WIDTH"))
            r.setWidth(v);
        else
            r.setHeight(v);
        e.Rect = r;
        return true;
    }
    if (k == QLatin1String("FRAME") || k == QLatin1String("BOLD")) {
        // Accepts just 0 and 1, while the file reader takes anything other than 1 as off.
        const QString t = text.trimmed();
        if (t != QLatin1String("0") && t != QLatin1String("1"))
            return false;
        (k == QLatin1String("FRAME") ? e.Frame : e.Bold) = t == QLatin1String("1");
        return true;
    }
    if (k == QLatin1String("FRAMEWIDTH") || k == QLatin1String("FONTSIZE")) {
        if (!readNumber(text, v) || v <= 0)
            return false;
        (k == QLatin1String("FRAMEWIDTH") ? e.FrameWidth : e.FontSize) = v;
        return true;
    }
    if (k == QLatin1String("COLOR")) {
        const QColor c(text.trimmed());
        if (!c.isValid())
            return false;
        e.Color = c;
        return true;
    }
    if (k == QLatin1String("MAP")) {
        bool ok = false;
        const int m = text.trimmed().toInt(&ok);
        // Refuses a number below 1, where the file reader would raise it to 1.
        if (!ok || m < 1)
            return false;
        e.Map = m;
        return true;
    }
    // Takes the three words that alignName gives and refuses others, which readAlign would turn
    // into left.
    if (k == QLatin1String("ALIGN")) {
        const QString t = text.trimmed().toUpper();
        if (t == QLatin1String("LEFT"))
            e.Align = Qt::AlignLeft | Qt::AlignVCenter;
        else if (t == QLatin1String("CENTER"))
            e.Align = Qt::AlignHCenter | Qt::AlignVCenter;
        else if (t == QLatin1String("RIGHT"))
            e.Align = Qt::AlignRight | Qt::AlignVCenter;
        else
            return false;
        return true;
    }
    // Text is stored as typed, outer spaces included; a font name or path is trimmed.
    if (k == QLatin1String("TEXT"))
        e.Text = text;
    else if (k == QLatin1String("FONT"))
        e.Font = text.trimmed();
    else if (k == QLatin1String("PATH"))
        e.Path = text.trimmed();
    else
        return false;
    return true;
}
