// Shapefile geometry (".shp") and attribute table (".dbf") parsers. The first
// byte chooses the file: even for a ".shp", odd for a ".dbf"; the rest is its
// content.
#include "kernel/GisLayerVector.h"
#include "kernel/GisShapefile.h"

#include <cstddef>
#include <cstdint>

namespace {

void shp(QByteArrayView bytes)
{
    GisShpParser parser;
    if (!parser.Open(bytes))
        return;
    const uchar* begin = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* end = begin + bytes.size();
    TGIS_LayerVector layer;
    int n = 0;
    for (const GisShpRecord& r : parser.Records()) {
        if (r.length < 0 || (r.length > 0 && (r.content < begin || r.content + r.length > end)))
            __builtin_trap(); // every record lies inside the input
        if (++n > 256 || r.shapeType == 0)
            continue;
        if (TGIS_Shape* shape = layer.CreateShape())
            (void)GisShpParser::AppendGeometry(r, *shape);
    }
}

void dbf(QByteArrayView bytes)
{
    GisDbfParser parser;
    if (!parser.Open(bytes))
        return;
    const int fields = int(parser.Fields().size());
    for (int rec = 0; rec < parser.RecordCount() && rec < 256; ++rec) {
        (void)parser.IsDeleted(rec);
        for (int f = 0; f < fields; ++f) {
            const QByteArrayView v = parser.Value(rec, f);
            if (!v.isEmpty() && (v.data() < bytes.data() || v.data() + v.size() > bytes.data() + bytes.size()))
                __builtin_trap(); // a value is a view into the input
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1)
        dbf(bytes);
    else
        shp(bytes);
    return 0;
}
