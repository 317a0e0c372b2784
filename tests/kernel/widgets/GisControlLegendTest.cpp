// The legend against a real viewer, used with simulated clicks and drags.
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisControlLegendParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TColorBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A viewer with three vector layers and a legend attached to it, plus the mouse gestures the tests
// use. The legend is declared after the viewer and is therefore destroyed before it. The viewer
// owns the layers; a, b and c only borrow them and must not be dereferenced once the viewer has
// deleted them.
struct Scene {
    TGIS_ViewerWnd viewer;
    TGIS_ControlLegend legend;
    TGIS_Layer* a = nullptr;
    TGIS_Layer* b = nullptr;
    TGIS_Layer* c = nullptr;

    Scene()
    {
        // Adding in the order a, b, c makes c the topmost layer, so the legend lists c, b, a while
        // the viewer's Items() run a, b, c.
        for (const char* name : {"a", "b", "c"}) {
            auto l = std::make_unique<TGIS_LayerVector>();
            l->SetName(QString::fromLatin1(name));
            l->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
            TGIS_Layer* added = viewer.Add(std::move(l));
            (name[0] == 'a' ? a : name[0] == 'b' ? b : c) = added;
        }
        viewer.resize(200, 200);
        // Gestures find their rows by rectangle, so the legend gets a fixed size and is shown
        // before a test clicks in it.
        legend.resize(200, 300);
        legend.SetGIS_Viewer(&viewer);
        legend.show();
    }

    // Captions of the top-level rows only, from the top down. In groups mode these include the
    // groups but not the layers inside them.
    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < legend.topLevelItemCount(); ++i)
            out << legend.topLevelItem(i)->text(0);
        return out;
    }
    // The viewer's own order, bottom layer first, which is the reverse of shown() while no groups
    // are listed. Tests read both to see that a drag reached the viewer and not just the tree.
    QStringList drawingOrder() const
    {
        QStringList out;
        for (TGIS_Layer* l : viewer.Items())
            out << l->Name();
        return out;
    }
    // Worked out at each call, because rows move when the legend changes; a point kept from before
    // a drag may lie on another row. The layer must have a row.
    QPoint centre(TGIS_Layer* l) const { return legend.visualItemRect(legend.ItemOf(l)).center(); }
    QPoint checkBox(QTreeWidgetItem* item) const
    {
        QStyleOptionViewItem opt;
        // initFrom also sets the rectangle, to that of the whole widget, so the row's own
        // rectangle has to be put in afterwards.
        opt.initFrom(&legend);
        opt.rect = legend.visualItemRect(item);
        // Without the check indicator feature the style lays out a row that has no box, and the
        // point would not hit it.
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        return legend.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &legend).center();
    }
    void click(const QPoint& p) { QTest::mouseClick(legend.viewport(), Qt::LeftButton, {}, p); }
    // Presses, moves in four equal steps and releases, all in viewport coordinates. From y = 10 to
    // y = 50 the moves arrive at 20, 30, 40 and 50, so the last one is already on the target when
    // the button comes up.
    void drag(const QPoint& from, const QPoint& to)
    {
        QWidget* vp = legend.viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i) {
            const QPoint at = from + (to - from) * i / 4;
            // A move has no button of its own but must report the left one as held, or it would
            // look like plain hovering. sendEvent delivers it at once, before the release.
            QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    }
};

} // namespace

// Choosing by click and by code both raise LayerSelect, and clearing the choice counts as a change
// too: one signal after the click, two after the null.
TEST(GisControlLegend, ListsFromTopAndSelectsByClick)
{
    Scene s;
    EXPECT_EQ(s.shown(), (QStringList{"c", "b", "a"}));
    QSignalSpy select(&s.legend, &TGIS_ControlLegend::LayerSelect);
    s.click(s.centre(s.b));
    EXPECT_EQ(s.legend.GIS_Layer(), s.b);
    ASSERT_EQ(select.count(), 1);
    s.legend.SetGIS_Layer(nullptr);
    EXPECT_EQ(s.legend.GIS_Layer(), nullptr);
    EXPECT_EQ(select.count(), 2);
    s.legend.SetGIS_Layer(s.a);
    // A layer the viewer deleted is never handed out, even before the legend rebuilt.
    s.viewer.Delete(s.a);
    // Asked before Update on purpose: the legend still has its old rows here and must notice by
    // itself that the chosen layer is gone.
    EXPECT_EQ(s.legend.GIS_Layer(), nullptr);
    s.legend.Update();
    EXPECT_EQ(s.shown(), (QStringList{"c", "b"}));
}

