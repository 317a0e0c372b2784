#pragma once
// GisTemplate: the page templates of printing (".tpl"), their model, reader and
// writer. The format is ours (INI-style text, lengths in millimetres from the
// page's top-left corner) and is described in src/kernel/README.md.
//
// The reader takes bytes and never touches the disk, so tests can hand it any
// input; GisLoadTemplate and GisSaveTemplate do the file side (the save writes a
// temporary file and renames it over the old one). Plain values: copy freely,
// use from any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

enum class TGIS_TemplateElementKind { Map, Legend, ScaleBar, NorthArrow, Text, Image };

struct TGIS_TemplateElement {
    TGIS_TemplateElementKind Kind = TGIS_TemplateElementKind::Map;
    // The number of the element among its kind (MAP1, TEXT3, ...). A map's
    // number is the index of the viewer it prints; a text's the index of the
    // print text it shows when its own TEXT is empty.
    int Index = 1;
    QRectF Rect;               // mm from the page's top-left corner
    bool Frame = false;        // a border around the element
    double FrameWidth = 0.3;   // mm
    QColor Color = Qt::black;  // border, texts, bars and arrow
    int Map = 1;               // legend, scale bar, north arrow: the map they describe
    QString Text;              // text: the template's own text (wins when not empty)
    QString Font;              // empty: the default family
    double FontSize = 10.0;    // points
    bool Bold = false;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
    QString Path;              // image: a file, relative paths beside the template

    // The section name of the element ("MAP1", "SCALEBAR2", ...).
    QString SectionName() const;
    friend bool operator==(const TGIS_TemplateElement&, const TGIS_TemplateElement&) = default;
};

struct TGIS_TemplatePage {
    QString SizeName = QStringLiteral("A4"); // a paper name of GisTemplatePaperSize, or empty for Size
    QSizeF Size = {210.0, 297.0};            // mm, portrait (width <= height as given)
    bool Landscape = false;
    // The page as laid out: Size turned when landscape.
    QSizeF LaidOut() const;
    friend bool operator==(const TGIS_TemplatePage&, const TGIS_TemplatePage&) = default;
};

struct TGIS_TemplateDocument {
    TGIS_TemplatePage Page;
    std::vector<TGIS_TemplateElement> Elements; // in drawing order

    const TGIS_TemplateElement* Find(TGIS_TemplateElementKind kind, int index) const;
    // The smallest number not yet used by an element of that kind.
    int NextIndex(TGIS_TemplateElementKind kind) const;
    friend bool operator==(const TGIS_TemplateDocument&, const TGIS_TemplateDocument&) = default;
};

// The portrait size in mm of a named paper ("A4", "A3", "B4", "B5", "A5", "A2",
// "LETTER", "LEGAL"; case ignored); an empty size for an unknown name.
QSizeF GisTemplatePaperSize(const QString& name);

// Bytes to a document. False (and a message in *error) when the bytes are not a
// template of ours: no [PAGE] section, an unknown paper, a missing or broken
// RECT of an element. Sections of unknown names are skipped.
bool GisReadTemplate(QByteArrayView bytes, TGIS_TemplateDocument& doc, QString* error = nullptr);
// A document to bytes (UTF-8 with a byte-order mark, CR LF line ends).
QByteArray GisWriteTemplate(const TGIS_TemplateDocument& doc);

bool GisLoadTemplate(const QString& path, TGIS_TemplateDocument& doc, QString* error = nullptr);
bool GisSaveTemplate(const QString& path, const TGIS_TemplateDocument& doc, QString* error = nullptr);

// The properties of an element as the designer's table shows them (key,
// text; the keys of the file, RECT as LEFT, TOP, WIDTH, HEIGHT), in order.
QList<QPair<QString, QString>> GisTemplateElementProperties(const TGIS_TemplateElement& e);
// Sets one property from its text; false (element unchanged) when it does not read.
bool GisSetTemplateElementProperty(TGIS_TemplateElement& e, const QString& key, const QString& text);

// The kind's section prefix ("MAP", "LEGEND", "SCALEBAR", "NORTHARROW", "TEXT", "IMAGE").
QString GisTemplateKindName(TGIS_TemplateElementKind kind);
