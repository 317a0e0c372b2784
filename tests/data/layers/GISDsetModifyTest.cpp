/*
 * Drives the attribute editor window against a layer stored in SQLite and checks that saving
 * changes what was edited and nothing else. The fixture creates the layer, saves it and opens it
 * again in a viewer, which the editor reaches through hooks; a test then fills the grid from shape
 * 1, changes cells, calls SaveAttributeGrid and compares the values in memory or after another
 * reopen. The settings, the login session and the hooks are global, so they are put back before
 * and after each test.
 */
#include "data/layers/AttributeEditFrm.h"

#include "data/layers/NewLayer.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlAttributes.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstring>

namespace {

const double kFloat = 0.1 + 0.2; // 0.30000000000000004: any text round trip would change its bits
// The time of day is what the grid does not show, so writing the cell's text back would lose it.
const QDateTime kWhen(QDate(2024, 5, 1), QTime(12, 34, 56));

// A SQLite layer on disk with one shape whose values are easy to damage.
struct EditorFixture : ::testing::Test {
    // Declared before the viewer so that it is destroyed after it: the layer file is released
    // before its folder is removed.
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    // Owned by the viewer and replaced by reopen(), so a pointer kept from before that call must
    // not be used after it.
    TGIS_LayerVector* layer = nullptr;
    platform::ScopedMessageFake fake;

    void SetUp() override
    {
        // Tests share one process, so settings left by another one could change what the editor
        // does.
        brevant_setting = Tbrevant_setting{};
        ResetLoginSession();
        auto made = CreateSQLiteLayer(dir.path(), {0, 0, 100, 100}, "pts", QString(), TGIS_DimensionType::XY,
                                      TGIS_ShapeType::Point, "点");
        ASSERT_TRUE(made);
        made->AddField("TXT", TGIS_FieldType::String, 20);
        made->AddField("EMPTY", TGIS_FieldType::String, 20);
        made->AddField("NUL", TGIS_FieldType::String, 20);
        made->AddField("N", TGIS_FieldType::Number, 10);
        made->AddField("F", TGIS_FieldType::Float, 20, 6);
        made->AddField("DT", TGIS_FieldType::Date);
        made->AddField("B", TGIS_FieldType::Boolean);
        // NUL is given no value below, while EMPTY gets an empty string. The two look alike in the
        // grid but must stay different in the file.
        TGIS_Shape* s = made->CreateShape();
        s->AddPoint({10, 20});
        ASSERT_TRUE(s->SetField("TXT", QStringLiteral("東京 'x'")));
        ASSERT_TRUE(s->SetField("EMPTY", QString("")));
        ASSERT_TRUE(s->SetField("N", 42));
        ASSERT_TRUE(s->SetField("F", kFloat));
        ASSERT_TRUE(s->SetField("DT", kWhen));
        ASSERT_TRUE(s->SetField("B", true));
        ASSERT_TRUE(made->SaveAll()) << made->LastError().toStdString();
        // From here on the tests see values read from the file, not the ones just set in memory.
        layer = reopen();
        ASSERT_TRUE(layer);
        // The first hook supplies the viewer and the second says whether editing is allowed. The
        // first captures this fixture, so TearDown has to clear it before the fixture goes away.
        SetAttributeEditorHooks({[this] { return &viewer; }, [] { return true; }, {}, {}});
    }
    void TearDown() override
    {
        // The window is closed while the hooks and the viewer behind them still exist.
        if (frmGISDsetModify())
            frmGISDsetModify()->close();
        SetAttributeEditorHooks({});
        ResetLoginSession();
        brevant_setting = Tbrevant_setting{};
    }

    // Drops the layer from the viewer and reads the file again.
    TGIS_LayerVector* reopen()
    {
        if (layer)
            viewer.Delete(layer);
        QString error;
        auto l = GisCreateLayer({}, dir.filePath("pts.ttkls"), &error);
        EXPECT_TRUE(l) << error.toStdString();
        if (!l || !l->Open())
            return nullptr;
        // The editor finds the layer by name, and the opening test sets "pts" as the current one.
        l->SetName("pts");
        return layer = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
    }

    // Column 0 holds the field names and column 1 the values. Returns -1 for a field that has no
    // row, and item() gives null for such a row.
    int row(const TfrmGISDsetModify& f, const QString& field) const
    {
        for (int r = 0; r < f.StringGrid1->rowCount(); ++r) {
            if (f.StringGrid1->item(r, 0) && f.StringGrid1->item(r, 0)->text() == field)
                return r;
        }
        return -1;
    }
    void setCell(TfrmGISDsetModify& f, const QString& field, const QString& text)
    {
        const int r = row(f, field);
        // A failed ASSERT leaves only this helper: the test goes on with the failure recorded.
        ASSERT_GE(r, 0) << field.toStdString();
        f.StringGrid1->item(r, 1)->setText(text);
    }

