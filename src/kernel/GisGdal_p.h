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

struct GisGdalDatasetClose {
    void operator()(GDALDatasetH ds) const noexcept
    {
        if (ds)
            GDALClose(ds);
    }
};
// A raster or vector dataset, closed (and so flushed) when released.
using GisGdalDataset = std::unique_ptr<std::remove_pointer_t<GDALDatasetH>, GisGdalDatasetClose>;

struct GisGdalFeatureDestroy {
    void operator()(OGRFeatureH f) const noexcept
    {
        if (f)
            OGR_F_Destroy(f);
    }
};
using GisGdalFeature = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, GisGdalFeatureDestroy>;

struct GisGdalGeometryDestroy {
    void operator()(OGRGeometryH g) const noexcept
    {
        if (g)
            OGR_G_DestroyGeometry(g);
    }
};
using GisGdalGeometry = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GisGdalGeometryDestroy>;

struct GisGdalSrsRelease {
    void operator()(OGRSpatialReferenceH s) const noexcept
    {
        if (s)
            OSRRelease(s);
    }
};
using GisGdalSrs = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, GisGdalSrsRelease>;

struct GisGdalFieldDefnDestroy {
    void operator()(OGRFieldDefnH f) const noexcept
    {
        if (f)
            OGR_Fld_Destroy(f);
    }
};
using GisGdalFieldDefn = std::unique_ptr<std::remove_pointer_t<OGRFieldDefnH>, GisGdalFieldDefnDestroy>;

struct GisGdalCplFree {
    void operator()(void* p) const noexcept { CPLFree(p); }
};
// A string GDAL allocated (CPLStrdup, OSRExportToWkt and kin).
using GisGdalCplString = std::unique_ptr<char, GisGdalCplFree>;