// The same click is made three times: it switches a off, then on again, and with AllowActive false
// it changes nothing. Layer b is checked in between to see that the switch stays with its own row.
TEST(GisControlLegend, CheckBoxSwitchesActive)
{
    Scene s;
    s.click(s.checkBox(s.legend.ItemOf(s.a)));
    EXPECT_FALSE(s.a->Active());
    EXPECT_TRUE(s.b->Active());
    s.click(s.checkBox(s.legend.ItemOf(s.a)));
    EXPECT_TRUE(s.a->Active());
    s.legend.SetAllowActive(false);
    s.click(s.checkBox(s.legend.ItemOf(s.a)));
    EXPECT_TRUE(s.a->Active());
}

// The dragged layer takes the row of the one it is dropped on and the others close up. From c, b,
// a the first drag gives b, a, c; each later drag starts from the order the one before it left.
TEST(GisControlLegend, DragReordersTheViewer)
{
    Scene s;
    // Top layer dropped on the bottom one goes to the bottom.
    s.drag(s.centre(s.c), s.centre(s.a));
    EXPECT_EQ(s.drawingOrder(), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(s.shown(), (QStringList{"b", "a", "c"}));
    // Dragging also selects: the moved layer is the current one afterwards.
    EXPECT_EQ(s.legend.GIS_Layer(), s.c);
    // One place up: dropped on its upper neighbour it takes that place.
    s.drag(s.centre(s.a), s.centre(s.b));
    EXPECT_EQ(s.shown(), (QStringList{"a", "b", "c"}));
    // One place down.
    s.drag(s.centre(s.a), s.centre(s.b));
    // The very same gesture as the one before, yet it moves a down this time, because a now starts
    // above b.
    EXPECT_EQ(s.shown(), (QStringList{"b", "a", "c"}));
    s.legend.SetAllowMove(false);
    s.drag(s.centre(s.b), s.centre(s.c));
    EXPECT_EQ(s.shown(), (QStringList{"b", "a", "c"}));
}

// In groups mode the groups come first and the layers outside them follow, still topmost first.
// Layer a has no row of its own at the top because it sits in roads. The test then fills the empty
// rivers group by a drag and switches it off.
TEST(GisControlLegend, GroupsModeSelectsGroupsAndMovesLayersIntoThem)
{
    Scene s;
    s.viewer.Hierarchy().ParseHierarchy({QStringLiteral("道路=roads=a"), QStringLiteral("河川=rivers=")}, false);
    s.legend.SetMode(TGIS_ControlLegendMode::Groups);
    ASSERT_EQ(s.shown(), (QStringList{QStringLiteral("道路"), QStringLiteral("河川"), "c", "b"}));
    // Groups are looked up by the middle part of the parsed text, while the legend shows the first
    // part as their caption.
    TGIS_HierarchyGroup* rivers = s.viewer.Hierarchy().FindGroup(QStringLiteral("rivers"));
    QSignalSpy groupSelect(&s.legend, &TGIS_ControlLegend::GroupSelect);
    s.click(s.legend.visualItemRect(s.legend.ItemOf(rivers)).center());
    EXPECT_EQ(s.legend.GIS_Group(), rivers);
    EXPECT_EQ(groupSelect.count(), 1);
    s.drag(s.centre(s.b), s.legend.visualItemRect(s.legend.ItemOf(rivers)).center());
    // Membership is checked from both sides, by the group's own list and by the lookup from the
    // layer.
    EXPECT_TRUE(rivers->HasLayer("b"));
    EXPECT_EQ(s.viewer.Hierarchy().GroupOfLayer("b"), rivers);
    s.legend.CollapseGroup(rivers);
    EXPECT_TRUE(rivers->Collapsed());
    s.click(s.checkBox(s.legend.ItemOf(rivers)));
    EXPECT_FALSE(rivers->Active());
    // Hiding works through the group: b was never switched off itself, but it no longer counts as
    // shown once its group is inactive.
    EXPECT_FALSE(s.viewer.Hierarchy().IsLayerShown("b"));
}

// Walks through the possible targets in turn: another group, the group's own sub-group, a layer
// and the blank area. The two refused drops must leave the parent as it was, so each check also
// confirms the start of the next step.
TEST(GisControlLegend, GroupDragMovesItIntoAnotherGroupOrToTheTop)
{
    Scene s;
    s.viewer.Hierarchy().ParseHierarchy({QStringLiteral("道路=roads=a"), QStringLiteral("河川=rivers=b")}, false);
    s.legend.SetMode(TGIS_ControlLegendMode::Groups);
    TGIS_HierarchyManager& h = s.viewer.Hierarchy();
    TGIS_HierarchyGroup* roads = h.FindGroup(QStringLiteral("roads"));
    TGIS_HierarchyGroup* rivers = h.FindGroup(QStringLiteral("rivers"));
    // Takes the position at the time of the call, since a group's row moves once it is nested.
    auto at = [&](TGIS_HierarchyGroup* g) { return s.legend.visualItemRect(s.legend.ItemOf(g)).center(); };
    s.drag(at(rivers), at(roads));
    EXPECT_EQ(rivers->Parent(), roads);
    EXPECT_EQ(s.legend.GIS_Group(), rivers);
    EXPECT_EQ(s.legend.ItemOf(rivers)->parent(), s.legend.ItemOf(roads));
    EXPECT_TRUE(rivers->HasLayer("b")) << "its layers go with it";
    s.drag(at(roads), at(rivers));
    EXPECT_EQ(roads->Parent(), nullptr) << "not into its own sub-group";
    s.drag(at(rivers), s.centre(s.c));
    EXPECT_EQ(rivers->Parent(), roads) << "a layer is no place for a group";
    // Five pixels above the lower edge of the viewport. The few rows of this scene end well before
    // that, so the drop hits no item.
    s.drag(at(rivers), QPoint(20, s.legend.viewport()->height() - 5));
    EXPECT_EQ(rivers->Parent(), nullptr) << "the blank area is the top";
}

// Covers three things in turn: symbols drawn straight from a section, the icons in the rows, and
// the colour of the selected row. The drawing part needs no viewer, so it runs before the scene
// exists.
TEST(GisControlLegend, SymbolsPerLayerAndSectionAndSelectionColour)
{
    TGIS_ParamsSectionVector sec;
    sec.Area.Color = GisColorFromRGB(0, 0, 255);
    sec.Line.Color = GisColorFromRGB(255, 0, 0);
    sec.Line.Width = TGIS_ParamSize::FromInt(-4);
    sec.Marker.Color = GisColorFromRGB(0, 160, 0);
    sec.Marker.Style = TGIS_MarkerStyle::Box;
    // Negative whole numbers stand for pixels here. A box of 10 centred in 20 pixels covers about
    // 5 to 15, so 10,10 is inside it and 2,2 is not.
    sec.Marker.Size = TGIS_ParamSize::FromInt(-10);
    const QSize size(20, 20);
    const QImage area = TGIS_ControlLegend::SectionSymbol(sec, TGIS_ShapeType::Polygon, size);
    const QImage line = TGIS_ControlLegend::SectionSymbol(sec, TGIS_ShapeType::Arc, size);
    const QImage point = TGIS_ControlLegend::SectionSymbol(sec, TGIS_ShapeType::Point, size);
    EXPECT_EQ(area.pixelColor(10, 10).rgb(), QColor(0, 0, 255).rgb());
    EXPECT_EQ(line.pixelColor(10, 5).rgb(), QColor(255, 0, 0).rgb()) << "the line's bend";
    // Outside the symbol the image has to stay transparent, so that the row's background shows
    // through.
    EXPECT_EQ(line.pixelColor(10, 18).alpha(), 0);
    EXPECT_EQ(point.pixelColor(10, 10).rgb(), QColor(0, 160, 0).rgb());
    EXPECT_EQ(point.pixelColor(2, 2).alpha(), 0) << "a 10-pixel box in 20 pixels";

    Scene s;
    // The cast holds because Scene adds nothing but vector layers.
    auto* layer = static_cast<TGIS_LayerVector*>(s.b);
    layer->SetDefaultShapeType(TGIS_ShapeType::Polygon);
    layer->ParamsList().Current().Area.Color = GisColorFromRGB(0, 0, 255);
    s.legend.Update();
    // Reads the middle pixel of a 16 by 16 icon, which for a polygon symbol lies in the fill and
    // away from the outline.
    auto iconColour = [](const QTreeWidgetItem* item) {
        return item->icon(0).pixmap(QSize(16, 16)).toImage().pixelColor(8, 8).rgb();
    };
    EXPECT_EQ(iconColour(s.legend.ItemOf(s.b)), QColor(0, 0, 255).rgb()) << "one section: the layer's own symbol";
    TGIS_ParamsSectionVector& second = layer->ParamsList().Add();
    second.Caption = QStringLiteral("国道");
    second.Area.Color = GisColorFromRGB(255, 0, 0);
    layer->ParamsList().Items(0).Caption = QStringLiteral("県道");
    s.legend.Update();
    // The row is asked for again after Update, because an update rebuilds the list and an item
    // pointer from before it may be stale.
    QTreeWidgetItem* item = s.legend.ItemOf(s.b);
    // From two sections on, each section has a child row with its own symbol, in the order of the
    // list.
    ASSERT_EQ(item->childCount(), 2);
    EXPECT_EQ(iconColour(item->child(0)), QColor(0, 0, 255).rgb());
    EXPECT_EQ(iconColour(item->child(1)), QColor(255, 0, 0).rgb());

    s.legend.SetSelectionColor(GisColorFromRGB(255, 200, 0));
    EXPECT_EQ(s.legend.SelectionColor(), GisColorFromRGB(255, 200, 0));
    s.legend.SetGIS_Layer(s.a);
    const QImage shot = s.legend.grab().toImage();
    const QRect r = s.legend.visualItemRect(s.legend.ItemOf(s.a));
    int highlighted = 0;
    // Counts the pixels of the exact colour along the middle of the row. Icon and text cover part
    // of it, so a minimum is asked for instead of a full line.
    for (int x = r.left(); x < r.right(); ++x)
        highlighted += shot.pixelColor(x, r.center().y()).rgb() == QColor(255, 200, 0).rgb();
    EXPECT_GT(highlighted, 10) << "the selected row in the selection colour";
}

namespace {

// A compound layer of two vector layers, as an OpenStreetMap layer is.
struct CompoundLayer : TGIS_LayerVector {
    // Owns the sub-layers. The viewer receives only the compound layer, so the pointers from
    // SubLayers live as long as this object does.
    std::vector<std::unique_ptr<TGIS_LayerVector>> parts;
    CompoundLayer()
    {
        SetName(QStringLiteral("osm"));
        for (const char* name : {"osm_lines", "osm_points"}) {
            parts.push_back(std::make_unique<TGIS_LayerVector>());
            parts.back()->SetName(QString::fromLatin1(name));
        }
    }
    QString ClassName() const override { return QStringLiteral("TGIS_LayerOSM"); }
    QList<TGIS_Layer*> SubLayers() const override
    {
        QList<TGIS_Layer*> out;
        for (const auto& p : parts)
            out << p.get();
        return out;
    }
};

} // namespace

// Sub-layers can be chosen, switched and opened in the dialog like other layers, but they cannot
// be dragged out. The compound layer stays active when one of its parts is switched off.
TEST(GisControlLegend, SubLayersAreChildrenWithTheirOwnSwitches)
{
    Scene s;
    auto compound = std::make_unique<CompoundLayer>();
    // Taken before the compound is moved into the viewer. Moving the unique_ptr leaves the object
    // where it is, so the pointer stays good.
    TGIS_Layer* points = compound->parts[1].get();
    TGIS_Layer* osm = s.viewer.Add(std::move(compound));
    s.legend.Update();
    QTreeWidgetItem* item = s.legend.ItemOf(osm);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->childCount(), 2);
    EXPECT_EQ(item->child(1)->text(0), "osm_points");
    // The children of a collapsed row have an empty rectangle, so without this the click would
    // miss them.
    s.legend.Expand(osm);
    s.click(s.legend.visualItemRect(s.legend.ItemOf(points)).center());
    EXPECT_EQ(s.legend.GIS_Layer(), points);
    s.click(s.checkBox(s.legend.ItemOf(points)));
    EXPECT_FALSE(points->Active());
    EXPECT_TRUE(osm->Active());
    const QStringList order = s.drawingOrder();
    s.drag(s.legend.visualItemRect(s.legend.ItemOf(points)).center(), s.centre(s.a));
    EXPECT_EQ(s.drawingOrder(), order) << "a sub-layer is not moved out of its layer";
    EXPECT_NE(s.legend.ShowParamsDialog(points), nullptr);
    s.legend.SetAllowSubLayers(false);
    // No Update comes before this check: the setter has to refresh the rows itself.
    EXPECT_EQ(s.legend.ItemOf(osm)->childCount(), 0);
}

