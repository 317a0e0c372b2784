// What the export dialog writes, read back whole by GDAL's own readers (the
// C API, as other programs read the files) and ezdxf for DXF: GML of layers
// named after their sheet, 64-bit numbers in KML and MIF, Japanese field names
// in MIF and DM annotations as DXF texts.
#include "data/exchange/LayerExportWriters.h"

#include "../formats/DMTestWriter.h"
#include "data/formats/DMReader.h"
#include "data/formats/ImportedLayerList.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <numbers>

using namespace layerexport;

namespace {

struct Dataset {
    GDALDatasetH ds = nullptr;
    explicit Dataset(const QString& path)
    {
        GDALAllRegister();
        ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    }
    ~Dataset()
    {
        if (ds)
            GDALClose(ds);
    }
    OGRLayerH layer(int i = 0) const { return ds ? GDALDatasetGetLayer(ds, i) : nullptr; }
};

QStringList fieldNames(OGRLayerH layer)
{
    QStringList out;
    OGRFeatureDefnH d = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(d); ++i)
        out << QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(d, i)));
    return out;
}

// Every feature of the layer, in order (the caller destroys them).
std::vector<OGRFeatureH> features(OGRLayerH layer)
{
    std::vector<OGRFeatureH> out;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer))
        out.push_back(f);
    return out;
}

void destroy(std::vector<OGRFeatureH>& fs)
{
    for (OGRFeatureH f : fs)
        OGR_F_Destroy(f);
    fs.clear();
}

struct PeersFixture : ::testing::Test {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;

    void SetUp() override { GisRegisterStorage(); }

    TGIS_LayerVector& make(const QString& name, TGIS_ShapeType type)
    {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(name);
        l->SetCSByEPSG(6677);
        l->SetCodePage(932);
        l->SetDefaultShapeType(type);
        layers.push_back(std::move(l));
        return *layers.back();
    }

    static void addPoint(TGIS_LayerVector& l, double x, double y)
    {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(x, y));
    }

    struct Note {
        const char16_t* text;
        int direction, size, spacing;
    };
    // The annotations as read from a DM sheet of 1:1000 (layer code 71): the
    // name of their layer, empty when it was not read as one layer of them all.
    QString addSheetNotes(std::initializer_list<Note> notes)
    {
        dmtest::Header h;
        h.scale = 1000;
        std::vector<dmtest::Element> elements;
        int id = 1;
        for (const Note& n : notes) {
            dmtest::Element e;
            e.type = "E7";
            e.layer = "71";
            e.dataClass = 4;
            e.id = id;
            e.repX = 1000 * id;
            e.repY = 2000 * id;
            ++id;
            dmtest::Annotation a;
            a.text = QString::fromUtf16(n.text);
            a.direction = n.direction;
            a.size = n.size;
            a.spacing = n.spacing;
            e.annotation = a;
            elements.push_back(e);
        }
        exchange::ImportedLayerList sink;
        const dm::DMImportResult read = dm::ImportDMBytes(sink, dir.filePath(QStringLiteral("sheet.dm")),
                                                          dmtest::file(h, elements), dm::DMImportOptions{});
        if (read.shapes != int(notes.size()) || sink.layers.size() != 1)
            return {};
        const QString name = sink.layers[0]->Name();
        layers.push_back(std::move(sink.layers[0]));
        return name;
    }

    TExportOutcome exportAll(const QString& target, const QString& sub)
    {
        QDir(dir.path()).mkpath(sub);
        TExportRun r;
        r.Target = dir.filePath(sub);
        r.Find = [this](const QString& name) -> TGIS_Layer* {
            for (auto& l : layers)
                if (l->Name() == name)
                    return l.get();
            return nullptr;
        };
        for (auto& l : layers)
            r.Layers.append({l->Name(), true});
        return ExportLayersToGisFormat(target, r);
    }
};

