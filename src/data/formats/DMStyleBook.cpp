/*
 * Resolves DM elements to style files by symbol code and caches each stage: code to file, file to
 * look, and key to finished shape. Colour and LineShape work from LineLook, which gets its file
 * from LineFile; PointShape starts from SymbolFile. The resource lists are held by reference and
 * must outlive the book, which also owns the shapes it returns.
 */
#include "data/formats/DMStyleBook.h"

#include "kernel/GisParams.h"

namespace dm {

QString DMMissingSymbolsNotice(const QStringList& missing)
{
    if (missing.isEmpty())
        return {};
    // Five missing names show three and a count of 2 for the rest; exactly three get no such
    // count.
    constexpr int shown = 3;
    QString names = missing.mid(0, shown).join(QStringLiteral(", "));
    if (missing.size() > shown)
        names += QStringLiteral(" ほか%1件").arg(missing.size() - shown);
    return QStringLiteral("ライブラリにない記号 %1件（既定の記号で表示）: ").arg(missing.size()) + names;
}

DMStyleBook::DMStyleBook(const DMResourceLists& resources, double scale, bool keepColour)
    : m_resources(resources), m_scaleText(DMScaleText(scale)), m_scale(scale), m_keepColour(keepColour)
{
}

QStringList DMStyleBook::CandidateCodes(const Tdm_element& e)
{
    // Layer 21, item 01, class 5 gives 21010500, 21010000, 21000000. With class 0 the first two
    // coincide, and the check drops the repeat.
    QStringList out{DMSymbolCode(e)};
    const QString anyFigure = e.layerCode + e.itemCode + QStringLiteral("0000");
    if (!out.contains(anyFigure))
        out << anyFigure;
    const QString anyItem = e.layerCode + QStringLiteral("000000");
    if (!out.contains(anyItem))
        out << anyItem;
    return out;
}

QString DMStyleBook::find(const std::vector<Tdm_resource>& list, const Tdm_element& e,
                          QHash<QString, QString>& cache) const
{
    const QString code = DMSymbolCode(e);
    if (const auto it = cache.constFind(code); it != cache.constEnd())
        return *it;
    QString file;
    if (!list.empty())
        for (const QString& c : CandidateCodes(e)) {
            const int hit = FindDMResource(list, c, QStringLiteral("SVG"), m_scaleText);
            if (hit >= 0) {
                file = list[size_t(hit)].path;
                break;
            }
        }
    // An empty result is cached as well, so a code without a file is searched for only once.
    cache.insert(code, file);
    return file;
}

QString DMStyleBook::LineFile(const Tdm_element& e)
{
    return find(m_resources.lines, e, m_lineFiles);
}

QString DMStyleBook::SymbolFile(const Tdm_element& e)
{
    return find(m_resources.symbols, e, m_symbolFiles);
}

// The reference may point into m_looks, where a later insert can move entries, so use it before
// asking for another look.
const DMLineLook& DMStyleBook::LineLook(const Tdm_element& e)
{
    static const DMLineLook none;
    const QString file = LineFile(e);
    if (file.isEmpty())
        return none;
    auto it = m_looks.find(file);
    if (it == m_looks.end())
        it = m_looks.insert(file, ReadDMLineLook(file));
    return *it;
}

std::optional<TGIS_Color> DMStyleBook::Colour(const Tdm_element& e)
{
    const DMLineLook& look = LineLook(e);
    if (look.hasStroke)
        return look.stroke;
    if (look.hasFill)
        return look.fill;
    return std::nullopt;
}

const TGIS_Shape* DMStyleBook::LineShape(const Tdm_element& e, TGIS_ShapeType type, const TGIS_ParamsSectionVector& base)
{
    const DMLineLook& look = LineLook(e);
    if (!look.valid)
        return nullptr;
    // The key leaves out the base section, which counts only when the shape is first made; callers
    // should pass the same base for a given type. Codes served by one file share one shape.
    const QString key = QString::number(int(type)) + u'|' + LineFile(e);
    auto it = m_shapes.find(key);
    if (it == m_shapes.end()) {
        auto shape = std::make_shared<TGIS_Shape>(type, TGIS_DimensionType::XYZ);
        TGIS_ParamsSectionVector& p = shape->Params();
        // The base is copied before the look is applied; the other way round it would overwrite
        // the look.
        p = base;
        ApplyDMLineLook(p, look, m_keepColour);
        it = m_shapes.insert(key, std::move(shape));
    }
    return it->get();
}

// Unlike LineShape this returns a shape even without a file: the base section with the given
// colour.
const TGIS_Shape* DMStyleBook::PointShape(const Tdm_element& e, const TGIS_ParamsSectionVector& base,
                                          TGIS_Color colour)
{
    const QString file = SymbolFile(e);
    // The "P|" prefix keeps these keys apart from LineShape's, which begin with a number.
    const QString key = QStringLiteral("P|") + file + u'|' + QString::number(colour);
    auto it = m_shapes.find(key);
    if (it == m_shapes.end()) {
        auto shape = std::make_shared<TGIS_Shape>(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
        TGIS_ParamsSectionVector& p = shape->Params();
        p = base;
        p.Marker.Color = colour;
        if (!file.isEmpty()) {
            p.Marker.Symbol = file;
            // A scale without a marker size keeps the section's.
            if (DMSizeForScale(m_scale) > 0)
                p.SetAsText(QStringLiteral("Marker.Size"), QStringLiteral("SIZE:%1 m").arg(DMSizeForScale(m_scale), 0, 'f', 1));
        }
        it = m_shapes.insert(key, std::move(shape));
    }
    return it->get();
}

} // namespace dm