// A pixel layer lists the zones of its colour map as child rows, as a vector layer lists its
// sections. The zones are added before the layer goes into the viewer.
TEST(GisControlLegend, GridZonesAreListedWithTheirColoursWhenTheLegendIsOn)
{
    Scene s;
    auto grid = std::make_unique<TGIS_LayerPixel>();
    grid->SetName(QStringLiteral("流れの方向"));
    ASSERT_TRUE(grid->BuildGrid(2, 1, TGIS_Extent{0, 0, 2, 1}, -1.0f, {1, 2}));
    for (const char* z : {"1,1,48:18:59:255,1", "2,2,71:117:237:255,2"})
        grid->ColorMap().Zones.push_back(*GisParsePixelZone(QString::fromLatin1(z)));
    TGIS_LayerPixel* added = static_cast<TGIS_LayerPixel*>(s.viewer.Add(std::move(grid)));
    s.legend.Update();
    QTreeWidgetItem* item = s.legend.ItemOf(added);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->childCount(), 2);
    EXPECT_EQ(item->child(1)->text(0), QStringLiteral("2"));
    // The colour part of the second zone text, 71:117:237:255, reads as red, green, blue and
    // alpha, and fills the icon.
    EXPECT_EQ(item->child(1)->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(71, 117, 237));
    // Clicking a zone selects its layer.
    s.legend.Expand(added);
    s.click(s.legend.visualItemRect(item->child(0)).center());
    EXPECT_EQ(s.legend.GIS_Layer(), added);
    added->ColorMap().Legend = false;
    s.legend.Update();
    EXPECT_EQ(s.legend.ItemOf(added)->childCount(), 0);
}

