#pragma once
// Private to the kernel library: the boundary to GDAL/OGR. This header
// includes GDAL's C headers, so no header that other libraries see may include
// it; only .cpp files of src/kernel do.
//
// What every GDAL user here takes from this header:
// - GisGdalInit() before the first call that needs a driver (the error scope
//   does it for the calls made in it);
// - a GisGdalErrorScope around the calls whose messages become our issues (a
//   scope whose messages nobody reads is how a call is kept quiet);
// - a unique_ptr for every handle it owns (below).
//
// Threading: handles are not shared between threads; the error scope and
// GDAL's configuration are per thread.

#include "kernel/GisGdalError.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>
#include <type_traits>

// Calls GDAL's release function of a handle type on a handle that is set.
template <auto Release>
struct GisGdalRelease {
    template <class Handle>
    void operator()(Handle* h) const noexcept
    {
        if (h)
            Release(h);
    }
};

template <class Handle, auto Release>
using GisGdalHandle = std::unique_ptr<std::remove_pointer_t<Handle>, GisGdalRelease<Release>>;

// A raster or vector dataset, closed (and so flushed) when released.
using GisGdalDataset = GisGdalHandle<GDALDatasetH, GDALClose>;
using GisGdalFeature = GisGdalHandle<OGRFeatureH, OGR_F_Destroy>;
using GisGdalGeometry = GisGdalHandle<OGRGeometryH, OGR_G_DestroyGeometry>;
using GisGdalSrs = GisGdalHandle<OGRSpatialReferenceH, OSRRelease>;
using GisGdalFieldDefn = GisGdalHandle<OGRFieldDefnH, OGR_Fld_Destroy>;
// A string GDAL allocated (CPLStrdup, OSRExportToWkt and kin).
using GisGdalCplString = std::unique_ptr<char, GisGdalRelease<VSIFree>>;
