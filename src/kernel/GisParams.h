#pragma once
// Style parameters of vector layers and shapes (what is drawn, not the drawing):
// sections with a query and a zoom or scale range, each with Area, Line,
// Marker, Labels and Render settings; the size, colour and angle values with
// their text forms ("SIZE:5pt", "ARGB:FF0000FF", "FIELD:_ROTATE2:1 deg").
//
// Plain values: copy freely. Sections are shared copy-on-write by shapes and
// snapshots (the QSharedData base), so a render job reads an unchanging copy.

#include "kernel/GisTypes.h"

#include <QSharedData>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

enum class TGIS_SizeUnit : int { Twips, Px, Dip, Pt, Mm, Cm, M, Km, In, Ft, Yd, Mi, Nm };
enum class TGIS_PenStyle : int { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Clear = 5 };
enum class TGIS_LabelAlignment : int { Single = 0, Center = 1, LeftJustify = 2, RightJustify = 3, Follow = 4 };
enum class TGIS_3DGroundType : int { AboveZero = 0, AboveDem = 1, OnDem = 2 };

// A value taken from a field of each shape: "FIELD:<name>" or "FIELD:<name>:<factor> <unit>".
struct TGIS_FieldBinding {
    QString Field;
    double Factor = 1.0;
    QString Unit;

    bool IsSet() const { return !Field.isEmpty(); }
    static std::optional<TGIS_FieldBinding> FromText(const QString& text);
    QString AsText() const;
    friend bool operator==(const TGIS_FieldBinding&, const TGIS_FieldBinding&) = default;
};

// A size: a number in a unit ("SIZE:5pt", "SIZE: 0.5m", "SIZE:%.1f mm"), the
// kernel's plain integer (positive: twips, negative: pixels), a field binding,
// or "RENDERER" (the size comes from the Render section).
struct TGIS_ParamSize {
    double Value = 0.0;
    TGIS_SizeUnit Unit = TGIS_SizeUnit::Twips;
    TGIS_FieldBinding Binding;
    bool FromRenderer = false;

    static TGIS_ParamSize FromInt(int value);
    static TGIS_ParamSize Of(double value, TGIS_SizeUnit unit);
    // Null for text that is none of the forms above.
    static std::optional<TGIS_ParamSize> FromText(const QString& text);
    // "SIZE:<n><unit>" with "." decimals; an integer-valued twips or pixel size as the kernel integer.
    QString AsText() const;
    // The kernel integer when the size is in twips or pixels, else 0.
    int AsInt() const;
    // Ground distances (mm, cm, m, km, ft, yd, mi, nm) scale with the map; twips,
    // points, inches, pixels and dips are screen sizes.
    bool IsMapUnits() const;
    // Metres in one unit of a ground distance; 0 for screen units.
    double UnitMetres() const;
    // In points at the given resolution (pixels per inch), for screen units; 0 for map units and bindings.
    double ToPoints(double dpi = 96.0) const;
    friend bool operator==(const TGIS_ParamSize&, const TGIS_ParamSize&) = default;
};

// A colour: fixed ("ARGB:AARRGGBB", or three decimal values "r:g:b"), from a
// field, or "RENDERER" (from StartColor to EndColor of the Render section over
// its value range; Value is used where no section applies).
struct TGIS_ParamColor {
    TGIS_Color Value = GisColorFromRGB(0, 0, 0);
    TGIS_FieldBinding Binding;
    bool FromRenderer = false;

    TGIS_ParamColor() = default;
    TGIS_ParamColor(TGIS_Color c) : Value(c) {}
    static std::optional<TGIS_ParamColor> FromText(const QString& text);
    QString AsText() const;
    friend bool operator==(const TGIS_ParamColor&, const TGIS_ParamColor&) = default;
};

// An angle in radians, or from a field ("FIELD:_ROTATE2:1 deg": the field in degrees).
// Text forms: "<n> deg", "<n> rad", a bare number (radians), or a binding.
struct TGIS_ParamAngle {
    double Radians = 0.0;
    TGIS_FieldBinding Binding;

    static std::optional<TGIS_ParamAngle> FromText(const QString& text);
    QString AsText() const;
    friend bool operator==(const TGIS_ParamAngle&, const TGIS_ParamAngle&) = default;
};

struct TGIS_ParamsArea {
    TGIS_ParamColor Color = GisColorFromRGB(255, 255, 255);
    TGIS_ParamColor OutlineColor = GisColorFromRGB(0, 0, 0);
    TGIS_ParamSize OutlineWidth = TGIS_ParamSize::FromInt(-1);
    TGIS_BrushStyle Pattern = TGIS_BrushStyle::Solid;
    TGIS_PenStyle OutlineStyle = TGIS_PenStyle::Solid;
    QString Symbol;
    bool ShowLegend = true;
    friend bool operator==(const TGIS_ParamsArea&, const TGIS_ParamsArea&) = default;
};

