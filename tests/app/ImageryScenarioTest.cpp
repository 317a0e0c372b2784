// Imagery on the real main window, driven through the viewer test driver: GCP
// pairs entered across the sub map window (source) and the main window (target), the
// right button in Zoom and Edit mode, the saved ".trn" rectifying the scan; and
// sheet photographs following the view as the user pans.
#include "app/AppTestSupport.h"
#include "app/AddLayerFromFile.h"
#include "app/MainFrm.h"

#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisPixelStore.h"
#include "kernel/GisShape.h"
#include "kernel/GisTransform.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "views/ExportPixelStoreFrm.h"
#include "views/GCPInput.h"
#include "views/SubFrm.h"
#include "views/TransFormFrm.h"
#include "views/ViewFileChooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace m = brevant_mode;

void setCombo(QComboBox* c, const QString& text)
{
    // An editable box takes the text as typed, without needing an item for it. A fixed list can
    // only show its own items, so there a text that findText does not know (-1) is appended and
    // then selected by its new index.
    if (c->isEditable()) {
        c->setEditText(text);
        return;
    }
    int i = c->findText(text);
    if (i < 0) {
        c->addItem(text);
        i = c->count() - 1;
    }
    c->setCurrentIndex(i);
}

struct Imagery : MainWindowFixture {
    void TearDown() override
    {
        // The host's pointer is cleared before the sub window is deleted, so that it does not
        // outlive the viewer. The sub window was created without a parent and must be deleted
        // here; in tests that never open one, the delete gets null and does nothing.
        GCPInputHost().subViewer = nullptr;
        delete frmSub.data();
        MainWindowFixture::TearDown();
    }
    TGIS_LayerVector* addLayer(TGIS_ViewerWnd& v, const QString& name)
    {
        // The viewer takes ownership through the move, so the returned pointer is for use only and
        // lasts as long as the layer stays in the viewer. The cast is sound because the object was
        // created as a vector layer just above.
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->AddField(QStringLiteral("NO"), TGIS_FieldType::String, 20);
        return static_cast<TGIS_LayerVector*>(v.Add(std::move(layer)));
    }
};

} // namespace

