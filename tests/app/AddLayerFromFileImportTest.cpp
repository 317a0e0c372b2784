#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "FileFixtures.h"
#include "data/formats/ExchangeTestWriter.h"
#include "data/formats/ProgramFileFormats.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// The layers an import hands over, kept in a list with the group each came in.
struct ListSink : TGIS_FileImportSink {
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;
    QStringList groups; // per layer

    TGIS_LayerVector* FindLayer(const QString& name, Qt::CaseSensitivity cs) override
    {
        for (auto& l : layers)
            if (l->Name().compare(name, cs) == 0)
                return l.get();
        return nullptr;
    }
    void AddLayers(const QString& group, std::vector<std::unique_ptr<TGIS_LayerVector>> made) override
    {
        for (auto& l : made) {
            layers.push_back(std::move(l));
            groups << group;
        }
    }
};

QString groupOf(TGIS_ViewerWnd& viewer, const TGIS_Layer& layer)
{
    const TGIS_HierarchyGroup* g = viewer.Hierarchy().GroupOfLayer(layer.Name());
    return g ? g->Name() : QString();
}

// A fixture file copied where the readers may write beside it.
QString copied(const QTemporaryDir& dir, const QString& name)
{
    const QString to = dir.filePath(name);
    QFile::remove(to);
    return QFile::copy(QStringLiteral(BREVANT_TEST_FIXTURES "/formats/") + name, to) ? to : QString();
}

} // namespace

// The program's own formats read through the importer in their entry of the
// format list give the layers the file opener shows, with the readers' options
// the opener takes from the settings form (a layer per code and per entity,
// the fixed colour of new DM layers).
TEST_F(LayerFileFixture, ImportThroughTheFormatListGivesTheOpenersLayers)
{
    namespace pf = programformats;
    settings->radiogrpSetShapeColor->setItemIndex(1);
    settings->editSetShapeColor->setText(QStringLiteral("10:20:30"));
    settings->radiogrpModeReadDM->setItemIndex(1);
    settings->radiogrpModeReadNif2->setItemIndex(1);
    settings->radiogrpModeReadVrx->setItemIndex(1);
    const QMap<QString, QString> options{
        {QLatin1String(pf::kDMReadMode), QStringLiteral("1")},
        {QLatin1String(pf::kFixedColor), QStringLiteral("10,20,30")},
        {QLatin1String(pf::kProgramFolder), CurrentEnvLocation().programFolder},
        {QLatin1String(pf::kNif2Split), QStringLiteral("1")},
        {QLatin1String(pf::kVrxSplit), QStringLiteral("1")},
    };
    struct Case {
        const char* file;
        const char* format;
    } cases[] = {{"sheet.dm", "DM"}, {"draw.nig", "NIF2"}, {"plan.vrx", "VRX"}, {"tags.ptg", "PTG"}};
    RegisterOpenerFileFormats();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = copied(dir, QString::fromLatin1(c.file));
        ASSERT_FALSE(path.isEmpty());
        const AddLayerResult opened = AddLayerFromFile(viewer, nullptr, nullptr, path);
        ASSERT_FALSE(opened.failed) << opened.error.toStdString();
        ASSERT_FALSE(opened.layers.isEmpty());

        const TGIS_FileFormat* format = GisFileFormatById(QString::fromLatin1(c.format));
        ASSERT_TRUE(format && format->Import);
        ListSink sink;
        const TGIS_FileImportResult read = format->Import({path, &sink, options});
        EXPECT_TRUE(read.Ok) << read.Error.toStdString();
        ASSERT_EQ(read.Layers.size(), opened.layers.size());
        ASSERT_EQ(sink.layers.size(), size_t(opened.layers.size()));
        for (qsizetype i = 0; i < opened.layers.size(); ++i) {
            ASSERT_TRUE(opened.layers[i]->IsVector());
            const auto& shown = static_cast<const TGIS_LayerVector&>(*opened.layers[i]);
            const TGIS_LayerVector& imported = *sink.layers[size_t(i)];
            SCOPED_TRACE(shown.Name().toStdString());
            EXPECT_EQ(read.Layers[i], &imported);
            EXPECT_EQ(imported.Name(), shown.Name());
            EXPECT_EQ(imported.Caption(), shown.Caption());
            EXPECT_EQ(imported.Path(), shown.Path());
            EXPECT_EQ(imported.ShapeCount(), shown.ShapeCount());
            EXPECT_EQ(imported.DefaultShapeType(), shown.DefaultShapeType());
            EXPECT_EQ(sink.groups[i], groupOf(viewer, shown));
            if (qstrcmp(c.format, "DM") == 0) {
                EXPECT_EQ(imported.Params().Line.Color.Value, shown.Params().Line.Color.Value);
                if (shown.DefaultShapeType() == TGIS_ShapeType::Arc)
                    EXPECT_EQ(imported.Params().Line.Color.Value, GisColorFromRGB(10, 20, 30));
            }
        }
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

// A file the importer cannot read: nothing reaches the sink, no box is shown,
// and the result tells why: among its issues with the file's name (the
// program's exchange readers) or as the error the caller reports (the 3D and
// survey readers).
TEST_F(LayerFileFixture, AnImportThatCannotReadTellsWhyWithoutABox)
{
    struct Case {
        const char* format;
        const char* file;
        const char* text; // null: no such file
        bool asIssue;
    } cases[] = {
        {"DM", "absent.dm", nullptr, true},           {"NIF2", "absent.nig", nullptr, true},
        {"VRX", "absent.vrx", nullptr, true},         {"PTG", "absent.ptg", nullptr, true},
        {"CITYJSON", "bad.cityjson", "{not json", false}, {"PLY", "bad.ply", "not a ply", false},
        {"LANDXML", "bad.xml", "<LandXML", false},
    };
    RegisterOpenerFileFormats();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        if (c.text)
            ASSERT_TRUE(testsupport::writeFile(path, c.text));
        const TGIS_FileFormat* format = GisFileFormatById(QString::fromLatin1(c.format));
        ASSERT_TRUE(format && format->Import);
        messages.clear();
        ListSink sink;
        const TGIS_FileImportResult read = format->Import({path, &sink, {}});
        EXPECT_FALSE(read.Ok);
        EXPECT_TRUE(read.Layers.isEmpty());
        EXPECT_TRUE(sink.layers.empty());
        EXPECT_TRUE(messages.texts().isEmpty());
        if (c.asIssue) {
            ASSERT_EQ(read.Issues.size(), 1);
            EXPECT_TRUE(read.Issues[0].Message.contains(path)) << read.Issues[0].Message.toStdString();
        } else {
            EXPECT_TRUE(read.Issues.isEmpty());
            EXPECT_FALSE(read.Error.isEmpty());
        }
    }
}

