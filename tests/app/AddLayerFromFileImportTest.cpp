#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "FileFixtures.h"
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

// A file the importer cannot read: nothing reaches the sink, and the result
// says whether the reader has told the user (the program's exchange readers
// show their box) or leaves the telling to the caller with the reason (the
// 3D and survey readers show nothing).
TEST_F(LayerFileFixture, AnImportThatCannotReadSaysWhetherTheUserWasTold)
{
    struct Case {
        const char* format;
        const char* file;
        const char* text; // null: no such file
        bool shown;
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
        EXPECT_EQ(read.ErrorShown, c.shown);
        if (c.shown) {
            ASSERT_EQ(messages.texts().size(), 1);
            EXPECT_TRUE(messages.texts()[0].contains(path)) << messages.texts()[0].toStdString();
        } else {
            EXPECT_TRUE(messages.texts().isEmpty());
            EXPECT_FALSE(read.Error.isEmpty());
        }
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