    // Checks each field of the fixture's shape against the value set in SetUp, apart from those
    // named in except, which the test changed on purpose.
    void expectUntouched(const TGIS_Shape& s, const QStringList& except)
    {
        auto check = [&](const char* f) { return !except.contains(QLatin1String(f)); };
        if (check("TXT")) {
            EXPECT_EQ(s.GetField("TXT").toString(), QStringLiteral("東京 'x'"));
        }
        if (check("EMPTY")) {
            // An empty text alone would not do, since a Null also converts to an empty string.
            EXPECT_FALSE(s.GetField("EMPTY").isNull());
            EXPECT_EQ(s.GetField("EMPTY").toString(), "");
        }
        if (check("NUL")) {
            EXPECT_TRUE(s.GetField("NUL").isNull());
        }
        if (check("N")) {
            EXPECT_EQ(s.GetField("N").toLongLong(), 42);
        }
        if (check("F")) {
            const double f = s.GetField("F").toDouble();
            // Compares bits, because EXPECT_DOUBLE_EQ accepts neighbouring values and would miss a
            // small loss from a trip through text.
            EXPECT_EQ(std::memcmp(&f, &kFloat, sizeof f), 0) << f;
        }
        if (check("DT")) {
            EXPECT_EQ(s.GetField("DT").toDateTime(), kWhen);
        }
        if (check("B")) {
            EXPECT_TRUE(s.GetField("B").toBool());
        }
    }
};

} // namespace

TEST_F(EditorFixture, SavingOneChangedCellKeepsEveryOtherValueBitForBit)
{
    TfrmGISDsetModify f;
    f.SetEditing(true);
    ASSERT_TRUE(f.FillAttributeGrid(*layer->GetShape(1)));
    // These cells show less than the fields hold: the date has lost its time, and Null and the
    // empty string look the same. Saving therefore has to leave a cell alone when its text is
    // unchanged.
    EXPECT_EQ(f.StringGrid1->item(row(f, "DT"), 1)->text(), "2024/05/01");
    EXPECT_EQ(f.StringGrid1->item(row(f, "NUL"), 1)->text(), "");
    EXPECT_EQ(f.StringGrid1->item(row(f, "EMPTY"), 1)->text(), "");
    setCell(f, "TXT", "変更");
    // A kernel field is never written, even when its cell differs.
    setCell(f, "GIS_AREA", "99");
    EXPECT_EQ(f.SaveAttributeGrid(viewer), 0);
    EXPECT_TRUE(fake.messages().isEmpty()) << fake.texts().join(' ').toStdString();
    ASSERT_TRUE(layer->SaveAll());

    // Reads the file again, so the checks cover what was stored and not just the shape in memory.
    TGIS_LayerVector* again = reopen();
    ASSERT_TRUE(again && again->GetShape(1));
    EXPECT_EQ(again->GetShape(1)->GetField("TXT").toString(), "変更");
    expectUntouched(*again->GetShape(1), {"TXT"});

    // Saving again without edits writes nothing.
    TfrmGISDsetModify g;
    g.SetEditing(true);
    ASSERT_TRUE(g.FillAttributeGrid(*again->GetShape(1)));
    // Cleared first, so that a write during the next save would show as the flag being set again.
    again->SetMustSave(false);
    EXPECT_EQ(g.SaveAttributeGrid(viewer), 0);
    EXPECT_FALSE(again->MustSave());
}

TEST_F(EditorFixture, ARefusedValueStoresNothingOfTheRecord)
{
    TfrmGISDsetModify f;
    f.SetEditing(true);
    ASSERT_TRUE(f.FillAttributeGrid(*layer->GetShape(1)));
    setCell(f, "TXT", "new");     // a row before the bad one
    setCell(f, "N", "abc");
    setCell(f, "F", "1.5");       // and one after it
    // The values are checked before the first is stored: "abc" in N refuses the save with -1 and
    // one message, and neither TXT above it nor F below it reaches the shape.
    EXPECT_EQ(f.SaveAttributeGrid(viewer), -1);
    EXPECT_EQ(fake.texts(), QStringList{"Nの値は保存できません"});
    expectUntouched(*layer->GetShape(1), {});

    // Mended, the same grid saves; an emptied cell stores Null.
    setCell(f, "N", "");
    // The grid kept the edits through the refusal, so TXT and F are saved now without being typed
    // again. The empty text in a number field becomes Null, not 0.
    EXPECT_EQ(f.SaveAttributeGrid(viewer), 0);
    const TGIS_Shape& s = *layer->GetShape(1);
    EXPECT_EQ(s.GetField("TXT").toString(), "new");
    EXPECT_TRUE(s.GetField("N").isNull());
    EXPECT_DOUBLE_EQ(s.GetField("F").toDouble(), 1.5);
    expectUntouched(s, {"TXT", "N", "F"});
}

