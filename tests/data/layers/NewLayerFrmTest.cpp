/*
 * Drives the new-layer dialog and the add-field window through their widgets, with small host
 * structs standing in for the main program. The dialog asks its host for the coordinate system,
 * project path and style, and hands a finished layer back through AddLayer, so results are read
 * from the host's public fields. Message boxes are caught by ScopedMessageFake, and layer files go
 * into a QTemporaryDir that is removed with the test. A host must be built before its form and
 * outlive it, because the form goes on calling it after construction.
 */
#include "data/layers/NewLayerFrm.h"

#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisParams.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers are read from the fields at call time, so a test can change them between two clicks. The
// host owns the layers it is given, which keeps them usable after the dialog has closed.
struct FakeHost : INewLayerHost {
    QStringList names{"road"};
    TGIS_CSCoordinateSystemPtr cs = TGIS_CSFactory::ByEPSG(6677);
    // Null stands for a cancelled system dialog.
    TGIS_CSCoordinateSystemPtr chosen;
    QString project;
    QString inputFolder;
    std::vector<std::unique_ptr<TGIS_LayerVector>> added;
    int restarts = 0;

    bool HasVectorLayer(const QString& n) const override
    {
        // Ignores case, so with "road" in the list a new layer "ROAD" counts as taken.
        return std::any_of(names.begin(), names.end(), [&](const QString& x) { return x.compare(n, Qt::CaseInsensitive) == 0; });
    }
    TGIS_CSCoordinateSystemPtr ViewerCS() const override { return cs; }
    TGIS_Extent ViewerFullExtent() const override { return {0, 0, 100, 100}; }
    QString ProjectFilePath() const override { return project; }
    // The leading 1 makes the colour text count, so a new layer comes out in blue (0, 0, 255) and
    // the test can predict it.
    TNewLayerStyle NewLayerStyle() const override { return {1, "0:0:255", TGIS_BrushStyle::Solid}; }
    QString NewElementFolder() override { return inputFolder; }
    TGIS_CSCoordinateSystemPtr ChooseCS(const TGIS_CSCoordinateSystemPtr&) override { return chosen; }
    void AddLayer(std::unique_ptr<TGIS_LayerVector> layer) override { added.push_back(std::move(layer)); }
    void RestartSelection() override { ++restarts; }
};

} // namespace

TEST(NewLayerFrm, ShowTakesSystemAndFolderAndCreates)
{
    QTemporaryDir dir;
    FakeHost host;
    // The project file itself is not created; its path alone gives the dialog the folder to
    // propose.
    host.project = dir.filePath("p.ttkproject");
    TfrmNewLayer frm(host);
    frm.show();
    EXPECT_EQ(frm.windowTitle(), "新規レイヤーを作成");
    EXPECT_EQ(frm.editOutDir->text(), dir.path());
    EXPECT_EQ(frm.editCS->text(), host.cs->WKT());

    // The system dialog: a choice replaces the text, a cancel keeps it.
    host.chosen = TGIS_CSFactory::ByEPSG(4326);
    QTest::mouseClick(frm.bbtnCS, Qt::LeftButton);
    EXPECT_EQ(frm.CS->EPSG(), 4326);
    host.chosen = nullptr;
    QTest::mouseClick(frm.bbtnCS, Qt::LeftButton);
    EXPECT_EQ(frm.CS->EPSG(), 4326);

    // "保存先" asks through the program's folder dialog, from the folder shown.
    QList<TFileDialogRequest> asked;
    // The chooser is program-wide and this lambda refers to locals of the test, so the previous
    // one is put back right after the click, before an ASSERT could leave the test early.
    const TFileDialogChooser previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        asked.append(r);
        return QStringList{dir.filePath("sub")};
    });
    QTest::mouseClick(frm.bbtnOutDir, Qt::LeftButton);
    SetFileDialogChooser(previous);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, TFileDialogRequest::Kind::Folder);
    EXPECT_EQ(asked[0].title, "フォルダを指定してください");
    EXPECT_EQ(asked[0].startFolder, dir.path());
    EXPECT_EQ(frm.editOutDir->text(), dir.filePath("sub"));

    QString askedStart;
    // From here the form asks its own chooser, a plain title-and-start-folder call, in place of
    // the program's dialog.
    frm.setFolderChooser([&](const QString& title, const QString& start) {
        EXPECT_EQ(title, "フォルダを指定してください");
        askedStart = start;
        return dir.path();
    });
    // With no folder shown the search starts at the home folder. The answer also moves the target
    // back from "sub", which was not created on disk, to a folder that can take the layer files.
    frm.editOutDir->clear();
    QTest::mouseClick(frm.bbtnOutDir, Qt::LeftButton);
    EXPECT_EQ(askedStart, QDir::homePath());
    EXPECT_EQ(frm.editOutDir->text(), dir.path());

    platform::ScopedMessageFake fake;
    QTest::keyClicks(frm.editLayername, "river");
    frm.editLayerCaption->setText("川");
    // Index 1 in the two groups has to come out as Arc and XYZ in the layer checked below.
    frm.radiogrpElemType->setItemIndex(1);
    frm.radiogrpDimension->setItemIndex(1);
    QTest::mouseClick(frm.bbtnStart, Qt::LeftButton);
    EXPECT_TRUE(fake.messages().isEmpty()) << fake.texts().join(' ').toStdString();
    ASSERT_EQ(host.added.size(), 1u);
    const TGIS_LayerVector& l = *host.added[0];
    EXPECT_EQ(l.Name(), "river");
    EXPECT_EQ(l.Caption(), "川");
    EXPECT_EQ(l.DefaultShapeType(), TGIS_ShapeType::Arc);
    EXPECT_EQ(l.DefaultDimension(), TGIS_DimensionType::XYZ);
    // The system picked in the first dialog is still in force, although the second dialog was
    // cancelled.
    EXPECT_EQ(l.CS()->EPSG(), 4326);
    EXPECT_EQ(l.Params().Line.Color.Value, GisColorFromRGB(0, 0, 255));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("river.ttkls")));
    EXPECT_FALSE(frm.isVisible());

    // Shown again: system and folder taken afresh, the name kept.
    host.project.clear();
    frm.show();
    EXPECT_EQ(frm.editCS->text(), host.cs->WKT());
    EXPECT_TRUE(frm.editOutDir->text().isEmpty());
    EXPECT_EQ(frm.editLayername->text(), "river");

    QTest::mouseClick(frm.bbtnCancel, Qt::LeftButton);
    EXPECT_FALSE(frm.isVisible());
    // A count of one also shows that the successful creation above did not restart the selection;
    // the cancel did.
    EXPECT_EQ(host.restarts, 1);
}

