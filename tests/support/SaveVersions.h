#pragma once
// Two versions of one point layer for the killed-save tests: version 0 is what
// lies on disk before a save, version 1 what the save writes. They differ in
// the number of shapes, the values, the fields and the coordinate system (the
// old shapefile has a ".prj", the new one none), so that any mix of old and
// new parts shows. Header only: each test target that includes it links the
// kernel.
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace savetest {

struct Versions {
    int shapes[2]; // shapes of version 0 and 1

    static QString tag(int version) { return version == 0 ? QStringLiteral("旧") : QStringLiteral("新"); }

    void fill(TGIS_LayerVector& l, int version) const
    {
        l.SetName(QStringLiteral("roads"));
        l.SetDefaultShapeType(TGIS_ShapeType::Point);
        l.AddField(QStringLiteral("TAG"), TGIS_FieldType::String, 8);
        l.AddField(QStringLiteral("N"), TGIS_FieldType::Number, 9);
        if (version == 1)
            l.AddField(QStringLiteral("EXTRA"), TGIS_FieldType::Number, 9);
        else
            l.SetCSByEPSG(6677);
        for (int i = 0; i < shapes[version]; ++i) {
            TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint(TGIS_Point(i + version * 0.5, i));
            s->SetField(QStringLiteral("TAG"), tag(version));
            s->SetField(QStringLiteral("N"), i);
        }
    }

    // The version the layer holds whole, or -1 with the reason.
    int versionOf(const TGIS_LayerVector& l, QString* why) const
    {
        const int version = l.ShapeCount() == shapes[0] ? 0 : l.ShapeCount() == shapes[1] ? 1 : -1;
        if (version < 0) {
            *why = QStringLiteral("%1 shapes").arg(l.ShapeCount());
            return -1;
        }
        if ((l.FindField(QStringLiteral("EXTRA")) >= 0) != (version == 1)) {
            *why = QStringLiteral("fields of the other version");
            return -1;
        }
        for (qsizetype i = 0; i < l.ShapeCount(); ++i) {
            const TGIS_Shape* s = l.ShapeAt(i);
            if (s->GetField(QStringLiteral("TAG")).toString() != tag(version) ||
                s->GetField(QStringLiteral("N")).toInt() != i || s->GetNumPoints() != 1 ||
                s->GetPoint(0, 0).X != i + version * 0.5) {
                *why = QStringLiteral("shape %1 of the other version").arg(i);
                return -1;
            }
        }
        return version;
    }
};

// Copies a folder with its hidden entries (the state before a save, for each run).
inline bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + fi.fileName();
        if (fi.isDir() ? !copyTree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

} // namespace savetest