TEST_F(Imagery, GcpPairsAcrossTheSubAndMainViewersBecomeRowsAndARectificationFile)
{
    // The source: a scan opened in the sub map window (one unit per pixel).
    const QString scan = dir.filePath(QStringLiteral("scan.jpg"));
    {
        QImage img(400, 400, QImage::Format_RGB32);
        img.fill(Qt::gray);
        ASSERT_TRUE(img.save(scan, "JPEG"));
    }
    // The reference map in the main viewer.
    TGIS_LayerVector* ref = addLayer(*main->GIS, QStringLiteral("ref"));
    TGIS_Shape* s = ref->CreateShape(TGIS_ShapeType::Point);
    s->AddPoint(TGIS_Point(1000, 1000));
    // The point is the lower left of the view, so the window shows 1000 to 1400 both ways, which
    // holds all the target points clicked below.
    driver->SetOnePixelPerUnit(400, TGIS_Point(1000, 1000));

    TfrmTransForm form;
    frmTransForm = &form;
    // Without the sub window the entry does not start.
    form.btnAddGCP->click();
    // The refused start is seen twice: in the message and in the mode, which must not have
    // changed.
    EXPECT_EQ(messages.texts().last(), QStringLiteral("サブフォームを開いてください"));
    EXPECT_NE(brevant_setting.CURRENT_mode, QString(m::ADD_TRANSFORM_GCP));

    frmSub = new TfrmSub(nullptr);
    TGIS_ViewerWnd& subViewer = *frmSub->GISSub;
    subViewer.resize(400, 400);
    // The layer is opened while the test still owns it; after the move px is empty and the sub
    // viewer holds the layer.
    auto px = std::make_unique<TGIS_LayerPixel>();
    px->SetName(QStringLiteral("scan"));
    px->SetPath(scan);
    ASSERT_TRUE(px->Open());
    subViewer.Add(std::move(px));
    ViewerTestDriver subDriver(subViewer);
    // At one pixel per unit over 400 units, the source points, from 50 to 350, all fall inside the
    // sub window.
    subDriver.SetOnePixelPerUnit(400);
    form.btnAddGCP->click();
    ASSERT_EQ(brevant_setting.CURRENT_mode, QString(m::ADD_TRANSFORM_GCP));
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
    EXPECT_EQ(subViewer.Mode(), TGIS_ViewerMode::Edit);

    const QList<std::pair<TGIS_Point, TGIS_Point>> pairs = {
        {TGIS_Point(50, 50), TGIS_Point(1100, 1100)},
        {TGIS_Point(350, 60), TGIS_Point(1250, 1080)},
        {TGIS_Point(200, 330), TGIS_Point(1180, 1300)},
    };
    // Each pair is a source click in the sub window followed by a target click in the main one.
    // The click counter goes from 0 to 1 and back to 0, which marks the pair as complete and the
    // entry as ready for the next.
    for (int i = 0; i < pairs.size(); ++i) {
        subDriver.Click(pairs[i].first);
        EXPECT_EQ(brevant_setting.ADD_TRANSFORM_GCP_CLICK, 1);
        if (i == 1) {
            // Zooming between the clicks: the right button returns to Edit, the entry goes on.
            main->GIS->SetMode(TGIS_ViewerMode::Zoom);
            driver->Click(TGIS_Point(1200, 1200), Qt::RightButton);
            EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
            EXPECT_EQ(brevant_setting.CURRENT_mode, QString(m::ADD_TRANSFORM_GCP));
            EXPECT_EQ(brevant_setting.ADD_TRANSFORM_GCP_CLICK, 1);
        }
        driver->Click(pairs[i].second);
        EXPECT_EQ(brevant_setting.ADD_TRANSFORM_GCP_CLICK, 0);
    }
    // The right click made during the second pair must not have added a row, so three pairs give
    // exactly three.
    ASSERT_EQ(form.listgcp->count(), 3);
    for (int i = 0; i < 3; ++i) {
        TGIS_Point src, dst;
        ASSERT_TRUE(ParseGCPRow(form.listgcp->item(i)->text(), src, dst));
        // A click lands on a whole pixel, and one pixel is one unit here, so a coordinate can be
        // off by about half a unit; 0.6 allows for that and no more.
        EXPECT_NEAR(src.X, pairs[i].first.X, 0.6);
        EXPECT_NEAR(src.Y, pairs[i].first.Y, 0.6);
        EXPECT_NEAR(dst.X, pairs[i].second.X, 0.6);
        EXPECT_NEAR(dst.Y, pairs[i].second.Y, 0.6);
    }
    // Circle and cross markers in each viewer's junction layer.
    TGIS_LayerVector* junc = nullptr;
    // FindVectorLayer sets junc and returns an index, negative when there is no such layer; the
    // assertion must pass before junc is used.
    ASSERT_GE(FindVectorLayer(junc, subViewer, brevant_setting.SYSTEM_GENERAL_JUNC), 0);
    EXPECT_EQ(junc->Loop().begin() != junc->Loop().end(), true);

    // The right button in Edit mode ends the entry without the pop-up menu.
    driver->Click(TGIS_Point(1200, 1200), Qt::RightButton);
    EXPECT_EQ(brevant_setting.CURRENT_mode, QString(m::SINGLE_SELECT));
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Select);
    EXPECT_FALSE(driver->PopupOpened());

    // Saved as "<scan>.trn", the scan opens rectified onto the targets.
    auto previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        EXPECT_EQ(r.startFolder, GisTransformFilePath(scan)) << "proposed from the sub window's first layer";
        // Returning the proposed path accepts it unchanged, so the file is saved beside the scan,
        // where opening the scan later finds it.
        return QStringList{r.startFolder};
    });
    form.SaveTrnCommand();
    // The earlier chooser is put back because the lambda holds a reference to the local scan path.
    SetFileDialogChooser(std::move(previous));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("保存しました"));
    // A new layer gets only the path of the scan, so the rectification can only come from the
    // saved file.
    TGIS_LayerPixel rectified;
    rectified.SetPath(scan);
    ASSERT_TRUE(rectified.Open()) << rectified.LastError().toStdString();
    EXPECT_TRUE(rectified.IsRectified());
    // Across the scan, 300 source units map to 150 target units, so its 400 pixels span about 200
    // units, roughly from 1075 to 1280. An unrectified scan would start near 0 and fail this lower
    // bound.
    EXPECT_GT(rectified.Extent().XMin, 900);
    EXPECT_LT(rectified.Extent().XMax, 1500);
    // The global must not keep pointing at the form, a local that ends with this test.
    frmTransForm = nullptr;
}