TEST(NewLayerFrm, RefusedNamesKeepTheDialogOpen)
{
    QTemporaryDir dir;
    FakeHost host;
    host.project = dir.filePath("p.ttkproject");
    TfrmNewLayer frm(host);
    frm.show();
    platform::ScopedMessageFake fake;
    // Each name trips a different check, and the expected texts follow in the same order. "ROAD"
    // is refused because the host already has "road".
    for (const char* name : {"", "ROAD", "2road", "道路", "../up"}) {
        frm.editLayername->setText(QString::fromUtf8(name));
        frm.bbtnStartClick();
    }
    EXPECT_EQ(fake.texts(), (QStringList{"レイヤー名を入力してください", "そのレイヤー名は既に存在しています",
                                         "レイヤー名の先頭文字に数字を使わないでください",
                                         "レイヤー名に全角文字を入れないでください\r必要時はキャプションに入れてください",
                                         "レイヤー名「../up」はファイル名に使えません"}));
    EXPECT_TRUE(host.added.empty());
    EXPECT_TRUE(frm.isVisible());
    // Refusals must come before anything is written, so the folder is still empty after five
    // attempts.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // An empty folder goes to the input-layer folder.
    frm.editOutDir->clear();
    host.inputFolder = dir.path();
    frm.editLayername->setText("pts");
    frm.bbtnStartClick();
    ASSERT_EQ(host.added.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("pts.sqlite")));
}

namespace {

// The layer is borrowed, not owned; null means that there is no current layer to add a field to.
struct FieldHost : ICreateFieldHost {
    TGIS_LayerVector* layer = nullptr;
    int refreshed = 0;
    TGIS_LayerVector* CurrentShapeLayer() override { return layer; }
    void FieldAdded() override { ++refreshed; }
};

} // namespace

TEST(NewLayerFrm, AddFieldWindow)
{
    TGIS_LayerVector layer;
    // Takes index 0, so the field added later is expected at index 1.
    layer.AddField("NAME", TGIS_FieldType::String);
    FieldHost host;
    platform::ScopedMessageFake fake;

    // The window deletes itself after closing, so it is made with new and watched by a QPointer,
    // which turns null when the object goes.
    QPointer<TfrmCreateField> frm = new TfrmCreateField(host);
    EXPECT_EQ(frmCreateField(), frm.data());
    EXPECT_EQ(frm->windowTitle(), "構成編集");
    EXPECT_EQ(frm->cmbFieldType->count(), 5);
    frm->show();
    EXPECT_FALSE(frm->editFieldSize->isVisible());

    frm->editFieldName->setText("HEIGHT");
    frm->bbtnStartClick();
    EXPECT_EQ(fake.texts(), QStringList{"現在の図形がありません"});

    host.layer = &layer;
    fake.clear();
    frm->editFieldName->setText("高さ");
    // This choice stays in the box through both refusals, and gives the later HEIGHT field its
    // Float type with width 10 and 4 decimals.
    frm->cmbFieldType->setCurrentText("浮動小数点");
    frm->bbtnStartClick();
    // Clashes with the existing "NAME", since field names are compared without regard to case.
    frm->editFieldName->setText("name");
    frm->bbtnStartClick();
    EXPECT_EQ(fake.texts(), (QStringList{"レイヤー名に全角は含めないでください", "その項目名は既に存在しています"}));
    EXPECT_EQ(layer.FieldCount(), 1);
    EXPECT_EQ(host.refreshed, 0);

    fake.clear();
    frm->editFieldName->setText("HEIGHT");
    QTest::mouseClick(frm->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"追加処理完了."});
    ASSERT_EQ(layer.FindField("HEIGHT"), 1);
    EXPECT_EQ(layer.FieldInfo(1).FieldType, TGIS_FieldType::Float);
    EXPECT_EQ(layer.FieldInfo(1).Width, 10);
    EXPECT_EQ(layer.FieldInfo(1).Decimals, 4);
    EXPECT_EQ(host.refreshed, 1);
    // No event loop runs in the test, so the deferred deletion is delivered by hand; otherwise the
    // window would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frm.isNull()) << "released on close";
    EXPECT_EQ(frmCreateField(), nullptr);
}
