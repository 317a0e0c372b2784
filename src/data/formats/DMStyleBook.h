#pragma once
// The looks of one DM import by classification code: which style file of the
// symbol folders serves an element, what it says, and the shape whose own
// parameters carry that look, made once per code so every shape of the code
// shares them.
//
// A code is looked up from the most to the least particular file name: the
// element's own symbol code (layer code, item code, figure class, "00"), the code
// with figure class 00 ("<layer><item>0000"), then the layer code alone
// ("<layer>000000"). The program ships a set for the common codes; a user's file
// of the same name in the folder beside the program takes its place.
//
// UI thread, one book per import.

#include "data/formats/DMFormat.h"
#include "data/formats/DMLineLook.h"
#include "data/formats/DMResources.h"

#include "kernel/GisShape.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace dm {

// One line for the status bar about the symbols that neither a file nor a
// library had (empty when there were none): how many, the first few names.
QString DMMissingSymbolsNotice(const QStringList& missing);

class DMStyleBook {
public:
    DMStyleBook(const DMResourceLists& resources, double scale, bool keepColour);

    // The file names tried for an element, most particular first.
    static QStringList CandidateCodes(const Tdm_element& element);

    // The line-style file (or symbol file) serving the element; empty for none.
    QString LineFile(const Tdm_element& element);
    QString SymbolFile(const Tdm_element& element);
    // What the line-style file of the element says (invalid look when none).
    const DMLineLook& LineLook(const Tdm_element& element);
    // The colour of the element's code: its line's stroke, else its fill.
    std::optional<TGIS_Color> Colour(const Tdm_element& element);

    // A shape of the kind whose own parameters draw the element's code: the
    // section given, with the code's line look (lines, areas) or the code's
    // symbol at the scale's marker size (points); null when the code has no
    // file. The book keeps it; shapes added from it share its parameters.
    const TGIS_Shape* LineShape(const Tdm_element& element, TGIS_ShapeType type, const TGIS_ParamsSectionVector& base);
    const TGIS_Shape* PointShape(const Tdm_element& element, const TGIS_ParamsSectionVector& base, TGIS_Color colour);

private:
    QString find(const std::vector<Tdm_resource>& list, const Tdm_element& element,
                 QHash<QString, QString>& cache) const;

    const DMResourceLists& m_resources;
    QString m_scaleText;
    double m_scale = 0.0;
    bool m_keepColour = false;
    QHash<QString, QString> m_lineFiles;   // symbol code -> file ("" none)
    QHash<QString, QString> m_symbolFiles; // symbol code -> file
    QHash<QString, DMLineLook> m_looks;    // file -> look
    QHash<QString, std::shared_ptr<TGIS_Shape>> m_shapes; // kind + code + colour -> shape
};

} // namespace dm
