#pragma once
// How the values of a one-band grid become colours: altitude zones (a value
// range, a colour and a legend text each), continuous colour ramps spread over
// a range, classifications (geometrical intervals, unique values) that make
// zones from the values, and the grid shadow (hill shading from the north-west).
//
// The named ramps are ours (see README.md, "Colour ramps"). Everything here is
// plain computation on values, for the pixel layer's drawing and its tests.

#include "kernel/GisTypes.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>
#include <span>
#include <vector>

struct TGIS_PixelZone {
    double Min = 0.0;
    double Max = 0.0;
    QColor Color;
    QString Legend;
    friend bool operator==(const TGIS_PixelZone&, const TGIS_PixelZone&) = default;
};

// "min,max,R:G:B:A,legend" (the legend may hold commas). Null for a text that
// does not read so.
std::optional<TGIS_PixelZone> GisParsePixelZone(const QString& text);
QString GisPixelZoneText(const TGIS_PixelZone& zone);

struct TGIS_ColorRamp {
    QString Name;
    bool Discrete = false;    // colours for classes, taken in turn
    std::vector<QColor> Stops; // evenly spaced from the low end to the high end
};

// The kernel's ramps by name (case-insensitive); null for an unknown name.
const TGIS_ColorRamp* GisColorRamp(const QString& name);
// The colour at t in 0..1 (clamped), between the two nearest stops.
QColor GisRampColor(const TGIS_ColorRamp& ramp, double t);
// Colours for n classes: a discrete ramp's colours in turn, a continuous
// ramp sampled evenly from end to end.
std::vector<QColor> GisRampColors(const TGIS_ColorRamp& ramp, int n);

// Minimum, maximum and the distinct values (up to a limit) of a grid, no-data left out.
struct TGIS_GridStatistics {
    bool Any = false;
    double Min = 0.0;
    double Max = 0.0;
    std::vector<double> Distinct; // sorted; empty when there were more than the limit
};
TGIS_GridStatistics GisGridStatistics(std::span<const float> values, float noData, int distinctLimit = 1024);

// Zones of n classes from min to max whose widths grow by one factor
// (geometrical intervals; values are shifted to start at 1 when min is not
// above 0), coloured from the ramp.
std::vector<TGIS_PixelZone> GisClassifyGeometrical(const TGIS_GridStatistics& stats, int classes,
                                                   const TGIS_ColorRamp& ramp);
// One zone per distinct value, coloured from the ramp in turn.
std::vector<TGIS_PixelZone> GisClassifyUnique(const TGIS_GridStatistics& stats, const TGIS_ColorRamp& ramp);

class TGIS_PixelColorMap {
public:
    // Zones take values inside their range (both ends included), the first
    // zone that matches wins. With a ramp and no zone matching, the value is
    // coloured along the ramp over RampMin..RampMax. Neither: grey over the range.
    std::vector<TGIS_PixelZone> Zones;
    const TGIS_ColorRamp* Ramp = nullptr;
    double RampMin = 0.0;
    double RampMax = 1.0;
    bool GridShadow = false;
    bool Antialias = false;
    bool Legend = true;

    // A continuous map of the ramp over the range (no zones).
    void GenerateRampEx(const TGIS_ColorRamp& ramp, double min, double max);
    // The colour of one value; transparent for no-data.
    QRgb ColorOf(double value) const;
    // An image of the values (row-major, top row first); cells of noData are
    // transparent. cellWidth/cellHeight in map units, for the shadow.
    QImage Paint(std::span<const double> values, int width, int height, double noData, bool hasNoData,
                 double cellWidth, double cellHeight) const;
    bool IsEmpty() const { return Zones.empty() && !Ramp; }

private:
    // Zones one after another by range (classes): looked up by halving.
    bool zonesInOrder() const;
    QRgb colorOf(double value, bool ordered) const;
};
