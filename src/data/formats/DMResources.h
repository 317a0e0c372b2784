#pragma once
// The DM symbol folders beside the program and the look-ups the DM reader makes
// in them: one folder of line styles and one of point symbols per map scale
// ("dmrsc/line/<scale text>", "dmrsc/sym/<scale text>"), each holding symbol files
// named after the symbol code. When no file exists for a code, the kernel's
// symbol libraries vrdmlin / vrdmsym of the scale are asked instead.
//
// Only SVG files are used: no CGM decoder exists here, so a ".cgm" file counts as
// missing and the library symbol applies.
//
// The lists are plain values made once per import; sorting and searching use the
// same code-point order, so the binary search always agrees with the sort.

#include <QString>

#include <vector>

namespace dm {

struct Tdm_element;

struct Tdm_resource {
    QString name;      // file name without folder and extension: the symbol code
    QString kind;      // "SVG"
    QString scaleText; // "0500", "1000", ...
    QString path;      // the file
};

struct DMResourceLists {
    std::vector<Tdm_resource> lines;   // DMLineResources, sorted
    std::vector<Tdm_resource> symbols; // DMSymbolResources, sorted
};

// The scale denominator as text, padded on the left with "0" to four characters.
QString DMScaleText(double scale);
// Layer code, item code, the figure class in two digits and "00".
QString DMSymbolCode(const Tdm_element& element);
// "LIBSVG:vrdmsym<scale text>:<code>" and "LIBSVG:vrdmlin<scale text>:<code>".
QString DMLibrarySymbolName(double scale, const QString& code);
QString DMLibraryLineName(double scale, const QString& code);
// Line width of a line style taken from a file, by scale ("SIZE: 0.5m" ...).
QString DMLineWidthForScale(double scale);
// Marker size in metres by scale; 0 for scales without a size.
double DMSizeForScale(double scale);

// -1 when a sorts before b, 1 after, 0 when identical: by name, kind, scale text.
int CompareDMResource(const Tdm_resource& a, const Tdm_resource& b);
// Index of the entry with exactly these values in a sorted list, or -1.
int FindDMResource(const std::vector<Tdm_resource>& list, const QString& name, const QString& kind,
                   const QString& scaleText);

// Lists and sorts the SVG files of both folders for the scale under the program
// folder. Folder names are matched without regard to case; a missing folder
// gives an empty list.
DMResourceLists LoadDMResources(const QString& programFolder, double scale);

} // namespace dm
