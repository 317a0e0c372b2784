/*
 * Reads LandXML in one forward pass into a LandModel: points, surfaces as triangles, and
 * alignments and parcels as chains of points. parseLandXml runs a Parser, whose run method walks
 * the root's children and hands each known section to a method that must consume its element
 * completely, because they all share one stream position. Curves are turned into short chords on
 * the way. A problem is thrown as a Fault from any depth and becomes the error text of the result,
 * so a caller gets a whole model or none.
 */
#include "data/formats/LandXmlFormat.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cmath>
#include <numbers>
#include <optional>

namespace landxml {
namespace {

// Thrown inside the parser and caught in parseLandXml; it does not leave this file.
struct Fault {
    QString text;
};

// "northing easting [elevation]" -> the point; false for anything else.
bool readCoordinates(const QString& text, Point3& out)
{
    const QStringList parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    // okZ starts true because a point with two numbers has no elevation to check; its z is 0.
    bool okN = false, okE = false, okZ = true;
    const double n = parts[0].toDouble(&okN);
    const double e = parts[1].toDouble(&okE);
    const double z = parts.size() == 3 ? parts[2].toDouble(&okZ) : 0.0;
    if (!okN || !okE || !okZ || !std::isfinite(n) || !std::isfinite(e) || !std::isfinite(z))
        return false;
    // The file gives northing first, while x is the easting: "10 20" becomes x = 20, y = 10. out
    // is left alone on failure.
    out = Point3{e, n, z};
    return true;
}

class Parser {
public:
    // Copies the bytes, so the reader does not depend on the caller's buffer.
    explicit Parser(QByteArrayView bytes) : m_xml(bytes.toByteArray()) {}

    LandModel run()
    {
        bool rootSeen = false;
        while (m_xml.readNextStartElement()) {
            if (!rootSeen) {
                rootSeen = true;
                if (m_xml.name() != u"LandXML")
                    throw Fault{QStringLiteral("LandXML ファイルではありません")};
                // Nothing is consumed here, so the next readNextStartElement goes down into the
                // root instead of past it.
                continue; // read the root's children
            }
            topLevel();
        }
        // The loop ends in the same way at the root's end and on broken XML; this tells them
        // apart. It comes before the rootSeen test so that a syntax error is reported as such.
        if (m_xml.hasError())
            throw Fault{QStringLiteral("XML の %1 行目: %2").arg(m_xml.lineNumber()).arg(m_xml.errorString())};
        if (!rootSeen)
            throw Fault{QStringLiteral("LandXML ファイルではありません")};
        // Moves the model out, so a Parser serves for one run.
        return std::move(m_model);
    }

private:
    void topLevel()
    {
        const auto name = m_xml.name();
        if (name == u"CgPoints")
            cgPoints();
        else if (name == u"Surfaces")
            within(u"Surface", [this] { surface(); });
        else if (name == u"Alignments")
            within(u"Alignment", [this] { m_model.alignments << chain(); });
        else if (name == u"Parcels")
            within(u"Parcel", [this] { m_model.parcels << chain(); });
        else
            m_xml.skipCurrentElement();
    }

    // Calls read for each child element of that name; skips the others.
    template <typename F>
    void within(QStringView child, F read)
    {
        // Stops at the end tag of the current element. read must leave the reader at the end of
        // its child, or the loop would take grandchildren for children.
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == child)
                read();
            else
                m_xml.skipCurrentElement();
        }
    }

    // Looks at the start tag the reader stands on, so attributes must be fetched before the
    // element's text or children are read. A missing attribute gives an empty string.
    QString attribute(QLatin1StringView name) const { return m_xml.attributes().value(name).toString(); }

    Point3 coordinates(const QString& what)
    {
        // Moves to the end tag, so the line number in the message below is where the element ends.
        const QString text = m_xml.readElementText(QXmlStreamReader::SkipChildElements);
        Point3 p;
        if (!readCoordinates(text, p))
            throw Fault{QStringLiteral("%1 行目: %2 の座標 \"%3\" を読めません").arg(m_xml.lineNumber()).arg(what, text.left(60))};
        return p;
    }