// Every DM sheet's layers start with the sheet's number, and its fields carry
// full-width letters ("代表点Ｘ座標"): the GML must still be XML that parsers
// read, with its features.
TEST_F(PeersFixture, GmlOfSheetLayersIsXmlThatGdalReadsWhole)
{
    TGIS_LayerVector& l = make(QStringLiteral("02JF711_Text"), TGIS_ShapeType::Point);
    l.AddField(QStringLiteral("注記"), TGIS_FieldType::String, 64);
    l.AddField(QStringLiteral("代表点Ｘ座標"), TGIS_FieldType::Number, 7);
    l.AddField(QStringLiteral("12月"), TGIS_FieldType::Number, 4);
    for (int i = 0; i < 3; ++i) {
        addPoint(l, 100.0 * i, 50.0);
        TGIS_Shape* s = l.ShapeAt(i);
        s->SetField(QStringLiteral("注記"), QStringLiteral("中央公園%1").arg(i));
        s->SetField(QStringLiteral("代表点Ｘ座標"), 1000 + i);
        s->SetField(QStringLiteral("12月"), i);
    }
    const TExportOutcome o = exportAll(QStringLiteral("GML"), QStringLiteral("gml"));
    ASSERT_TRUE(o.Ok) << o.Problems.join(u'\n').toStdString();
    const QString path = dir.filePath(QStringLiteral("gml/_02JF711_Text.gml"));
    ASSERT_TRUE(QFile::exists(path));
    // The names that had to change are said once.
    ASSERT_EQ(o.Problems.size(), 1);
    EXPECT_TRUE(o.Problems[0].contains(QStringLiteral("代表点Ｘ座標 → 代表点X座標"))) << o.Problems[0].toStdString();

    // A namespace-aware parser reads every element name.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    int elements = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("_02JF711_Text"))
            ++elements;
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    EXPECT_EQ(elements, 3);

    Dataset ds(path);
    ASSERT_TRUE(ds.layer());
    EXPECT_EQ(QString::fromUtf8(OGR_L_GetName(ds.layer())), QStringLiteral("_02JF711_Text"));
    // GDAL gives the features' ids as a field of its own first.
    EXPECT_EQ(fieldNames(ds.layer()), (QStringList{QStringLiteral("gml_id"), QStringLiteral("注記"),
                                                   QStringLiteral("代表点X座標"), QStringLiteral("_12月")}));
    std::vector<OGRFeatureH> fs = features(ds.layer());
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_EQ(QString::fromUtf8(OGR_F_GetFieldAsString(fs[2], 1)), QStringLiteral("中央公園2"));
    EXPECT_EQ(OGR_F_GetFieldAsInteger(fs[2], 2), 1002);
    destroy(fs);
}

