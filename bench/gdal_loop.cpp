// GDAL's own read loop, the peer that bench/open_peer.sh times the program's
// open + first draw against, and the writer of that script's point files.
//
//   bench_gdal_loop FILE                  every feature, its geometry's
//                                         coordinates and its first field
//   bench_gdal_loop --write N FILE        N points with one integer field
//                                         ("id"), in EPSG:6677, through GDAL's
//                                         driver for the file's extension
//                                         (.shp or .gpkg)
//   bench_gdal_loop --floor FILE.shp      the floor under any reader: the
//                                         .shp's bytes read (from the page
//                                         cache after a first run) and every
//                                         point record's X and Y decoded into
//                                         one array, nothing else
//
// Only the GDAL C API, as a program using GDAL would read a file: open, loop
// OGR_L_GetNextFeature, read the point (or the envelope of other geometries)
// and the field, destroy the feature. Prints "features=N sum=S ms=T"; exit
// status 0 only when the file opened and held at least one feature.
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool endsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int readLoop(const char* path)
{
    const double t0 = nowMs();
    GDALDatasetH ds = GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    if (!layer) {
        std::fprintf(stderr, "no layer in %s\n", path);
        GDALClose(ds);
        return 1;
    }
    long long count = 0;
    double sum = 0.0;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) {
            if (wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPoint) {
                sum += OGR_G_GetX(g, 0) + OGR_G_GetY(g, 0);
            } else {
                OGREnvelope e;
                OGR_G_GetEnvelope(g, &e);
                sum += e.MinX + e.MaxY;
            }
        }
        if (OGR_F_GetFieldCount(f) > 0)
            sum += double(OGR_F_GetFieldAsInteger64(f, 0));
        OGR_F_Destroy(f);
        ++count;
    }
    GDALClose(ds);
    std::printf("features=%lld sum=%.6g ms=%.1f\n", count, sum, nowMs() - t0);
    return count > 0 ? 0 : 1;
}

int floorDecode(const char* path)
{
    const double t0 = nowMs();
    const int fd = ::open(path, O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 100) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::vector<unsigned char> bytes(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    auto be32 = [&](size_t at) {
        return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
               (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
    };
    auto le64 = [&](size_t at) {
        double d;
        std::memcpy(&d, bytes.data() + at, sizeof d);
        return d;
    };
    std::vector<double> xy;
    xy.reserve((got - 100) / 28 * 2);
    long long count = 0;
    double sum = 0.0;
    for (size_t at = 100; at + 8 <= got;) {
        const size_t length = size_t(be32(at + 4)) * 2;
        const size_t content = at + 8;
        if (content + length > got)
            break;
        std::int32_t type;
        std::memcpy(&type, bytes.data() + content, 4);
        if (type == 1 && length >= 20) {
            xy.push_back(le64(content + 4));
            xy.push_back(le64(content + 12));
            sum += xy[xy.size() - 2] + xy.back();
        }
        ++count;
        at = content + length;
    }
    std::printf("features=%lld sum=%.6g ms=%.1f\n", count, sum, nowMs() - t0);
    return count > 0 ? 0 : 1;
}

int writePoints(long long n, const std::string& path)
{
    const char* driverName = endsWith(path, ".gpkg") ? "GPKG" : endsWith(path, ".shp") ? "ESRI Shapefile" : nullptr;
    if (!driverName || n <= 0) {
        std::fprintf(stderr, "give a positive count and a .shp or .gpkg path\n");
        return 1;
    }
    GDALDriverH driver = GDALGetDriverByName(driverName);
    if (!driver)
        return 1;
    GDALDeleteDataset(driver, path.c_str());
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return 1;
    }
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 6677);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", srs, wkbPoint, nullptr);
    OSRRelease(srs);
    if (!layer)
        return 1;
    OGRFieldDefnH fd = OGR_Fld_Create("id", OFTInteger);
    OGR_L_CreateField(layer, fd, TRUE);
    OGR_Fld_Destroy(fd);
    // A fixed sequence over a 50 km square: every run writes the same file.
    std::uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return double(state >> 11) / double(1ull << 53);
    };
    const bool transactions = GDALDatasetTestCapability(ds, ODsCTransactions);
    if (transactions)
        GDALDatasetStartTransaction(ds, FALSE);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    for (long long i = 0; i < n; ++i) {
        OGRFeatureH f = OGR_F_Create(defn);
        OGR_F_SetFieldInteger(f, 0, int(i % 100000));
        OGR_G_SetPoint_2D(point, 0, -20000.0 + next() * 50000.0, -30000.0 + next() * 50000.0);
        OGR_F_SetGeometry(f, point);
        const OGRErr err = OGR_L_CreateFeature(layer, f);
        OGR_F_Destroy(f);
        if (err != OGRERR_NONE) {
            std::fprintf(stderr, "cannot write feature %lld\n", i);
            return 1;
        }
        if (transactions && (i + 1) % 200000 == 0) {
            GDALDatasetCommitTransaction(ds);
            GDALDatasetStartTransaction(ds, FALSE);
        }
    }
    OGR_G_DestroyGeometry(point);
    if (transactions)
        GDALDatasetCommitTransaction(ds);
    GDALClose(ds);
    std::printf("wrote %lld points to %s\n", n, path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    GDALAllRegister();
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
        return writePoints(std::atoll(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0)
        return floorDecode(argv[2]);
    if (argc == 2)
        return readLoop(argv[1]);
    std::fprintf(stderr, "usage: bench_gdal_loop FILE | --write N FILE.shp|FILE.gpkg | --floor FILE.shp\n");
    return 2;
}