    void cgPoints()
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"CgPoints") {
                cgPoints(); // groups nest
                continue;
            }
            if (m_xml.name() != u"CgPoint") {
                m_xml.skipCurrentElement();
                continue;
            }
            CgPoint p;
            p.name = attribute(QLatin1StringView("name"));
            p.code = attribute(QLatin1StringView("code"));
            p.desc = attribute(QLatin1StringView("desc"));
            // A point that only refers to another one ("pntRef") has no coordinates of its own.
            const QString text = m_xml.readElementText(QXmlStreamReader::SkipChildElements);
            // Empty text is passed over quietly, but text that is present and unreadable fails the
            // whole file.
            if (text.trimmed().isEmpty())
                continue;
            if (!readCoordinates(text, p.at))
                throw Fault{QStringLiteral("%1 行目: CgPoint の座標 \"%2\" を読めません").arg(m_xml.lineNumber()).arg(text.left(60))};
            m_model.points << p;
        }
    }

    void surface()
    {
        Surface s;
        s.name = attribute(QLatin1StringView("name"));
        // Points and faces are gathered first and joined after the definition is read, so Faces
        // may come before Pnts. A repeated id keeps its last point.
        QHash<QString, Point3> pnts;
        QList<QStringList> faces;
        within(u"Definition", [&] {
            while (m_xml.readNextStartElement()) {
                if (m_xml.name() == u"Pnts") {
                    within(u"P", [&] {
                        const QString id = attribute(QLatin1StringView("id"));
                        pnts.insert(id, coordinates(QStringLiteral("P")));
                    });
                } else if (m_xml.name() == u"Faces") {
                    within(u"F", [&] {
                        // An invisible face ("i" = 1) lies outside the surface.
                        const bool hidden = attribute(QLatin1StringView("i")) == u"1";
                        // The text is read for hidden faces too, because the element has to be
                        // consumed. They are dropped before the checks below, so a bad hidden face
                        // causes no error.
                        const QStringList ids =
                            m_xml.readElementText(QXmlStreamReader::SkipChildElements).simplified().split(u' ');
                        if (!hidden)
                            faces << ids;
                    });
                } else {
                    m_xml.skipCurrentElement();
                }
            }
        });
        for (const QStringList& ids : faces) {
            // An empty face also fails here, as splitting empty text gives one empty id.
            if (ids.size() != 3)
                throw Fault{QStringLiteral("面 %1 の面は 3 点ではありません").arg(s.name)};
            std::array<Point3, 3> tri;
            for (int i = 0; i < 3; ++i) {
                const auto it = pnts.constFind(ids[i]);
                if (it == pnts.cend())
                    throw Fault{QStringLiteral("面 %1 の点 %2 がありません").arg(s.name, ids[i])};
                tri[size_t(i)] = *it;
            }
            s.faces << tri;
        }
        m_model.surfaces << s;
    }

    void add(Chain& c, const Point3& p)
    {
        // Consecutive elements normally share an end point, and this keeps it once. The comparison
        // is exact and ignores z, so the first point's elevation stays.
        if (c.points.isEmpty() || c.points.last().x != p.x || c.points.last().y != p.y)
            c.points << p;
    }

    // An arc from start to end around centre, in steps of at most 5 degrees.
    void arc(Chain& c, const Point3& start, const Point3& centre, const Point3& end, bool clockwise)
    {
        const double r = std::hypot(start.x - centre.x, start.y - centre.y);
        const double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
        // The difference of two atan2 angles can have either sign; the two corrections below turn
        // it to the wanted direction. From 0 to 92 degrees it stays 92 counter-clockwise, but
        // becomes 92 - 360 = -268 clockwise.
        double sweep = std::atan2(end.y - centre.y, end.x - centre.x) - a0;
        const double twoPi = 2 * std::numbers::pi;
        if (clockwise && sweep > 0)
            sweep -= twoPi;
        if (!clockwise && sweep < 0)
            sweep += twoPi;
        // Rounding up keeps a step within the limit: 92 degrees gives 18.4, so 19 steps of about
        // 4.8 degrees. The minimum of 1 avoids a division by zero when start and end lie at the
        // same angle.
        const int steps = std::max(1, int(std::ceil(std::abs(sweep) / (5 * std::numbers::pi / 180))));
        add(c, start);
        for (int i = 1; i < steps; ++i) {
            const double a = a0 + sweep * i / steps;
            // Points in between take the radius and elevation of the start.
            add(c, Point3{centre.x + r * std::cos(a), centre.y + r * std::sin(a), start.z});
        }
        // The end is added as read, not computed, so the next element joins exactly even if its
        // distance from the centre differs a little.
        add(c, end);
    }

    Chain chain()
    {
        Chain c;
        c.name = attribute(QLatin1StringView("name"));
        c.desc = attribute(QLatin1StringView("desc"));
        // A missing or unreadable area gives 0.
        c.area = attribute(QLatin1StringView("area")).toDouble();
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"CoordGeom") {
                m_xml.skipCurrentElement();
                continue;
            }
            while (m_xml.readNextStartElement()) {
                const QString kind = m_xml.name().toString();
                // Any value other than "cw", or none, counts as counter-clockwise.
                const bool clockwise = attribute(QLatin1StringView("rot")) == u"cw";
                // Declared per element, so a missing point is not filled from the element before.
                std::optional<Point3> start, centre, end;
                while (m_xml.readNextStartElement()) {
                    const auto n = m_xml.name();
                    if (n == u"Start")
                        start = coordinates(QStringLiteral("Start"));
                    else if (n == u"Center")
                        centre = coordinates(QStringLiteral("Center"));
                    else if (n == u"End")
                        end = coordinates(QStringLiteral("End"));
                    else
                        m_xml.skipCurrentElement();
                }
                if (!start || !end)
                    continue; // an element this reader does not place
                // A curve without a centre, and any other kind that has both ends, becomes a
                // straight line from start to end.
                if (kind == u"Curve" && centre)
                    arc(c, *start, *centre, *end, clockwise);
                else {
                    add(c, *start);
                    add(c, *end);
                }
            }
        }
        return c;
    }

    QXmlStreamReader m_xml;
    LandModel m_model;
};

} // namespace

// A failure is reported through error with an empty model, even when the fault comes late in the
// file.
ParseResult parseLandXml(QByteArrayView bytes)
{
    ParseResult result;
    try {
        result.model = Parser(bytes).run();
    } catch (const Fault& f) {
        result.model = LandModel{};
        result.error = f.text;
    }
    return result;
}

} // namespace landxml
