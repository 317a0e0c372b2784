/*
 * Clicks through the clip dialog on the main viewer's map and checks its layout, its path field,
 * the layers it adds and the messages it shows, with the file helpers and the registry of tool
 * windows checked beside it. ClipCase's SetUp puts parcels and frame on the map before a dialog is
 * built, because the dialog fills its lists from the map when it is shown. Messages of a run
 * started from the dialog are read from fake, those of a run started by runLogic from run.
 */
#include "tools/overlay/ClipFrm.h"

#include "ClipCase.h"
#include "OverlayToolFixture.h"
#include "support/TestSupport.h"

#include "kernel/GisLayerFiles.h"
#include "kernel/GisStorage.h"
#include "shared/FormRegistry.h"
#include "tools/ToolForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using ClipFormTest = ClipCase<OverlayToolFixture>;

// The window at least its classic size, the input group at least its classic
// height, and every shown control at its full height inside its group and the
// window, none on top of another: the layer combos are not squashed.
void expectRowsFit(TfrmClip& form, int groupHeight)
{
    QCoreApplication::processEvents(); // the layouts' pending requests
    EXPECT_GE(form.width(), 394);
    EXPECT_GE(form.height(), 371);
    EXPECT_GE(form.gbxInputLayers->height(), groupHeight);
    QList<QWidget*> shown;
    for (QWidget* w : {static_cast<QWidget*>(form.cmbInputLayer), static_cast<QWidget*>(form.lbxInputLayers),
                       static_cast<QWidget*>(form.cbxInputOnlySelected), static_cast<QWidget*>(form.cbxMultiLayer),
                       static_cast<QWidget*>(form.bbtnAddLayer), static_cast<QWidget*>(form.cmbClippingLayer),
                       static_cast<QWidget*>(form.cbxClippingOnlySelected), static_cast<QWidget*>(form.edtPath),
                       static_cast<QWidget*>(form.cbxSave), static_cast<QWidget*>(form.btnRun)})
        if (w->isVisible())
            shown << w;
    // mapTo needs its target to be an ancestor of w, which both the form and the direct parent
    // are.
    auto rectIn = [](QWidget* w, QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); };
    for (QWidget* w : shown) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_GE(w->height(), w->minimumSizeHint().height());
        EXPECT_TRUE(form.rect().contains(rectIn(w, &form)));
        EXPECT_TRUE(w->parentWidget()->rect().contains(rectIn(w, w->parentWidget())));
        // Pairs are compared in the form's coordinates because the controls need not share a
        // parent, and positions inside two different groups say nothing about each other.
        for (QWidget* other : shown)
            if (other != w)
                EXPECT_FALSE(rectIn(w, &form).intersects(rectIn(other, &form))) << other->metaObject()->className();
    }
    EXPECT_GE(form.cmbInputLayer->height(), form.cmbInputLayer->sizeHint().height());
    EXPECT_GE(form.cmbClippingLayer->height(), form.cmbClippingLayer->sizeHint().height());
}

} // namespace

// Stops one layer's clip part way and checks that the stop costs that layer alone.
TEST_F(ClipFormTest, AbortFromTheBusyDisplayAddsNothing)
{
    TGIS_LayerVector* many = addLayer("many", TGIS_ShapeType::Polygon);
    // 60 columns by 50 rows, 0.2 apart and 0.3 wide, so neighbours overlap. k / 60 is an integer
    // division and gives the row: k = 125 is column 5, row 2, at (1.0, 0.4).
    for (int k = 0; k < 3000; ++k) {
        const double x = (k % 60) * 0.2, y = (k / 60) * 0.2;
        addBox(*many, x, y, x + 0.3, y + 0.3);
    }
    // The frame's union runs first; the stop comes in the clip of the layer,
    // and the next input layer is still clipped.
    abortAtFirstBusyReport(1);
    TClipParams p = params({"many", "parcels"});
    p.MultiLayer = true;
    p.Threads = 1;
    // The stopped layer leaves no partial output, yet the run still returns true and says nothing
    // but the closing message.
    EXPECT_TRUE(runLogic<TClipLogic>(p));
    EXPECT_FALSE(viewer.Get("many_clip"));
    EXPECT_TRUE(viewer.Get("parcels_clip"));
    EXPECT_EQ(run.Texts(), QStringList{"処理完了"});
    EXPECT_FALSE(viewer.IsBusy());
}

TEST(ClipHelpers, CompanionFilesAndDeletion)
{
    QTemporaryDir dir;
    // The set mixes what must go with what must stay: a.SHX differs in case, a.docx and a.txt
    // share the base name but are no companions, and ab.shp merely begins with the same letter.
    for (const char* n : {"a.shp", "a.SHX", "a.dbf", "a.prj", "a.cpg", "a.qix", "a.fld", "a.ttkls", "a.docx",
                          "a.txt", "ab.shp", "b.dbf"})
        ASSERT_TRUE(testsupport::writeFile(dir.filePath(n), "x"));
    QStringList names;
    for (const QString& f : GisLayerCompanionFiles(dir.filePath("a.shp")))
        names << QFileInfo(f).fileName();
    // a.SHX leads because capitals come before small letters in a plain character comparison.
    EXPECT_EQ(names, (QStringList{"a.SHX", "a.cpg", "a.dbf", "a.fld", "a.prj", "a.qix", "a.shp", "a.ttkls"}));
    EXPECT_TRUE(GisDeleteLayerFiles(dir.filePath("a.shp")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"a.docx", "a.txt", "ab.shp", "b.dbf"}));
    // Deleting a file that is not there counts as success, so a caller needs no existence check
    // first.
    EXPECT_TRUE(GisDeleteLayerFiles(dir.filePath("missing.shp")));

    // The four values fit the count divided by 500, rounded and held at 1 or more: 749 gives 1.498
    // and so 1, 750 gives 1.5 and so 2, 100000 gives 200.
    EXPECT_EQ(progressStepOf(0), 1);
    EXPECT_EQ(progressStepOf(749), 1);
    EXPECT_EQ(progressStepOf(750), 2);
    EXPECT_EQ(progressStepOf(100000), 200);
}

