#pragma once
// DM records -> in-memory vector layers. One builder serves one import: it takes
// the parser's elements one at a time, finds or makes the layer of each (one per
// element kind, or one per kind and classification code), adds the shape with
// the element's values as attributes, styles new layers by classification code
// and scale, and at the end hands the new layers to a sink.
//
// The sink is the one place that knows the viewer and the legend group; the main
// window implements it. Layers the sink already holds (an earlier import of the
// same sheet) receive the new shapes in place.
//
// Threading: UI thread, like the layers it fills.

#include "data/formats/DMFormat.h"
#include "data/formats/DMParser.h"
#include "data/formats/DMResources.h"
#include "data/formats/DMStyleBook.h"

#include "kernel/GisTypes.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class TGIS_CSCoordinateSystem;
class TGIS_Feedback;
class TGIS_LayerVector;
class TGIS_Shape;

namespace dm {

// radiogrpModeReadDM: 0 one layer per element kind, 1 one per kind and code.
enum class DMReadMode : int { ByKind = 0, PerCode = 1 };

struct DMImportOptions {
    DMReadMode mode = DMReadMode::ByKind;
    // radiogrpSetShapeColor with a colour chosen: every new layer takes it;
    // otherwise each new layer takes a random colour from the sink.
    bool fixedColor = false;
    TGIS_Color color = GisColorFromRGB(0, 0, 0);
    // The folder whose "dmrsc" holds the symbol folders; empty for none.
    QString programFolder;
};

class DMLayerSink {
public:
    virtual ~DMLayerSink() = default;

    // FindDMLayer: the viewer's top-level vector layer of exactly this name
    // (case-sensitive) that is neither a raster nor a system layer; null when none.
    virtual TGIS_LayerVector* findLayer(const QString& name) = 0;
    // Takes the layers one import made, in the order they were made, for the
    // viewer and for the legend group of that name. Called once per import that
    // reads the file, also with no layers; a file refused as a whole adds nothing.
    virtual void addLayers(const QString& groupName, std::vector<std::unique_ptr<TGIS_LayerVector>> layers) = 0;

    // Whether the kernel's symbol list can prepare the symbol: an SVG file path
    // or a library name "LIBSVG:<library>:<name>". The default accepts existing
    // files and no library symbols (no symbol libraries are installed).
    virtual bool canPrepareSymbol(const QString& symbol);
    // RandomColor: a new opaque colour for a layer.
    virtual TGIS_Color randomColor();

    // Where the read tells how far it is (ReaderProgress.h); null: nowhere.
    virtual TGIS_Feedback* feedback() { return nullptr; }
};

// ------------------------------------------------------------------ naming

// The file name without folder up to its first ".": sheet.old.dm gives "sheet".
QString GetFileBaseName(const QString& path);
// "<group>_Polygon|Line|Symbol|Text" by kind, "<group>_<type><layer><item>" per
// code; empty for an element type without a layer. Characters that could not
// stand in a file name become "_", since the name also names a file beside the sheet.
QString MakeDMLayerName(const QString& groupName, const Tdm_element& element, DMReadMode mode);
// The shapefile beside the DM file that a later save of the layer writes.
QString DMLayerPath(const QString& dmPath, const QString& layerName);

// ------------------------------------------------------------------ pure rules

// A map position (x east, y north) with its height.
struct DMPosition {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double angle = 0.0; // 角度: the direction of direction symbols
};

// An annotation measure (字大, 字隔) on the ground, in metres: the sheet draws
// one unit as 0.1 mm on the paper of its scale, so 字大 25 at 1:1000 is 2.5 m.
// 0 for a scale of 0 or less. The DM writer's conversion back is the inverse.
double DMAnnotationGroundSize(double units, double scale);
// The text with the gap that spacing / size asks for between every two characters.
QString DMAnnotationText(const QString& text, int spacing, int size);
// The label of a horizontal annotation: the field 注記 as it is, or, when its
// spacing puts a gap between the characters, the spaced text itself (the field
// keeps the text as the sheet has it).
QString DMAnnotationLabelValue(const QString& text, int spacing, int size);
// The label rotation of horizontal text, in degrees (to be turned into radians).
double DMHorizontalLabelAngle(int direction);
// Minus the angle up to 180 degrees, 360 minus the angle above.
double DMAngleToRotation(double angle);

// The circle through three points (x east, y north): its centre and radius.
// False when the points are on one line (or two of them coincide).
struct DMCircle {
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
};
bool DMCircleThroughPoints(double x1, double y1, double x2, double y2, double x3, double y3, DMCircle& out);

// ------------------------------------------------------------------ sheet records

// The records of a DM sheet that its layers keep for the writer: the lines
// before the sheet header, the lines after it that no element holds (the C
// group, the I, G and T records) and the layer headers, as text decoded in the
// sheet's encoding (a raw-JIS sheet's records stay its 7-bit bytes). Records
// that follow a layer header belong to that layer's group and go back after
// its header, which keeps the source header's dates and code; the others
// follow the sheet header.
struct DMSourceRecords {
    struct Group {
        int layerCode = 0;
        QStringList records;
        QString layerHeader; // the group's "H" record as the sheet has it
    };
    QStringList beforeHeader;
    QStringList records;
    QList<Group> groups; // in file order
    bool sevenBit = false; // from a raw-JIS sheet: the texts are its bytes
    bool isEmpty() const { return beforeHeader.isEmpty() && records.isEmpty() && groups.isEmpty(); }
};
QVariant DMSourceRecordsToVariant(const DMSourceRecords& records);
// Empty for a layer that did not come from a DM sheet.
DMSourceRecords DMSourceRecordsFromVariant(const QVariant& value);

// ------------------------------------------------------------------ builder

class DMLayerBuilder {
public:
    DMLayerBuilder(DMLayerSink& sink, const DMImportOptions& options, const QString& dmPath,
                   const DMSheetHeader& header, DMResourceLists resources);
    ~DMLayerBuilder();
    DMLayerBuilder(const DMLayerBuilder&) = delete;
    DMLayerBuilder& operator=(const DMLayerBuilder&) = delete;