struct TGIS_ParamsLine {
    TGIS_ParamColor Color = GisColorFromRGB(0, 0, 0);
    TGIS_ParamColor OutlineColor = GisColorFromRGB(0, 0, 0);
    TGIS_ParamSize Width = TGIS_ParamSize::FromInt(-1);
    TGIS_ParamSize OutlineWidth = TGIS_ParamSize::FromInt(0);
    TGIS_PenStyle Style = TGIS_PenStyle::Solid;
    TGIS_PenStyle OutlineStyle = TGIS_PenStyle::Solid;
    TGIS_BrushStyle Pattern = TGIS_BrushStyle::Solid;
    QString Symbol;
    bool ShowLegend = true;
    friend bool operator==(const TGIS_ParamsLine&, const TGIS_ParamsLine&) = default;
};

struct TGIS_ParamsMarker {
    TGIS_ParamColor Color = GisColorFromRGB(0, 0, 0);
    TGIS_ParamColor OutlineColor = GisColorFromRGB(0, 0, 0);
    TGIS_ParamSize OutlineWidth = TGIS_ParamSize::FromInt(-1);
    TGIS_ParamSize Size = TGIS_ParamSize::FromInt(150);
    // Size in map units used instead of Size when set (empty Binding and Value 0: not set).
    TGIS_ParamSize SmartSize = TGIS_ParamSize::FromInt(0);
    TGIS_MarkerStyle Style = TGIS_MarkerStyle::Box;
    TGIS_BrushStyle Pattern = TGIS_BrushStyle::Solid;
    QString Symbol;
    TGIS_ParamAngle SymbolRotate;
    bool ShowLegend = true;
    friend bool operator==(const TGIS_ParamsMarker&, const TGIS_ParamsMarker&) = default;
};

struct TGIS_ParamsLabels {
    // Template of the label text: literal text with "{field}" references.
    QString Value;
    // The box behind the text: filled with Color in Pattern (Clear: no box),
    // framed with OutlineColor when OutlineWidth is above 0.
    TGIS_ParamColor Color = GisColorFromRGB(255, 255, 255);
    TGIS_BrushStyle Pattern = TGIS_BrushStyle::Clear;
    TGIS_ParamColor OutlineColor = GisColorFromRGB(0, 0, 0);
    TGIS_ParamSize OutlineWidth = TGIS_ParamSize::FromInt(0);
    TGIS_ParamColor FontColor = GisColorFromRGB(0, 0, 0);
    TGIS_ParamSize FontSize = TGIS_ParamSize::Of(8, TGIS_SizeUnit::Pt);
    QString FontName;
    bool FontBold = false;
    bool FontItalic = false;
    TGIS_ParamSize Width = TGIS_ParamSize::FromInt(0);
    TGIS_ParamSize Height = TGIS_ParamSize::FromInt(0);
    TGIS_ParamAngle Rotate;
    TGIS_LabelAlignment Alignment = TGIS_LabelAlignment::Single;
    // Collision avoidance: off draws every label, even where labels overlap.
    bool Allocator = true;
    bool Visible = true;
    bool ShowLegend = false;
    // For writers of text entities (DXF), a label whose Value puts gaps between
    // the characters of a text to space them: the template of the text without
    // the gaps, and the pitch of its characters as a multiple of the font's own
    // (1: not spaced). Empty: Value is the text. Not kept in project files.
    QString UnspacedValue;
    double CharacterPitch = 1.0;
    friend bool operator==(const TGIS_ParamsLabels&, const TGIS_ParamsLabels&) = default;

    // The label field shortcut: Value "{name}" <-> Field() "name".
    QString Field() const;
    void SetField(const QString& name);
    // The field names a template refers to, in order, without repeats.
    static QStringList TemplateFields(const QString& templ);
    // The template with each "{field}" replaced by the looked-up text; "{{" and "}}" give braces.
    template <class Lookup>
    static QString Expand(const QString& templ, Lookup&& lookup);
};

struct TGIS_ParamsRender {
    QString Expression;
    double MinVal = 0.0;
    double MaxVal = 0.0;
    TGIS_ParamColor StartColor = GisColorFromRGB(0, 0, 0);
    TGIS_ParamColor EndColor = GisColorFromRGB(255, 255, 255);
    int Zones = 0;
    TGIS_ParamSize StartSize = TGIS_ParamSize::FromInt(0);
    TGIS_ParamSize EndSize = TGIS_ParamSize::FromInt(0);
    friend bool operator==(const TGIS_ParamsRender&, const TGIS_ParamsRender&) = default;
};

