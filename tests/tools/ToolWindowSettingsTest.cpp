// The tool windows' sections of the settings file at a user's first start: no
// settings file yet, so each window opens with the defaults of its section and,
// when it is closed, writes the section to the per-user file, which is made then.
// Each window is opened and closed the way the program does it.
#include "tools/input/InputToolsSupport.h"

#include "platform/inifile/IniFile.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/env.h"
#include "shared/envbindings.h"
#include "tools/analysis/ColorPropertyFrm.h"
#include "tools/analysis/CreateSmartStyleFrm.h"
#include "tools/checks/NodeCheckFrm.h"
#include "tools/checks/OverlapFrm.h"
#include "tools/checks/TwistCheckFrm.h"
#include "tools/derive/CentroidFrm.h"
#include "tools/derive/DbfLabelConvertFrm.h"
#include "tools/derive/NearestDistanceFrm.h"
#include "tools/derive/PolygonGenerationFrm.h"
#include "tools/derive/SlopeHachureFrm.h"
#include "tools/edit/HolePolygonFrm.h"
#include "tools/edit/LineLinkFrm.h"
#include "tools/edit/PolygonMergeFrm.h"
#include "tools/edit/SharedVertexMoveFrm.h"
#include "tools/edit/SplitShape.h"
#include "tools/edit/VertexMarkerFrm.h"
#include "tools/input/ActiveGridFrm.h"
#include "tools/input/snapfrm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>

#include <functional>

namespace {

// A window the way the launcher opens one at first use: released when closed.
template <class Form>
QWidget* firstUse()
{
    auto* form = new Form(nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    return form;
}

QWidget* findWindow(const char* className)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits(className))
            return w;
    return nullptr;
}

struct WindowCase {
    const char* layout;  // the section's window, as the settings tables name it
    std::function<QWidget*()> open;
    // Empty: the user closes the window.
    std::function<void()> release;
};

const WindowCase kCases[] = {
    {"CreateKeba", firstUse<TfrmCreateKeba>, {}},
    {"Centroid", firstUse<TfrmCentroid>, {}},
    {"CreatePolygon", firstUse<TfrmCreatePolygon>, {}},
    {"CheckNode", firstUse<TfrmCheckNode>, {}},
    {"ColorProperty", firstUse<TfrmColorProperty>, {}},
    {"ComputeDistance", firstUse<TfrmComputeDistance>, {}},
    {"CreateSmartStyle", firstUse<TfrmCreateSmartStyle>, {}},
    {"Junc", firstUse<TfrmJunc>, {}},
    {"LinkLine", firstUse<TfrmLinkLine>, {}},
    {"CheckTwist", [] { ShowCheckTwistForm(1); return static_cast<QWidget*>(CheckTwistWindow()); }, {}},
    {"Overlap", [] { ShowOverlapForm(1); return static_cast<QWidget*>(OverlapWindow()); },
     [] { ShowOverlapForm(0); }},
    {"ConvertSHPDBFLabel",
     [] { ShowConvertSHPDBFLabelForm(1); return findWindow("TfrmConvertSHPDBFLabelHeader"); },
     [] { ShowConvertSHPDBFLabelForm(0); }},
    {"PolMerge", [] { ShowPolMergeForm(1); return findWindow("TfrmPolMerge"); }, [] { ShowPolMergeForm(0); }},
    {"CreateHolePolygon", [] { ShowCreateHolePolygonForm(1); return findWindow("TfrmCreateHolePolygon"); },
     [] { ShowCreateHolePolygonForm(0); }},
    {"Mova", [] { ShowMovaForm(1); return findWindow("TfrmMova"); }, [] { ShowMovaForm(0); }},
    {"SplitPolygon", [] { ShowSplitPolygonForm(1); return findWindow("TfrmSplitPolygon"); },
     [] { ShowSplitPolygonForm(0); }},
    // The permanent windows: made at start, saved when they go at the end of the run.
    {"Snap", [] { return static_cast<QWidget*>(&EnsureSnapWindow(nullptr)); },
     [] { delete &EnsureSnapWindow(nullptr); }},
    {"ActiveGrid", [] { return static_cast<QWidget*>(&EnsureActiveGridWindow(nullptr)); },
     [] { delete &EnsureActiveGridWindow(nullptr); }},
};