    // ImportDMElement. False when the element was skipped (it is then counted
    // with its line, see skippedElementLines()).
    bool addElement(const DMElement& element);
    // The sheet's records that no shape holds, kept with every layer of the
    // import (TGIS_Layer::SourceRecords, see DMSourceRecords) at finish().
    void keepRecords(const std::vector<DMKeptRecord>& records, DMEncoding encoding);
    // Hands the new layers to the sink. Nothing may be added afterwards.
    void finish();

    QString groupName() const { return m_groupName; }
    int shapeCount() const { return m_shapes; }
    int arcCount() const { return m_arcs; }
    const std::vector<DMIssue>& issues() const { return m_issues; }
    const std::vector<int>& skippedElementLines() const { return m_skipped; }
    const std::vector<DMSkip>& skipped() const { return m_skips; }
    // Library symbols the kernel could not prepare, once each.
    const QStringList& missingLibrarySymbols() const { return m_missingSymbols; }
    // The EPSG code of the sheet's plane-rectangular zone that the new layers
    // carry, and whether PROJ knew it; 0 for a sheet that names no zone.
    int epsg() const { return m_epsg; }
    bool hasCoordinateSystem() const { return m_cs != nullptr; }

private:
    enum class LayerKind { Area, Line, Circle, Symbol, Text };
    struct LayerState;

    LayerState* layerFor(const Tdm_element& e, LayerKind kind);
    void setupNewLayer(LayerState& state, const Tdm_element& e, LayerKind kind);
    int applyStyle(TGIS_LayerVector& layer, TGIS_ShapeType kind, const Tdm_element& e);
    bool prepare(const QString& symbol);
    // A new shape of the layer: sharing the look's own parameters when there is one.
    TGIS_Shape* newShape(LayerState& state, TGIS_ShapeType type, const TGIS_Shape* look);
    // The colour of the element's code, unless the user chose one colour for all.
    TGIS_Color colourFor(const Tdm_element& e, TGIS_Color otherwise);

    void importArea(const DMElement& e, bool polygon);
    bool importCircle(const DMElement& e);
    bool importPoint(const DMElement& e, bool direction);
    bool importAnnotation(const DMElement& e);

    double mapX(double dmY) const;
    double mapY(double dmX) const;
    double height(double value) const;
    DMPosition positionOf(const DMElement& e) const;
    void setCommonAttributes(TGIS_Shape& shape, const LayerState& state, const DMPosition& pos,
                             const Tdm_element& e) const;
    void skip(const DMElement& e, const QString& message);

    DMLayerSink& m_sink;
    DMImportOptions m_options;
    QString m_path;
    QString m_groupName;
    DMSheetHeader m_header;
    double m_originX = 0.0;
    double m_originY = 0.0;
    DMResourceLists m_resources;
    std::unique_ptr<DMStyleBook> m_book; // looks by code from the symbol folders
    TGIS_Color m_currentColor = GisColorFromRGB(0, 0, 0);

    std::vector<std::unique_ptr<LayerState>> m_states;
    QHash<QString, LayerState*> m_byName;
    std::vector<std::unique_ptr<TGIS_LayerVector>> m_newLayers;
    QHash<QString, bool> m_prepared;
    QStringList m_missingSymbols;

    std::vector<double> m_xy; // scratch coordinates of the element being added
    QVariant m_keptRecords;
    int m_epsg = 0;
    std::shared_ptr<const TGIS_CSCoordinateSystem> m_cs;

    std::vector<DMIssue> m_issues;
    std::vector<int> m_skipped;
    std::vector<DMSkip> m_skips;
    int m_shapes = 0;
    int m_arcs = 0;
    bool m_finished = false;
};

} // namespace dm
