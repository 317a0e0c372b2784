#pragma once
// Map-tip templates: per-layer texts with field placeholders, shown for the shape
// under the pointer.
//
// The template file (named by the options) has one template per line, "layer@template";
// only the text between the first and the second "@" is the template. A placeholder
// is a field name in "[...]" or "{...}"; the two characters backslash and n stand for
// a line break. The file is UTF-8 when it starts with a byte-order mark, else CP932.
//
// The list lives for the whole run: created empty when the main window is created,
// filled when the options are loaded, freed when the main window closes. UI thread
// only.

#include <QList>
#include <QString>

#include <functional>

class TGIS_Shape;

struct TMapTipEntry {
    QString LayerName;
    QString Template;
};

// The templates in file order.
extern QList<TMapTipEntry> MapTipList;

// Appends one entry per line of the file (entries already in the list stay) and
// returns the number of lines read; -1 when the file cannot be read.
int LoadMapTipTemplates(const QString& fileName);
void FreeMapTipTemplates();

// The template with every placeholder "[FIELD]" replaced by the shape's value of
// that field (empty for a field the shape's layer does not have) and every
// backslash-n of the template by a carriage return. One left-to-right pass: what a
// value brings in is never read as a placeholder, and a "[" without a "]" after it
// (or a lone "]") stays as it is.
QString FillTemplateFields(const TGIS_Shape& shape, const QString& templ);
// The same over any source of field values.
QString FillTemplateFields(const std::function<QString(const QString& field)>& value, const QString& templ);

// The map tip of a shape: the template of the last entry naming the shape's layer
// (ignoring case), with "{" and "}" read as "[" and "]", filled; empty when no
// entry names the layer.
QString GetMapTipText(const TGIS_Shape& shape);