// The window's place is the placement's (over its owner at a first start), and a
// size larger than the screen is fitted to it.
bool isPlacedByTheScreen(const SettingBinding& b)
{
    if (!b.control.isEmpty() || b.stateField)
        return false;
    if (b.property == QLatin1String("left") || b.property == QLatin1String("top"))
        return true;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    return (b.property == QLatin1String("width") && b.defaultValue.toInt() > screen.width()) ||
           (b.property == QLatin1String("height") && b.defaultValue.toInt() > screen.height());
}

// A value the user could give the binding's control, other than its default.
std::optional<QString> changeOne(QWidget& window, const SettingBinding& b)
{
    QObject* target = b.control.isEmpty() ? &window : window.findChild<QObject*>(b.control);
    if (b.kind == SettingKind::Text && b.property.isEmpty())
        if (auto* edit = qobject_cast<QLineEdit*>(target)) {
            edit->setText(QStringLiteral("25"));
            return edit->text();
        }
    if (b.kind == SettingKind::Switch && b.property.isEmpty())
        if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            button->setChecked(!button->isChecked());
            return button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        }
    return std::nullopt;
}

struct ToolWindowSettings : InputToolFixture, ::testing::WithParamInterface<WindowCase> {};

TEST_P(ToolWindowSettings, FirstStartShowsTheDefaultsAndTheCloseWritesTheSection)
{
    const WindowCase& c = GetParam();
    const QString ini = GetIniFileName();
    ASSERT_FALSE(QFileInfo::exists(ini));
    const TWindowSettingsLayout& layout = FindWindowSettingsSpec(QString::fromLatin1(c.layout));
    ASSERT_FALSE(layout.keys.empty()) << c.layout;

    QPointer<QWidget> window = c.open();
    ASSERT_TRUE(window) << c.layout;
    std::optional<QString> changed;
    const SettingBinding* changedKey = nullptr;
    for (const SettingBinding& b : layout.keys) {
        if (isPlacedByTheScreen(b))
            continue;
        const std::optional<QString> value = TakeBindingValue(*window, b);
        ASSERT_TRUE(value) << c.layout << " has no control for " << b.key.toStdString();
        EXPECT_EQ(value->toStdString(), b.defaultValue.toStdString()) << c.layout << " " << b.key.toStdString();
        if (!changed && (changed = changeOne(*window, b)))
            changedKey = &b;
    }

    if (c.release)
        c.release();
    else
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();

    ASSERT_TRUE(QFileInfo::exists(ini)) << c.layout;
    const platform::IniFile file(ini);
    for (const SettingBinding& b : layout.keys)
        EXPECT_TRUE(file.ValueExists(b.section, b.key)) << c.layout << " " << b.key.toStdString();
    if (changedKey)
        EXPECT_EQ(file.ReadString(changedKey->section, changedKey->key, QString()).toStdString(), changed->toStdString())
            << c.layout;
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, ToolWindowSettings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             return std::string(info.param.layout);
                         });

// The active panel's grid sizes come back where it was left, also inside its splitter.
TEST_F(InputToolFixture, ActivePanelGridSizesComeBackAfterItWasShown)
{
    const QString ini = GetIniFileName();
    {
        platform::IniFile file(ini);
        file.WriteInteger(QStringLiteral("アクティブパネル"), QStringLiteral("グリッド１の高さ"), 230);
        file.WriteInteger(QStringLiteral("アクティブパネル"), QStringLiteral("アイテム名の幅"), 140);
        ASSERT_TRUE(file.save());
    }
    TfrmActiveGrid& grid = EnsureActiveGridWindow(nullptr);
    grid.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.DBGrid1->height(), 230);
    EXPECT_EQ(grid.DBGrid2->columnWidth(2), 140);
    delete &grid;
    const platform::IniFile file(ini);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("アクティブパネル"), QStringLiteral("グリッド１の高さ"), 0), 230);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("アクティブパネル"), QStringLiteral("アイテム名の幅"), 0), 140);
}

} // namespace