TEST_F(Imagery, PanningTheMainWindowLoadsTheSheetsInViewOnceAndClearsThemOnRequest)
{
    TfrmSettings settings;
    for (int n = 1; n <= 4; ++n) {
        QImage img(50, 50, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        // The number is padded with zeros to four digits, so n = 3 gives "0003.jpg".
        ASSERT_TRUE(img.save(dir.filePath(QStringLiteral("%1.jpg").arg(n, 4, 10, QLatin1Char('0'))), "JPEG"));
    }
    TGIS_LayerVector* index = addLayer(*main->GIS, QStringLiteral("zuwari"));
    // Sheet n covers x from 100n to 100n + 100 and carries the number n + 1: "0002" lies from 100
    // to 200. The first point is repeated at the end to close the ring.
    for (int n = 0; n < 4; ++n) {
        TGIS_Shape* s = index->CreateShape(TGIS_ShapeType::Polygon);
        s->AddPart();
        const double x = 100.0 * n;
        for (const TGIS_Point& p : {TGIS_Point(x, 0), TGIS_Point(x + 100, 0), TGIS_Point(x + 100, 100),
                                    TGIS_Point(x, 100), TGIS_Point(x, 0)})
            s->AddPoint(p);
        s->SetField(QStringLiteral("NO"), QStringLiteral("%1").arg(n + 1, 4, 10, QLatin1Char('0')));
    }
    // These settings lead from a sheet to its photograph: the layer's name, the field with the
    // number, the folder and the extension, so "0002" stands for "0002.jpg" in the temporary
    // folder.
    settings.editAutoRasterLayer->setText(QStringLiteral("zuwari"));
    settings.editAutoRasterField->setText(QStringLiteral("NO"));
    settings.editAutoRasterReadFolder->setText(dir.path());
    setCombo(settings.cmbAutoRasterFileExt, QStringLiteral("jpg"));
    setCombo(settings.cmbAutoRasterScale, QStringLiteral("100000"));
    settings.ckRasterAutoDisplayByViewExtent->setChecked(true);
    // Clearing removes the photographs of the set's legend group.
    settings.ckDisplayToLegend->setChecked(true);
    // Sorting makes the result independent of the loading order, and a photograph loaded twice
    // would show its name twice.
    auto loaded = [&] {
        QStringList names;
        for (TGIS_Layer* l : main->GIS->Items())
            if (l->IsPixel())
                names << l->Name();
        names.sort();
        return names;
    };
    // A 150-unit window over the first sheet and a half.
    driver->SetOnePixelPerUnit(150, TGIS_Point(0, 0));
    // The view spans 0 to 150, which meets the sheets at 0 to 100 and 100 to 200 but not the
    // third, starting at 200.
    EXPECT_EQ(loaded(), QStringList({"0001", "0002"}));
    main->GIS->SetMode(TGIS_ViewerMode::Drag);
    driver->Drag(TGIS_Point(120, 50), TGIS_Point(20, 50)); // the view moves 100 units east
    // The view is now 100 to 250 and reaches "0003". Clearing is still off, so "0001" stays.
    EXPECT_EQ(loaded(), QStringList({"0001", "0002", "0003"})) << "nothing twice, the old ones stay";
    settings.ckClearAutoRaster->setChecked(true);
    main->GIS->SetMode(TGIS_ViewerMode::Drag);
    driver->Drag(TGIS_Point(230, 50), TGIS_Point(120, 50)); // 110 units: clear of the 0002 edge
    // The view is now 210 to 360, which meets "0003" and "0004". A move of just 100 units would
    // leave its edge at 200, touching "0002".
    EXPECT_EQ(loaded(), QStringList({"0003", "0004"}));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(Imagery, APixelStoreOpensFromItsDefinitionLikeAnyLayerFile)
{
    const QString def = dir.filePath(QStringLiteral("photo.ttkps"));
    {
        // The block ends the writer's life before the store is opened for reading.
        TGIS_PixelStoreWriter writer;
        TGIS_PixelSubFormat f;
        // 300 by 200 pixels over an extent of the same size makes one unit per pixel.
        ASSERT_TRUE(writer.Build(PixelStoreSqlitePath(def), QStringLiteral("photo"), nullptr, TGIS_Extent(0, 0, 300, 200),
                                 300, 200, f, 256));
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(QColor(20, 120, 220));
        ASSERT_TRUE(writer.WriteImage(0, 0, img));
        ASSERT_TRUE(writer.Finish());
        // The definition is written after Finish, so it describes a completed store; the pixels
        // are in a separate file whose path derives from def.
        ASSERT_TRUE(WritePixelStoreDefinition(def, QString(), true));
    }
    const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, def);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 1);
    // The class name shows that the general file opening chose the SQLite store layer from the
    // definition alone.
    EXPECT_EQ(r.layers[0]->ClassName(), QStringLiteral("TGIS_LayerPixelStoreSqlite"));
    EXPECT_EQ(r.layers[0]->Extent().XMax, 300);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}
