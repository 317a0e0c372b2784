// The attribute control shown a record and edited as a user would: click on
// a value cell, F2, type, Enter.
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlAttributes.h"
#include "platform/dialogs/MessageFake.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Fixture {
    TGIS_LayerVector layer;
    TGIS_Shape* shape = nullptr;
    Fixture()
    {
        layer.SetName(QStringLiteral("roads"));
        layer.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
        layer.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 5);
        shape = layer.CreateShape(TGIS_ShapeType::Arc);
        shape->AddPart();
        shape->AddPoint(TGIS_Point(0, 0));
        shape->AddPoint(TGIS_Point(3, 4));
        shape->SetField(QStringLiteral("NAME"), QStringLiteral("国道1号"));
        shape->SetField(QStringLiteral("CODE"), 7);
    }
};

int rowOf(const TGIS_ControlAttributes& c, const QString& field)
{
    return int(c.FieldNames().indexOf(field));
}

// Types the text into the value cell of the field as a user does; returns false when no editor opened.
bool typeInto(TGIS_ControlAttributes& c, const QString& field, const QString& text)
{
    QTableWidget* grid = c.Grid();
    const QRect cell = grid->visualItemRect(grid->item(rowOf(c, field), 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClick(grid, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : grid->findChildren<QLineEdit*>()) // a closed editor lingers until deleted
        if (e->isVisible())
            editor = e;
    if (!editor)
        return false;
    editor->selectAll();
    for (const QChar ch : text) { // QTest::keyClicks takes Latin-1 only
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(editor, &press);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits through a queued call
    return true;
}

} // namespace

TEST(GisControlAttributes, ShowsFieldsThenVirtualFieldsAndClears)
{
    Fixture f;
    TGIS_ControlAttributes c;
    c.ShowShape(f.shape);
    EXPECT_EQ(c.FieldNames(), (QStringList{"NAME", "CODE", "GIS_UID", "GIS_SELECTED", "GIS_HIDDEN", "GIS_LENGTH",
                                           "GIS_AREA"}));
    EXPECT_EQ(c.ValueText("NAME"), QStringLiteral("国道1号"));
    EXPECT_EQ(c.ValueText("CODE"), "7");
    EXPECT_EQ(c.ValueText("GIS_UID"), QString::number(f.shape->Uid()));
    EXPECT_EQ(c.ValueText("GIS_LENGTH"), "5");
    c.Clear();
    EXPECT_EQ(c.Grid()->rowCount(), 0);
    EXPECT_EQ(c.Shape(), nullptr);
}

TEST(GisControlAttributes, EditWritesBackAndSignals)
{
    Fixture f;
    TGIS_ControlAttributes c;
    c.resize(300, 300);
    c.show();
    c.ShowShape(f.shape);
    QSignalSpy changed(&c, &TGIS_ControlAttributes::ValueChanged);
    ASSERT_TRUE(typeInto(c, "NAME", QStringLiteral("県道")));
    EXPECT_EQ(f.shape->GetFieldAsText("NAME"), QStringLiteral("県道"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "NAME");
    EXPECT_TRUE(f.layer.MustSave());

    // Text a number field cannot take is refused with a message; the stored value stays and shows again.
    platform::ScopedMessageFake fake;
    ASSERT_TRUE(typeInto(c, "CODE", "abc"));
    EXPECT_EQ(f.shape->GetFieldAsText("CODE"), "7");
    EXPECT_EQ(c.ValueText("CODE"), "7");
    EXPECT_EQ(fake.messages().size(), 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST(GisControlAttributes, ReadOnlyAndVirtualFieldsOpenNoEditor)
{
    Fixture f;
    TGIS_ControlAttributes c;
    c.resize(300, 300);
    c.show();
    c.ShowShape(f.shape);
    EXPECT_FALSE(typeInto(c, "GIS_UID", "99"));
    c.SetReadOnly(true);
    EXPECT_FALSE(typeInto(c, "NAME", "x"));
    EXPECT_EQ(f.shape->GetFieldAsText("NAME"), QStringLiteral("国道1号"));
    c.SetReadOnly(false);
    // A shape deleted while shown is never written to: the control empties itself.
    f.layer.DeleteShape(f.shape->Uid());
    EXPECT_TRUE(typeInto(c, "NAME", "x"));
    EXPECT_EQ(c.Grid()->rowCount(), 0);
}
