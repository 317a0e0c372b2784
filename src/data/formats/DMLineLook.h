#pragma once
// The look a DM line-style file gives a layer or shape: the first stroked (or
// filled) element of the SVG, read as a sample of the line as it is drawn on the
// sheet. Its stroke colour, stroke width and dash pattern become the line (and
// area outline) of the layer, its fill the area fill. Widths are paper sizes:
// the SVG's user units are turned into millimetres on the paper through the
// root's width and viewBox ("10mm" over a viewBox 10 wide: one unit a
// millimetre); without a physical width a unit is a 96-dpi pixel.
//
// No kernel symbol draws a line along an SVG, so this is how a style file shows.

#include "kernel/GisParams.h"
#include "kernel/GisTypes.h"

#include <QByteArrayView>
#include <QString>

namespace dm {

struct DMLineLook {
    bool valid = false;       // the file read as SVG and had a stroked or filled element
    bool hasStroke = false;
    TGIS_Color stroke = GisColorFromRGB(0, 0, 0);
    double strokeMm = 0.0;    // on the paper; 0 for the thinnest line
    TGIS_PenStyle style = TGIS_PenStyle::Solid;
    bool hasFill = false;
    TGIS_Color fill = GisColorFromRGB(255, 255, 255);
};

DMLineLook ParseDMLineLook(QByteArrayView svg);
// Reads the file; an unreadable file gives an invalid look.
DMLineLook ReadDMLineLook(const QString& path);

// The paper width as a kernel size text: points, so lines keep their printed
// width on screen and on paper at any zoom.
QString DMPaperWidthText(double mm);

// Applies the look to a section: line colour, width and pen style; area outline
// the same, and the area fill (hollow without a fill). With keepColour the
// section's colours stay (the user chose one colour for every shape).
void ApplyDMLineLook(TGIS_ParamsSectionVector& p, const DMLineLook& look, bool keepColour);

} // namespace dm
