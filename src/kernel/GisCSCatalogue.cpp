/*
 * Turns PROJ's list of EPSG systems into catalogue entries and searches them by code or name. The
 * list is read through a context of its own that lives just for the read, then copied and sorted.
 * The search works on the list it is handed and keeps its order.
 */
#include "kernel/GisCSCatalogue.h"

#include <proj.h>

#include <algorithm>
#include <memory>

namespace {

struct ContextDeleter {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};

QList<TGIS_CSCatalogueEntry> readCatalogue()
{
    QList<TGIS_CSCatalogueEntry> out;
    std::unique_ptr<PJ_CONTEXT, ContextDeleter> ctx{proj_context_create()};
    if (!ctx)
        return out;
    int count = 0;
    PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(ctx.get(), "EPSG", nullptr, &count);
    if (!list)
        return out;
    for (int i = 0; i < count; ++i) {
        const PROJ_CRS_INFO* info = list[i];
        if (!info || info->deprecated || !info->code || !info->name)
            continue;
        const bool projected = info->type == PJ_TYPE_PROJECTED_CRS;
        const bool geographic = info->type == PJ_TYPE_GEOGRAPHIC_2D_CRS;
        // A compound system passes with both flags false, which tells it from the other two kinds.
        if (!projected && !geographic && info->type != PJ_TYPE_COMPOUND_CRS)
            continue;
        bool ok = false;
        const int code = QString::fromLatin1(info->code).toInt(&ok);
        if (!ok)
            continue;
        out.append({code, QString::fromUtf8(info->name), projected, geographic});
    }
    // The entries hold their own copies of the strings, so the list can go, while its context is
    // still alive.
    proj_crs_info_list_destroy(list);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.epsg < b.epsg; });
    return out;
}

} // namespace

const QList<TGIS_CSCatalogueEntry>& GisCSCatalogue()
{
    // If the read fails, the empty list stays for the rest of the run.
    static const QList<TGIS_CSCatalogueEntry> catalogue = readCatalogue();
    return catalogue;
}

QList<TGIS_CSCatalogueEntry> GisFilterCSCatalogue(const QList<TGIS_CSCatalogueEntry>& entries, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return entries;
    QList<TGIS_CSCatalogueEntry> out;
    // The code is matched as text, at any place: "32" finds 4326.
    for (const auto& e : entries)
        if (QString::number(e.epsg).contains(t) || e.name.contains(t, Qt::CaseInsensitive))
            out.append(e);
    return out;
}