// The properties dialog works on the widgets by their names, as a user would.
struct ParamsDialogScene : Scene {
    // In place before the constructor body opens the dialog, so that messages are recorded and no
    // real message box holds up the test.
    platform::ScopedMessageFake fake;
    TGIS_LayerVector* layer = nullptr;
    TGIS_ControlLegendParamsDialog* dlg = nullptr;

    // Opens the dialog by a double click on the row of b. The dialog does not block, so the
    // constructor can go on and look for it among the legend's children. If none opened, dlg is
    // null, which each test asserts first.
    ParamsDialogScene()
    {
        layer = static_cast<TGIS_LayerVector*>(b);
        layer->SetDefaultShapeType(TGIS_ShapeType::Polygon);
        QTest::mouseDClick(legend.viewport(), Qt::LeftButton, {}, centre(b));
        dlg = legend.findChild<TGIS_ControlLegendParamsDialog*>();
    }
    template <class W>
    W* w(const char* name) const
    {
        // Gives null when the name or the widget type does not match. The tests use the result
        // unchecked, so a widget renamed in the dialog has to be renamed here as well.
        return dlg->findChild<W*>(QString::fromLatin1(name));
    }
    QLineEdit* edit(const char* name) const { return w<QLineEdit>(name); }
};

// One field that does not read holds back the whole page: the valid red is not written while the
// marker size says "big". Once the size is corrected, the same dialog writes everything, including
// the red chosen before the refusal.
TEST(GisControlLegend, ParamsDialogWritesAllOrNothing)
{
    ParamsDialogScene s;
    ASSERT_NE(s.dlg, nullptr);
    s.w<TColorBox>("cbAreaColor")->setSelected(QColor(255, 0, 0));
    s.edit("editMarkerSize")->setText("big");
    EXPECT_FALSE(s.dlg->Apply());
    ASSERT_EQ(s.fake.messages().size(), 1);
    EXPECT_TRUE(s.fake.messages()[0].text.contains(QStringLiteral("マーカーのサイズ")));
    EXPECT_NE(s.layer->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));
    s.edit("editMarkerSize")->setText("4pt"); // "SIZE:" may be left out
    s.w<QComboBox>("cmbLabelField")->setCurrentText("NAME");
    // The index is the enumerator's number, so the combo boxes must list their entries in the
    // order of the enumerations.
    s.w<QComboBox>("cmbAreaPattern")->setCurrentIndex(int(TGIS_BrushStyle::DiagCross));
    s.w<QComboBox>("cmbMarkerStyle")->setCurrentIndex(int(TGIS_MarkerStyle::TriangleUp));
    s.w<QCheckBox>("ckLabelBold")->setChecked(true);
    s.edit("editLabelFontSize")->setText("12pt");
    s.w<QComboBox>("cmbLabelPattern")->setCurrentIndex(int(TGIS_BrushStyle::Solid));
    s.w<TColorBox>("cbLabelColor")->setSelected(QColor(255, 255, 0));
    s.w<QSpinBox>("spnTransparency")->setValue(40);
    EXPECT_TRUE(s.dlg->Apply());
    EXPECT_EQ(s.layer->Transparency(), 40);
    const TGIS_ParamsSectionVector& p = s.layer->Params();
    EXPECT_EQ(p.Area.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_EQ(p.Area.Pattern, TGIS_BrushStyle::DiagCross);
    EXPECT_EQ(p.Marker.Style, TGIS_MarkerStyle::TriangleUp);
    EXPECT_EQ(p.Labels.Field(), "NAME");
    EXPECT_TRUE(p.Labels.FontBold);
    EXPECT_EQ(p.Labels.Pattern, TGIS_BrushStyle::Solid);
    EXPECT_EQ(p.Labels.Color.Value, GisColorFromRGB(255, 255, 0));
    // Compared with the text of a size built in code, so the test does not depend on how sizes are
    // spelled.
    EXPECT_EQ(p.GetAsText("Marker.Size"), TGIS_ParamSize::Of(4, TGIS_SizeUnit::Pt).AsText());
    EXPECT_EQ(p.GetAsText("Labels.FontSize"), TGIS_ParamSize::Of(12, TGIS_SizeUnit::Pt).AsText());
    EXPECT_TRUE(p.Labels.FontName.isEmpty()) << "the font untouched stays unset";
    // Closed meanwhile: refused, nothing touched.
    s.viewer.Delete(s.b);
    EXPECT_FALSE(s.dlg->Apply());
}

