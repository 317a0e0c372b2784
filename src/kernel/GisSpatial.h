#pragma once
// Spatial operations of the data layer, on GEOS: relation tests by DE-9IM
// pattern between a fixed reference shape and many candidates (the relation
// filter of layer enumeration), and clipping a shape to an extent.
//
// A pattern is up to nine characters of T, F, 0, 1, 2 and * for the cells
// II IB IE BI BB BE EI EB EE; a shorter pattern is padded with *, so "T" asks
// only that the interiors meet. The default implementation answers single
// points against an area by itself and hands other candidates to the
// reference prepared once by the topology unit (TGIS_Topology::RelateFactory);
// GisSetRelateFactory can replace it (tests, other engines). A predicate is
// used from one thread.

#include "kernel/GisTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "kernel/GisShape.h"

class TGIS_RelatePredicate {
public:
    virtual ~TGIS_RelatePredicate() = default;
    // False also when the relation cannot be computed for this candidate.
    virtual bool Matches(const TGIS_Shape& candidate) const = 0;
};

// The pattern padded to nine cells and upper-cased; empty when it is not a
// DE-9IM pattern (other characters or more than nine).
QString GisNormalizeDE9IM(const QString& pattern);

// Null with a Japanese message in *error for a bad pattern or a reference shape without points.
std::unique_ptr<TGIS_RelatePredicate> GisCreateRelatePredicate(const TGIS_Shape& reference, const QString& de9im,
                                                               QString* error);

using TGIS_RelateFactory = std::function<std::unique_ptr<TGIS_RelatePredicate>(
    const TGIS_Shape& reference, const QString& normalizedPattern, QString* error)>;
// Replaces the default implementation (an empty function restores it).
void GisSetRelateFactory(TGIS_RelateFactory factory);

// The part of the shape inside the extent, as a free shape of the same type
// (points outside dropped, lines and polygons cut at the edges); null when
// nothing of it lies inside or the geometry cannot be processed.
std::optional<TGIS_Shape> GisClipShapeToExtent(const TGIS_Shape& shape, const TGIS_Extent& extent);