class TGIS_ParamsSectionVector : public QSharedData {
public:
    QString Caption;
    // SQL-where text selecting the shapes this section draws; empty for all.
    QString Query;
    bool Visible = true;
    bool Active = true;
    // Shown in the legend.
    bool Legend = true;
    // Zoom range (the viewer's zoom) and scale range (1/denominator); 0 means no limit.
    double MinZoom = 0.0;
    double MaxZoom = 0.0;
    double MinScale = 0.0;
    double MaxScale = 0.0;
    TGIS_3DGroundType Ground = TGIS_3DGroundType::AboveZero;
    TGIS_ParamsArea Area;
    TGIS_ParamsLine Line;
    TGIS_ParamsMarker Marker;
    TGIS_ParamsLabels Labels;
    TGIS_ParamsRender Render;

    TGIS_ParamsSectionVector() = default;
    TGIS_ParamsSectionVector(const TGIS_ParamsSectionVector& o) = default;
    TGIS_ParamsSectionVector& operator=(const TGIS_ParamsSectionVector& o);
    void Assign(const TGIS_ParamsSectionVector& o) { *this = o; }
    bool operator==(const TGIS_ParamsSectionVector& o) const;

    // Every setting by its key ("Marker.Size", "Labels.Value", "MinZoom", ...)
    // as text; what the style file stores. Keys are case-insensitive.
    static const QStringList& Keys();
    QString GetAsText(const QString& key) const;
    // False (nothing changed) for an unknown key or a value that does not read.
    bool SetAsText(const QString& key, const QString& value);

    // Shortcuts for the text forms callers set.
    bool SetMarkerSizeAsText(const QString& t) { return SetAsText(QStringLiteral("Marker.Size"), t); }
    bool SetMarkerSymbolRotateAsText(const QString& t) { return SetAsText(QStringLiteral("Marker.SymbolRotate"), t); }
    bool SetLabelsRotateAsText(const QString& t) { return SetAsText(QStringLiteral("Labels.Rotate"), t); }
    bool SetLabelsFontSizeAsText(const QString& t) { return SetAsText(QStringLiteral("Labels.FontSize"), t); }
};

// The sections of a layer; there is always at least one, and one is current
// (Selected). A reference to a section stays valid until that section is deleted.
class TGIS_ParamsList {
public:
    TGIS_ParamsList();
    TGIS_ParamsList(const TGIS_ParamsList& o);
    TGIS_ParamsList& operator=(const TGIS_ParamsList& o);
    TGIS_ParamsList(TGIS_ParamsList&&) noexcept = default;
    TGIS_ParamsList& operator=(TGIS_ParamsList&&) noexcept = default;
    ~TGIS_ParamsList();
    int Count() const { return int(m_sections.size()); }
    int Selected() const { return m_selected; }
    // Out-of-range indexes are ignored.
    void SetSelected(int index);
    TGIS_ParamsSectionVector& Items(int index) { return *m_sections[size_t(index)]; }
    const TGIS_ParamsSectionVector& Items(int index) const { return *m_sections[size_t(index)]; }
    TGIS_ParamsSectionVector& Current() { return *m_sections[size_t(m_selected)]; }
    const TGIS_ParamsSectionVector& Current() const { return *m_sections[size_t(m_selected)]; }
    // Appends a copy of the current section, makes it current and returns it.
    TGIS_ParamsSectionVector& Add();
    // The last section cannot be deleted: it is reset instead.
    void Delete(int index);
    // Back to one default section.
    void Clear();
    void Assign(const TGIS_ParamsList& o) { *this = o; }
    bool operator==(const TGIS_ParamsList& o) const;

private:
    std::vector<std::unique_ptr<TGIS_ParamsSectionVector>> m_sections;
    int m_selected = 0;
};

template <class Lookup>
QString TGIS_ParamsLabels::Expand(const QString& templ, Lookup&& lookup)
{
    QString out;
    out.reserve(templ.size());
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        if (c == u'{' && i + 1 < templ.size() && templ[i + 1] == u'{') {
            out += u'{';
            ++i;
        } else if (c == u'}' && i + 1 < templ.size() && templ[i + 1] == u'}') {
            out += u'}';
            ++i;
        } else if (c == u'{') {
            const qsizetype close = templ.indexOf(u'}', i + 1);
            if (close < 0) {
                out += templ.mid(i);
                break;
            }
            out += lookup(templ.mid(i + 1, close - i - 1).trimmed());
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}