TEST(GisControlLegend, ParamsDialogShowsSizesAsTheyAreTypedAndKeepsThemOnOK)
{
    ParamsDialogScene s;
    ASSERT_NE(s.dlg, nullptr);
    // Closes the dialog opened by the fixture, which was filled before the sizes below are set. A
    // new one is opened after that.
    s.dlg->reject();
    // Stored form -> shown in the box. A size in a field or a bare number of
    // twips is shown as stored, so that it reads back the same.
    const struct {
        const char* key;
        const char* edit;
        const char* stored;
        const char* shown; // null: as stored
    } sizes[] = {
        {"Labels.FontSize", "editLabelFontSize", "SIZE:8pt", "8pt"},
        {"Marker.Size", "editMarkerSize", "SIZE:0.5m", "0.5m"},
        {"Line.Width", "editLineWidth", "SIZE:2pt", "2pt"},
        {"Area.OutlineWidth", "editAreaOutlineWidth", "FIELD:W:1pt", nullptr},
        {"Labels.OutlineWidth", "editLabelOutlineWidth", "15", nullptr},
    };
    TGIS_ParamsSectionVector& p = s.layer->Params();
    for (const auto& c : sizes)
        ASSERT_TRUE(p.SetAsText(QLatin1String(c.key), QLatin1String(c.stored))) << c.key;
    // Read back instead of taken from the table, so that the later checks compare with the layer's
    // own spelling of each size.
    QStringList stored;
    for (const auto& c : sizes)
        stored << p.GetAsText(QLatin1String(c.key));
    auto* dlg = s.legend.ShowParamsDialog(s.b);
    ASSERT_NE(dlg, nullptr);
    for (int i = 0; i < int(std::size(sizes)); ++i)
        EXPECT_EQ(dlg->findChild<QLineEdit*>(QLatin1String(sizes[i].edit))->text(),
                  sizes[i].shown ? QString::fromLatin1(sizes[i].shown) : stored[i])
            << sizes[i].key;
    // OK with nothing changed leaves every size as it was stored.
    dlg->accept();
    for (int i = 0; i < int(std::size(sizes)); ++i)
        EXPECT_EQ(s.layer->Params().GetAsText(QLatin1String(sizes[i].key)), stored[i]) << sizes[i].key;
}