TEST_F(ClipFormTest, DialogFillsListsSwitchesModeAndRuns)
{
    addLayer("hidden", TGIS_ShapeType::Polygon)->SetHideFromLegend(true);
    TfrmClip form;
    form.setThreads(2);
    form.show();
    EXPECT_EQ(form.windowTitle(), "クリップ（レイヤーで切り出し）");
    // Last layer first, hidden ones left out.
    QStringList items;
    for (int i = 0; i < form.cmbInputLayer->count(); ++i)
        items << form.cmbInputLayer->itemText(i);
    EXPECT_EQ(items, (QStringList{"frame", "parcels"}));
    expectRowsFit(form, 70);

    QTemporaryDir dir;
    // A file path is set first so that each switch of the mode has something to convert: the
    // folder is kept with a slash added, and going back appends clip.shp instead of restoring
    // out.shp.
    form.edtPath->setText(dir.filePath("out.shp"));
    QTest::mouseClick(form.cbxMultiLayer, Qt::LeftButton);
    EXPECT_TRUE(form.lbxInputLayers->isVisible());
    expectRowsFit(form, 140);
    EXPECT_GE(form.lbxInputLayers->height(), 70);
    EXPECT_EQ(form.gbxOutput->title(), "出力フォルダ");
    EXPECT_EQ(form.edtPath->text(), dir.path() + "/");
    QTest::mouseClick(form.cbxMultiLayer, Qt::LeftButton);
    EXPECT_EQ(form.gbxOutput->title(), "出力レイヤー");
    EXPECT_EQ(form.edtPath->text(), dir.path() + "/clip.shp");
    expectRowsFit(form, 70);

    form.cmbInputLayer->setCurrentText("parcels");
    form.cmbClippingLayer->setCurrentText("frame");
    QTest::mouseClick(form.btnRun, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"処理完了"});
    ASSERT_TRUE(vectorLayer("parcels_clip"));
    // Two pieces, from the inside and crossing boxes; the outside and corner boxes give none.
    EXPECT_EQ(shapeCount(*vectorLayer("parcels_clip")), 2);

    // The new layer shows in the lists the next time they are filled.
    form.FormShow();
    EXPECT_EQ(form.cmbInputLayer->findText("parcels_clip") >= 0, true);
    // parcels_clip is now the last layer and so comes before parcels in the list, but the earlier
    // choice is kept.
    EXPECT_EQ(form.cmbInputLayer->currentText(), "parcels");
}

TEST_F(ClipFormTest, PathButtonChoosesAFolderOrAFileByMode)
{
    TfrmClip form;
    QStringList asked;
    // Both choosers are replaced by functions that note what they were asked and answer at once,
    // where a real dialog would wait for a user.
    form.setFolderChooser([&](const QString& prompt, const QString& start) {
        asked << prompt << start;
        return QStringLiteral("/data/out");
    });
    form.setFileChooser([&](const QString& start) {
        asked << start;
        return QStringLiteral("/data/out/a.shp");
    });
    form.show();
    form.btnDialogSaveClick();
    EXPECT_EQ(form.edtPath->text(), "/data/out/a.shp");
    QTest::mouseClick(form.cbxMultiLayer, Qt::LeftButton);
    // With the path empty the folder chooser starts at the root, the last entry expected in asked.
    form.edtPath->clear();
    form.btnDialogSaveClick();
    EXPECT_EQ(form.edtPath->text(), "/data/out");
    EXPECT_EQ(asked, (QStringList{"", "フォルダを選択してください", QDir::rootPath()}));

    // The multi-layer list takes each layer once.
    form.cmbInputLayer->setCurrentText("parcels");
    form.bbtnAddLayerClick();
    form.bbtnAddLayerClick();
    form.cmbInputLayer->setCurrentText("frame");
    form.bbtnAddLayerClick();
    ASSERT_EQ(form.lbxInputLayers->count(), 2);
    // The test picks no row before this, and the entry added last, frame, is the one that goes.
    form.bbtnRemoveLayerClick();
    ASSERT_EQ(form.lbxInputLayers->count(), 1);
    EXPECT_EQ(form.lbxInputLayers->item(0)->text(), "parcels");
}

TEST(OverlayForms, MenusBuildTheWindowsByFormName)
{
    RegisterToolForms();
    const std::pair<const char*, const char*> forms[] = {{"frmClip", "クリップ（レイヤーで切り出し）"},
                                                         {"frmIntersect", "インターセクト"},
                                                         {"frmDissolve", "ディゾルブ（値で統合）"},
                                                         {"frmCorrelate", "関連付け"},
                                                         {"frmAddRelated", "属性を関連付け"}};
    QWidget owner;
    for (const auto& [name, caption] : forms) {
        // The unique_ptr deletes each window at the end of its round, and a QWidget leaves its
        // parent when destroyed, so owner does not delete it a second time.
        std::unique_ptr<QWidget> w(CreateRegisteredForm(name, &owner));
        ASSERT_TRUE(w) << name;
        EXPECT_EQ(w->windowTitle(), caption);
        EXPECT_EQ(w->parentWidget(), &owner);
        // A widget with a parent is normally drawn inside it; these must stay windows of their
        // own, and showing them is left to the caller.
        EXPECT_TRUE(w->isWindow());
        EXPECT_FALSE(w->isVisible());
    }
}