// A GeoPackage INTEGER (a number field of no set width) holds 64-bit values;
// KML and MapInfo have no 64-bit integer, so the value goes as a real number
// (GDAL writes those with 15 significant digits).
TEST_F(PeersFixture, SixtyFourBitNumbersKeepTheirValueInKmlAndMif)
{
    TGIS_LayerVector& l = make(QStringLiteral("big"), TGIS_ShapeType::Point);
    l.AddField(QStringLiteral("ID"), TGIS_FieldType::Number, 0);
    const qint64 values[] = {1234567890123LL, -999999999999999LL, 42};
    for (int i = 0; i < 3; ++i) {
        addPoint(l, 135.0 + i * 0.01, 35.0);
        l.ShapeAt(i)->SetField(QStringLiteral("ID"), values[i]);
    }
    l.SetCSByEPSG(4326);
    struct Case {
        QString target;
        const char* file;
    } cases[] = {{QStringLiteral("KML"), "kml/big.kml"}, {QStringLiteral("MIF"), "mif/big.mif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TExportOutcome o = exportAll(c.target, QString::fromLatin1(c.file).section(u'/', 0, 0));
        ASSERT_TRUE(o.Ok) << o.Problems.join(u'\n').toStdString();
        Dataset ds(dir.filePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(ds.layer());
        std::vector<OGRFeatureH> fs = features(ds.layer());
        ASSERT_EQ(fs.size(), 3u);
        const int id = OGR_F_GetFieldIndex(fs[0], "ID");
        ASSERT_GE(id, 0) << fieldNames(ds.layer()).join(u' ').toStdString();
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(OGR_F_GetFieldAsInteger64(fs[i], id), values[i]) << OGR_F_GetFieldAsString(fs[i], id);
        destroy(fs);
    }
}

// MapInfo holds column names in its charset (CP932 here); a name it cannot
// hold gets an ASCII name, and the export says what became of it, once.
TEST_F(PeersFixture, MifKeepsJapaneseFieldNames)
{
    TGIS_LayerVector& l = make(QStringLiteral("地点"), TGIS_ShapeType::Point);
    const QStringList names{QStringLiteral("名称"), QStringLiteral("種別コード"), QStringLiteral("ID"),
                            QStringLiteral("ｶﾅ項目"), QStringLiteral("所在地 (旧)"),
                            QStringLiteral("とても長い名前の項目でとても長い名前"), QStringLiteral("絵文字\U0001F600")};
    for (const QString& n : names)
        l.AddField(n, TGIS_FieldType::String, 20);
    addPoint(l, 10, 20);
    for (const QString& n : names)
        l.ShapeAt(0)->SetField(n, QStringLiteral("値") + n.left(1));

    const TExportOutcome o = exportAll(QStringLiteral("MIF"), QStringLiteral("mif"));
    ASSERT_TRUE(o.Ok) << o.Problems.join(u'\n').toStdString();
    Dataset ds(dir.filePath(QStringLiteral("mif/地点.mif")));
    ASSERT_TRUE(ds.layer());
    const QStringList expected{QStringLiteral("名称"),        QStringLiteral("種別コード"), QStringLiteral("ID"),
                               QStringLiteral("ｶﾅ項目"),      QStringLiteral("所在地__旧_"), QStringLiteral("FIELD6"),
                               QStringLiteral("FIELD7")};
    EXPECT_EQ(fieldNames(ds.layer()), expected);
    std::vector<OGRFeatureH> fs = features(ds.layer());
    ASSERT_EQ(fs.size(), 1u);
    for (int i = 0; i < int(names.size()); ++i)
        EXPECT_EQ(QString::fromUtf8(OGR_F_GetFieldAsString(fs[0], i)), QStringLiteral("値") + names[i].left(1))
            << names[i].toStdString();
    destroy(fs);

    ASSERT_EQ(o.Problems.size(), 1) << o.Problems.join(u'\n').toStdString();
    for (const char16_t* said : {u"所在地 (旧) → 所在地__旧_", u"とても長い名前の項目でとても長い名前 → FIELD6"})
        EXPECT_TRUE(o.Problems[0].contains(QString::fromUtf16(said))) << o.Problems[0].toStdString();
    EXPECT_FALSE(o.Problems[0].contains(QStringLiteral("名称 →")));
}

// The annotations of a DM sheet, and a point layer that shows a label, go to
// DXF as text entities with their string, height and angle.
TEST_F(PeersFixture, AnnotationsAndLabelledPointsBecomeDxfTexts)
{
    const QString textLayer = addSheetNotes({{u"中央公園", 0, 25, 0}, {u"本町一丁目", 30, 40, 0}});
    ASSERT_FALSE(textLayer.isEmpty());

    TGIS_LayerVector& points = make(QStringLiteral("地点"), TGIS_ShapeType::Point);
    points.AddField(QStringLiteral("名称"), TGIS_FieldType::String, 20);
    addPoint(points, 10, 20);
    points.ShapeAt(0)->SetField(QStringLiteral("名称"), QStringLiteral("東京駅"));
    TGIS_ParamsLabels& labels = points.ParamsList().Items(0).Labels;
    labels.Value = QStringLiteral("{名称}");
    labels.FontSize = TGIS_ParamSize::Of(3, TGIS_SizeUnit::M);
    labels.Rotate.Radians = std::numbers::pi / 2;

    const TExportOutcome o = exportAll(QStringLiteral("DXF"), QStringLiteral("dxf"));
    ASSERT_TRUE(o.Ok) << o.Problems.join(u'\n').toStdString();

    struct Expected {
        QString file, text;
        double height, angle;
    };
    // The sheet draws its texts 字大 / 10000 of the scale high, turned by their direction.
    const Expected expected[] = {{GisTargetFile(QStringLiteral("DXF"), dir.filePath("dxf"), textLayer), QStringLiteral("中央公園"), 2.5, 0},
                                 {GisTargetFile(QStringLiteral("DXF"), dir.filePath("dxf"), textLayer), QStringLiteral("本町一丁目"), 4.0, -30},
                                 {dir.filePath("dxf/地点.dxf"), QStringLiteral("東京駅"), 3.0, 90}};
    int row = 0;
    for (const char* file : {"sheet", "points"}) {
        SCOPED_TRACE(file);
        const int count = row == 0 ? 2 : 1;
        Dataset ds(expected[row].file);
        ASSERT_TRUE(ds.layer());
        std::vector<OGRFeatureH> fs = features(ds.layer());
        ASSERT_EQ(int(fs.size()), count) << "a text in place of each point";
        for (int k = 0; k < count; ++k, ++row) {
            const Expected& e = expected[row];
            SCOPED_TRACE(e.text.toStdString());
            const int text = OGR_F_GetFieldIndex(fs[size_t(k)], "Text");
            ASSERT_GE(text, 0);
            EXPECT_EQ(QString::fromUtf8(OGR_F_GetFieldAsString(fs[size_t(k)], text)), e.text);
            const QString style = QString::fromUtf8(OGR_F_GetStyleString(fs[size_t(k)]));
            ASSERT_TRUE(style.startsWith(QLatin1String("LABEL("))) << style.toStdString();
            const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("s:([-0-9.e]+)g")).match(style);
            ASSERT_TRUE(size.hasMatch()) << style.toStdString();
            EXPECT_NEAR(size.captured(1).toDouble(), e.height, 1e-6) << style.toStdString();
            const QRegularExpressionMatch angle = QRegularExpression(QStringLiteral("a:([-0-9.e]+)")).match(style);
            const double a = angle.hasMatch() ? angle.captured(1).toDouble() : 0.0;
            EXPECT_NEAR(std::remainder(a - e.angle, 360.0), 0.0, 1e-6) << style.toStdString();
        }
        destroy(fs);
    }
}

// A DM annotation spaced on the sheet goes to DXF whole, spaced by its text
// entity's tracking (the pitch (字大 + 字隔) / 字大), and its Japanese in the
// drawing's code page: GDAL and ezdxf, whose recover reader refuses GDAL's own
// lower-case "\U+8c4a", read the text as the sheet has it.
TEST_F(PeersFixture, SpacedAnnotationsGoToDxfWholeAndReadInEzdxf)
{
    const QString textLayer = addSheetNotes({{u"豊後大野市", 0, 20, 50}, {u"中央", 0, 20, 10}, {u"本町", 0, 20, 0}});
    ASSERT_FALSE(textLayer.isEmpty());
    // The viewer draws the gaps.
    EXPECT_EQ(layers.back()->ShapeAt(0)->Params().Labels.Value, QStringLiteral("豊　　後　　大　　野　　市"));

    const TExportOutcome o = exportAll(QStringLiteral("DXF"), QStringLiteral("dxf"));
    ASSERT_TRUE(o.Ok) << o.Problems.join(u'\n').toStdString();
    const QString file = GisTargetFile(QStringLiteral("DXF"), dir.filePath("dxf"), textLayer);
    const QStringList texts{QStringLiteral("豊後大野市"), QStringLiteral("中央"), QStringLiteral("本町")};

    Dataset ds(file);
    ASSERT_TRUE(ds.layer());
    std::vector<OGRFeatureH> fs = features(ds.layer());
    ASSERT_EQ(fs.size(), 3u);
    for (size_t k = 0; k < fs.size(); ++k)
        EXPECT_EQ(QString::fromUtf8(OGR_F_GetFieldAsString(fs[k], OGR_F_GetFieldIndex(fs[k], "Text"))), texts[qsizetype(k)]);
    destroy(fs);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("ANSI_932"));
    EXPECT_FALSE(QString::fromLatin1(bytes).contains(QRegularExpression(QStringLiteral("\\\\U\\+[0-9A-Fa-f]{0,3}[a-f]"))));
    EXPECT_TRUE(bytes.contains("\\T3.5;" + platform::encodeCp932(texts[0])));
    EXPECT_TRUE(bytes.contains("\\T1.5;" + platform::encodeCp932(texts[1])));
    EXPECT_FALSE(bytes.contains("\\T1;"));

    // ezdxf, as CAD scripts read a drawing (python3-ezdxf, scripts/packages.txt).
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed (scripts/packages.txt)";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    p.setProcessEnvironment(env);
    p.start(python, {QStringLiteral("-c"), QStringLiteral("import sys\n"
                                                          "from ezdxf import recover\n"
                                                          "doc, auditor = recover.readfile(sys.argv[1])\n"
                                                          "for e in doc.modelspace().query('MTEXT'):\n"
                                                          "    print(e.plain_text() + '|' + e.text)\n"),
                     file});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << "ezdxf (python3-ezdxf, scripts/packages.txt) could not read the file: "
                               << p.readAllStandardError().toStdString();
    EXPECT_EQ(said.split(u'\n', Qt::SkipEmptyParts),
              QStringList({texts[0] + QStringLiteral("|\\T3.5;") + texts[0], texts[1] + QStringLiteral("|\\T1.5;") + texts[1],
                           texts[2] + u'|' + texts[2]}))
        << said.toStdString();
}

} // namespace