// Sections are edited on a copy inside the dialog: until it is accepted the layer keeps its single
// section, however many are added or deleted. Leaving a page reads it first, so a bad entry blocks
// the change of section.
TEST(GisControlLegend, ParamsDialogSectionsQueryRangesAndCancel)
{
    ParamsDialogScene s;
    ASSERT_NE(s.dlg, nullptr);
    s.edit("editCaption")->setText(QStringLiteral("全部"));
    QTest::mouseClick(s.w<QPushButton>("btnAddSection"), Qt::LeftButton);
    EXPECT_EQ(s.dlg->CurrentSection(), 1);
    EXPECT_EQ(s.edit("editCaption")->text(), QStringLiteral("全部")) << "a copy of the section shown";
    s.edit("editCaption")->setText(QStringLiteral("国道"));
    s.edit("editQuery")->setText(QStringLiteral("NAME = '国道'"));
    s.edit("editMinScale")->setText(QStringLiteral("1:5000"));
    s.edit("editMaxZoom")->setText(QStringLiteral("abc"));
    auto* list = s.w<QListWidget>("lstSections");
    ASSERT_EQ(list->count(), 2);
    list->setCurrentRow(0);
    EXPECT_EQ(s.dlg->CurrentSection(), 1) << "a page that does not read is kept";
    // The list had already moved to row 0 and must be put back, or it would point to another
    // section than the page shows.
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(s.fake.messages().size(), 1);
    // An empty box reads as no limit set and is written as 0.0, as the check after OK shows.
    s.edit("editMaxZoom")->setText(QString());
    list->setCurrentRow(0);
    EXPECT_EQ(s.dlg->CurrentSection(), 0);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("国道"));
    QTest::mouseClick(s.w<QPushButton>("btnAddSection"), Qt::LeftButton);
    QTest::mouseClick(s.w<QPushButton>("btnDeleteSection"), Qt::LeftButton);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(s.dlg->CurrentSection(), 1) << "the last section shown after the deleted one";
    // The list holds two sections at this point while the layer still has one.
    EXPECT_EQ(s.layer->ParamsList().Count(), 1) << "nothing written before OK";

    // The preview follows the page.
    s.w<TColorBox>("cbAreaColor")->setSelected(QColor(0, 0, 255));
    EXPECT_EQ(s.dlg->PreviewImage().pixelColor(40, 40).rgb(), QColor(0, 0, 255).rgb());
    s.w<TColorBox>("cbAreaColor")->setSelected(QColor(0, 255, 0));
    EXPECT_EQ(s.dlg->PreviewImage().pixelColor(40, 40).rgb(), QColor(0, 255, 0).rgb());

    s.dlg->accept();
    const TGIS_ParamsList& l = s.layer->ParamsList();
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Items(0).Caption, QStringLiteral("全部"));
    // Still white: the blue and green above went to section 1 alone.
    EXPECT_EQ(l.Items(0).Area.Color.Value, GisColorFromRGB(255, 255, 255));
    EXPECT_EQ(l.Items(1).Caption, QStringLiteral("国道"));
    EXPECT_EQ(l.Items(1).Area.Color.Value, GisColorFromRGB(0, 255, 0));
    EXPECT_EQ(l.Items(1).Query, QStringLiteral("NAME = '国道'"));
    // A scale typed as 1:5000 is stored as the fraction 0.0002.
    EXPECT_DOUBLE_EQ(l.Items(1).MinScale, 1.0 / 5000);
    EXPECT_EQ(l.Items(1).MaxZoom, 0.0);

    // Cancel leaves the layer as it was.
    auto* again = s.legend.ShowParamsDialog(s.b);
    ASSERT_NE(again, nullptr);
    again->findChild<QLineEdit*>(QStringLiteral("editCaption"))->setText(QStringLiteral("変更"));
    again->findChild<QPushButton*>(QStringLiteral("btnDeleteSection"))->click();
    again->reject();
    EXPECT_EQ(s.layer->ParamsList().Count(), 2);
    EXPECT_EQ(s.layer->ParamsList().Items(0).Caption, QStringLiteral("全部"));
}

