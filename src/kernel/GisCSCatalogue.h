#pragma once
// The coordinate systems a user can pick from: PROJ's EPSG database, geographic,
// projected and compound systems that are not deprecated, in code order. Read
// once per run (the first call takes a moment), then shared. Any thread.

#include <QList>
#include <QString>

struct TGIS_CSCatalogueEntry {
    int epsg = 0;
    QString name;
    bool projected = false;
    bool geographic = false;
};

const QList<TGIS_CSCatalogueEntry>& GisCSCatalogue();

// The entries whose code or name holds the text (ignoring case); all for an empty text.
QList<TGIS_CSCatalogueEntry> GisFilterCSCatalogue(const QList<TGIS_CSCatalogueEntry>& entries, const QString& text);