// What a reader of the program's own has to tell reaches the user through
// the opener, once the read is over, each as a box of its kind with the
// reader's own words; the layers read before a bad row stay.
TEST_F(LayerFileFixture, TheOpenerShowsWhatAReaderTellsAsBoxesOfItsKind)
{
    using exchangetest::fileBytes;
    using exchangetest::nif2Header;
    using exchangetest::nif2Line;
    using exchangetest::vrxLine;
    struct Case {
        const char* file;
        QByteArray bytes;
        int layers;
        // Per box, its kind and a text it starts with ("%1": the file's path, "%2": the VRX error report's).
        QList<std::pair<platform::MsgKind, QString>> boxes;
    } cases[] = {
        {"empty.dm", {}, 0, {{platform::MsgKind::Warning, QStringLiteral("DMファイル")}}},
        {"pts.csv", fileBytes({"1,2,3,a,b", "4,5,6", "", "7,8,9"}), 1,
         {{platform::MsgKind::Error, QStringLiteral("PTGファイル(%1)の3行目が読み込めません: Xがありません")}}},
        {"seq.vrx", fileBytes({vrxLine(3, "E"), vrxLine(3, "1"), vrxLine(3, "1"), vrxLine(3, "E")}), 1,
         {{platform::MsgKind::Warning, QStringLiteral("2件のエラーが発見されました!\r%2に内容を書き出しました")}}},
        {"draw.dat",
         fileBytes(nif2Header() + QStringList{nif2Line(8, 0, 0, 0, 1, 1), nif2Line(162, 0, 0, 0, 2, 2),
                                              nif2Line(27, 0, 0, 0, 3, 3), "27 0 0 0 1,5 2",
                                              nif2Line(27, 0, 0, 0, 4, 4)}),
         3,
         {{platform::MsgKind::Error, QStringLiteral("NIF2ファイル(%1)の6行目が読み込めません")},
          {platform::MsgKind::Information, QStringLiteral("2件のエラーが発見されました!")}}},
    };
    RegisterOpenerFileFormats();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(testsupport::writeFile(path, c.bytes));
        const QString report = dir.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".err.txt"));
        messages.clear();
        const AddLayerResult opened = AddLayerFromFile(viewer, nullptr, nullptr, path);
        EXPECT_FALSE(opened.failed) << opened.error.toStdString();
        EXPECT_EQ(opened.layers.size(), c.layers);
        const auto& shown = messages.messages();
        ASSERT_EQ(shown.size(), c.boxes.size()) << messages.texts().join(u'|').toStdString();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].kind, c.boxes[i].first) << i;
            const QString start = QString(c.boxes[i].second).replace(QStringLiteral("%1"), path).replace(QStringLiteral("%2"), report);
            EXPECT_TRUE(shown[i].text.startsWith(start)) << shown[i].text.toStdString();
        }
        if (QByteArray(c.file) == "empty.dm")
            EXPECT_TRUE(shown[0].text.contains(path)) << shown[0].text.toStdString();
    }
}

// A DM sheet fills DM layers only: a raster or a system layer that happens to
// carry the name of one of the sheet's layers is neither filled nor styled, and
// the sheet gets a vector layer of that name of its own.
TEST_F(LayerFileFixture, ADMSheetNeverFillsARasterOrASystemLayerOfItsLayerNames)
{
    RegisterOpenerFileFormats();
    const QString raster = dir.filePath(QStringLiteral("sheet_Symbol.tif"));
    ASSERT_TRUE(fixtures::makeRaster("GTiff", raster));
    ASSERT_FALSE(AddLayerFromFile(viewer, nullptr, nullptr, raster).failed);
    TGIS_Layer* picture = viewer.Get(QStringLiteral("sheet_Symbol"));
    ASSERT_TRUE(picture && picture->IsPixel());
    brevant_setting.SYSTEM_GENERAL_KEBA = QStringLiteral("sheet_Line");
    TGIS_LayerVector* system = nullptr;
    EnsureSystemLayer(system, viewer, brevant_setting.SYSTEM_GENERAL_KEBA);
    ASSERT_NE(system, nullptr);

    const QString path = copied(dir, QStringLiteral("sheet.dm"));
    ASSERT_FALSE(path.isEmpty());
    const AddLayerResult opened = AddLayerFromFile(viewer, nullptr, nullptr, path);
    ASSERT_FALSE(opened.failed) << opened.error.toStdString();
    QStringList names;
    for (TGIS_Layer* l : opened.layers) {
        EXPECT_TRUE(l->IsVector()) << l->Name().toStdString();
        EXPECT_NE(l, system);
        EXPECT_NE(l, picture);
        names << l->Name();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"sheet_Line", "sheet_Symbol"}));
    EXPECT_EQ(system->ShapeCount(), 0);
}