// An update scrolls to a layer that is new since the last one, without selecting it, and otherwise
// leaves the scroll position alone. Twenty extra layers in a legend 120 pixels high make sure that
// top and bottom cannot be in sight together.
TEST(GisControlLegend, ALayerAddedWhileTheListIsScrolledComesIntoSight)
{
    Scene s;
    for (int i = 0; i < 20; ++i) {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(QStringLiteral("filler%1").arg(i));
        s.viewer.Add(std::move(l));
    }
    s.legend.resize(200, 120);
    s.legend.Update();
    // The user looks at the bottom of the list, a layer there chosen.
    s.legend.SetGIS_Layer(s.a);
    s.legend.scrollToBottom();
    // Lets pending layout and scrolling finish before rows are measured.
    QCoreApplication::processEvents();
    // True only if the whole row lies within the viewport; a layer without a row counts as out of
    // sight.
    auto inSight = [&](TGIS_Layer* l) {
        QTreeWidgetItem* item = s.legend.ItemOf(l);
        return item && s.legend.viewport()->rect().contains(s.legend.visualItemRect(item));
    };
    // Confirms the starting point: with a in sight at the bottom, the new top row must be out of
    // sight until the legend scrolls.
    ASSERT_TRUE(inSight(s.a));
    auto fresh = std::make_unique<TGIS_LayerVector>();
    fresh->SetName(QStringLiteral("fresh"));
    TGIS_Layer* added = s.viewer.Add(std::move(fresh));
    s.legend.Update();
    QCoreApplication::processEvents();
    EXPECT_TRUE(inSight(added)) << "the new layer is listed on top, in sight";
    EXPECT_EQ(s.legend.GIS_Layer(), s.a) << "the choice stays";
    // A rebuild later without a new layer leaves the list where the user puts it.
    s.legend.scrollToBottom();
    s.legend.Update();
    QCoreApplication::processEvents();
    EXPECT_FALSE(inSight(added));
}