TEST_F(EditorFixture, OpeningFollowsTheOptionAndTheRights)
{
    brevant_setting.CURRENT_ELEMENT_LAYERNAME = "pts";
    brevant_setting.CURRENT_ELEMENT_UID = 1;

    bool allow = false;
    // The hook reads allow by reference, so changing the variable later changes its answer.
    SetAttributeEditorHooks({[this] { return &viewer; }, [&] { return allow; }, {}, {}});
    ShowAttributeEditor();
    ASSERT_TRUE(frmGISDsetModify());
    EXPECT_FALSE(frmGISDsetModify()->Editing());
    EXPECT_TRUE(frmGISDsetModify()->bbtnSaveAndClose->isHidden());
    EXPECT_TRUE(frmGISDsetModify()->bbtnKousei->isHidden());
    // Hidden buttons are not the only guard: the save itself refuses with -1 while the window is
    // read-only.
    EXPECT_EQ(frmGISDsetModify()->SaveAttributeGrid(viewer), -1);
    allow = true;
    // The window is still open from the first call, and asking for it again applies the new answer
    // to it.
    ShowAttributeEditor();
    EXPECT_TRUE(frmGISDsetModify()->Editing());
    EXPECT_FALSE(frmGISDsetModify()->bbtnKousei->isHidden());
    frmGISDsetModify()->close();
    // Closing only schedules the deletion, and without a running event loop it has to be delivered
    // by hand before the global pointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmGISDsetModify(), nullptr);

    // A user database found at start: the right decides, whatever the option says.
    BeginLoginSession(dir.filePath("auth_user.sqlite"));
    // The option hook still answers true here, so it is the missing right that keeps the window
    // shut.
    ShowAttributeEditor();
    EXPECT_EQ(frmGISDsetModify(), nullptr);
    ASSERT_EQ(fake.texts().size(), 1);
    EXPECT_TRUE(fake.texts()[0].startsWith(kAttributeNoRightMessage));

    // No current shape: nothing at all.
    ResetLoginSession();
    // The login session and its message are cleared first, so silence here can only come from the
    // missing shape: the layer holds shape 1 and no shape 7.
    fake.clear();
    brevant_setting.CURRENT_ELEMENT_UID = 7;
    ShowAttributeEditor();
    EXPECT_EQ(frmGISDsetModify(), nullptr);
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST(AttributeRecord, DisplayTexts)
{
    using T = TGIS_DataSetFieldType;
    EXPECT_EQ(TAttributeRecord::DisplayText(QVariant(), T::WideString), "");
    EXPECT_EQ(TAttributeRecord::DisplayText(kWhen, T::DateTime), "2024/05/01");
    EXPECT_EQ(TAttributeRecord::DisplayText(QVariant(qint64(7)), T::Integer), "7");
    // The name is matched without regard to case, and the GIS_ prefix alone does not make a kernel
    // field.
    EXPECT_TRUE(TAttributeRecord::IsKernelField("gis_hidden"));
    EXPECT_FALSE(TAttributeRecord::IsKernelField("GIS_X"));
}

TEST_F(EditorFixture, SwitchesReadAsOnTheAttributePageAndTheValueHeadingIsSeen)
{
    TfrmGISDsetModify f;
    // Selected but not hidden, so the two kernel switches show both texts, True and False.
    layer->GetShape(1)->SetSelected(true);
    // Filling the grid does not need edit mode.
    ASSERT_TRUE(f.FillAttributeGrid(*layer->GetShape(1)));
    // One switch reads the same in the editor and on the main window's
    // attribute page, the kernel's (selected, hidden) as the layer's own, as
    // the value's text the editor saves back from.
    TGIS_ControlAttributes page;
    page.ShowShape(layer->GetShape(1));
    const struct {
        const char* field;
        const char* text;
    } switches[] = {{"GIS_SELECTED", "True"}, {"GIS_HIDDEN", "False"}, {"B", "True"}};
    for (const auto& c : switches) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(f.StringGrid1->item(row(f, c.field), 1)->text(), c.text);
        EXPECT_EQ(page.ValueText(c.field), c.text);
    }
    // The value column's heading lies inside the window, where it can be read.
    f.show();
    // The positions and widths below are settled only once the window has been shown and its
    // events handled.
    QCoreApplication::processEvents();
    QHeaderView* header = f.StringGrid1->horizontalHeader();
    const int headingWidth = header->fontMetrics().horizontalAdvance(QStringLiteral("内容"));
    EXPECT_EQ(header->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // Measures the heading's text and not its section, which may be wider than the window. As the
    // text is aligned left, its end is the section's start plus the text's width.
    EXPECT_LT(header->sectionViewportPosition(1) + headingWidth, f.StringGrid1->viewport()->width());
}
