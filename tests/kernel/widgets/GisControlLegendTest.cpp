// The legend against a real viewer, used with simulated clicks and drags.
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisControlLegendParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Scene {
    TGIS_ViewerWnd viewer;
    TGIS_ControlLegend legend;
    TGIS_Layer* a = nullptr;
    TGIS_Layer* b = nullptr;
    TGIS_Layer* c = nullptr;

    Scene()
    {
        for (const char* name : {"a", "b", "c"}) {
            auto l = std::make_unique<TGIS_LayerVector>();
            l->SetName(QString::fromLatin1(name));
            l->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
            TGIS_Layer* added = viewer.Add(std::move(l));
            (name[0] == 'a' ? a : name[0] == 'b' ? b : c) = added;
        }
        viewer.resize(200, 200);
        legend.resize(200, 300);
        legend.SetGIS_Viewer(&viewer);
        legend.show();
    }

    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < legend.topLevelItemCount(); ++i)
            out << legend.topLevelItem(i)->text(0);
        return out;
    }
    QStringList drawingOrder() const
    {
        QStringList out;
        for (TGIS_Layer* l : viewer.Items())
            out << l->Name();
        return out;
    }
    QPoint centre(TGIS_Layer* l) const { return legend.visualItemRect(legend.ItemOf(l)).center(); }
    QPoint checkBox(QTreeWidgetItem* item) const
    {
        QStyleOptionViewItem opt;
        opt.initFrom(&legend);
        opt.rect = legend.visualItemRect(item);
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        return legend.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &legend).center();
    }
    void click(const QPoint& p) { QTest::mouseClick(legend.viewport(), Qt::LeftButton, {}, p); }
    void drag(const QPoint& from, const QPoint& to)
    {
        QWidget* vp = legend.viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i) {
            const QPoint at = from + (to - from) * i / 4;
            QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    }
};

} // namespace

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
    EXPECT_EQ(s.legend.GIS_Layer(), nullptr);
    s.legend.Update();
    EXPECT_EQ(s.shown(), (QStringList{"c", "b"}));
}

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

TEST(GisControlLegend, DragReordersTheViewer)
{
    Scene s;
    // Top layer dropped on the bottom one goes to the bottom.
    s.drag(s.centre(s.c), s.centre(s.a));
    EXPECT_EQ(s.drawingOrder(), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(s.shown(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(s.legend.GIS_Layer(), s.c);
    // One place up: dropped on its upper neighbour it takes that place.
    s.drag(s.centre(s.a), s.centre(s.b));
    EXPECT_EQ(s.shown(), (QStringList{"a", "b", "c"}));
    // One place down.
    s.drag(s.centre(s.a), s.centre(s.b));
    EXPECT_EQ(s.shown(), (QStringList{"b", "a", "c"}));
    s.legend.SetAllowMove(false);
    s.drag(s.centre(s.b), s.centre(s.c));
    EXPECT_EQ(s.shown(), (QStringList{"b", "a", "c"}));
}

TEST(GisControlLegend, GroupsModeSelectsGroupsAndMovesLayersIntoThem)
{
    Scene s;
    s.viewer.Hierarchy().ParseHierarchy({QStringLiteral("道路=roads=a"), QStringLiteral("河川=rivers=")}, false);
    s.legend.SetMode(TGIS_ControlLegendMode::Groups);
    ASSERT_EQ(s.shown(), (QStringList{QStringLiteral("道路"), QStringLiteral("河川"), "c", "b"}));
    TGIS_HierarchyGroup* rivers = s.viewer.Hierarchy().FindGroup(QStringLiteral("rivers"));
    QSignalSpy groupSelect(&s.legend, &TGIS_ControlLegend::GroupSelect);
    s.click(s.legend.visualItemRect(s.legend.ItemOf(rivers)).center());
    EXPECT_EQ(s.legend.GIS_Group(), rivers);
    EXPECT_EQ(groupSelect.count(), 1);
    s.drag(s.centre(s.b), s.legend.visualItemRect(s.legend.ItemOf(rivers)).center());
    EXPECT_TRUE(rivers->HasLayer("b"));
    EXPECT_EQ(s.viewer.Hierarchy().GroupOfLayer("b"), rivers);
    s.legend.CollapseGroup(rivers);
    EXPECT_TRUE(rivers->Collapsed());
    s.click(s.checkBox(s.legend.ItemOf(rivers)));
    EXPECT_FALSE(rivers->Active());
    EXPECT_FALSE(s.viewer.Hierarchy().IsLayerShown("b"));
}

TEST(GisControlLegend, ParamsDialogWritesAllOrNothing)
{
    Scene s;
    auto* layer = static_cast<TGIS_LayerVector*>(s.b);
    QTest::mouseDClick(s.legend.viewport(), Qt::LeftButton, {}, s.centre(s.b));
    auto* dlg = s.legend.findChild<TGIS_ControlLegendParamsDialog*>();
    ASSERT_NE(dlg, nullptr);
    platform::ScopedMessageFake fake;
    dlg->Edit("Area.Color")->setText("ARGB:FFFF0000");
    dlg->Edit("Marker.Size")->setText("big");
    EXPECT_FALSE(dlg->Apply());
    EXPECT_EQ(fake.messages().size(), 1);
    EXPECT_NE(layer->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));
    dlg->Edit("Marker.Size")->setText("SIZE:4pt");
    dlg->LabelField()->setCurrentText("NAME");
    EXPECT_TRUE(dlg->Apply());
    EXPECT_EQ(layer->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_EQ(layer->Params().Labels.Field(), "NAME");
    EXPECT_EQ(layer->Params().GetAsText("Marker.Size"), TGIS_ParamSize::Of(4, TGIS_SizeUnit::Pt).AsText());
    // Closed meanwhile: refused, nothing touched.
    s.viewer.Delete(s.b);
    EXPECT_FALSE(dlg->Apply());
}
