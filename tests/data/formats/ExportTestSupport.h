#pragma once
// Work lists made by hand for the DM and NIF2 writer tests, and a DM layer
// sink that keeps what the reader makes.

#include "data/formats/ConvertTable.h"
#include "data/formats/DMBuilder.h"
#include "data/formats/ImportedLayerList.h"
#include "kernel/GisLayerVector.h"

#include <array>
#include <memory>
#include <vector>

namespace exporttest {

inline cnv::TConvertRow row(std::initializer_list<QString> cols)
{
    cnv::TConvertRow r;
    int i = 0;
    for (const QString& c : cols)
        r.cols[size_t(i++)] = c;
    return r;
}

// One table row per layer, one shape per add(): the records the conversion
// step would make for it (points "1", vertices numbered, "E" on the last).
struct WorkBuilder {
    cnv::TExportWork work;
    int addRow(cnv::TConvertRow r)
    {
        work.rows.append(std::move(r));
        work.layerNames.append(work.rows.last().column(4));
        return int(work.rows.size() - 1);
    }
    void add(int rowIndex, std::vector<std::array<double, 3>> pts, int elemType, const QString& key = "7",
             cnv::TExportText text = {}, int ggkey = 0)
    {
        cnv::TExportShape s;
        s.row = rowIndex;
        s.layer = rowIndex;
        s.uid = qint64(work.shapes.size() + 1);
        s.mslink = key;
        s.text = std::move(text);
        work.shapes.push_back(s);
        for (size_t i = 0; i < pts.size(); ++i) {
            cnv::TExportRecord r;
            r.elemType = elemType;
            r.vertex = int(i + 1);
            r.last = elemType != cnv::ElemSymbol && elemType != cnv::ElemText && i + 1 == pts.size();
            r.x = pts[i][0];
            r.y = pts[i][1];
            r.z = pts[i][2];
            r.ggkey = ggkey;
            r.shape = int(work.shapes.size() - 1);
            r.allrow = int(work.records.size() + 1);
            work.records.push_back(r);
        }
    }
};

using DMSink = exchange::ImportedLayerList;

} // namespace exporttest
