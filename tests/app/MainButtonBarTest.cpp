// The main window's button bar at the first start (fresh settings, the window's
// first-start size) and in a narrow window: every button the bar shows is on
// the window's picture, whole and apart from the others; a narrow window wraps
// the bar onto further rows instead of cutting the last buttons off; with the
// icons-only option each button shows a picture of its own.
#include "app/AppTestSupport.h"
#include "app/MainWindowStyle.h"
#include "shared/SettingsFrm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct ButtonBar : MainWindowFixture {
    int minimumShown = 15;
    // The faults of the bar as the window's own picture shows it.
    QStringList faults()
    {
        QCoreApplication::processEvents();
        const QImage shot = main->grab().toImage();
        QStringList out;
        QList<QRect> placed;
        int shown = 0;
        for (QToolButton* b : main->PanelBottomMenu->findChildren<QToolButton*>()) {
            if (b->isHidden())
                continue;
            ++shown;
            const QRect r(b->mapTo(main.get(), QPoint(0, 0)), b->size());
            const QString name = b->objectName() + QStringLiteral(" \"") + b->text() + u'"';
            if (!main->rect().contains(r) || !b->isVisible()) {
                out << name + QStringLiteral(" lies off the window");
                continue;
            }
            for (const QRect& other : placed)
                if (other.intersects(r))
                    out << name + QStringLiteral(" covers another button");
            placed << r;
            // The window's picture shows the button as the button draws itself.
            const QImage own = b->grab().toImage().convertToFormat(shot.format());
            const double ratio = own.devicePixelRatio();
            const QImage there = shot.copy(QRect(r.topLeft() * ratio, own.size()));
            if (there != own)
                out << name + QStringLiteral(" is not seen on the window");
        }
            if (shown < minimumShown)
            out << QStringLiteral("only %1 buttons shown").arg(shown);
        return out;
    }
    // As the program starts: the options read (a fresh settings file: the
    // options' defaults) and applied after the window's creation.
    void startWithOptions(TfrmSettings& settings)
    {
        settings.LoadSavedValues();
        ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
        settings.setTargets({main.get(), main->settingsViewer(), nullptr});
        settings.FormCreate();
    }
    // The button as it would look with nothing on it.
    QImage emptyLike(QToolButton* b)
    {
        QToolButton blank(main->PanelBottomMenu);
        blank.setFixedSize(b->size());
        blank.setToolButtonStyle(b->toolButtonStyle());
        blank.setEnabled(b->isEnabled());
        blank.show();
        QCoreApplication::processEvents();
        return blank.grab().toImage();
    }
};

TEST_F(ButtonBar, TheFirstStartShowsEveryButton)
{
    ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
    main->show();
    const QStringList f = faults();
    EXPECT_TRUE(f.isEmpty()) << main->width() << " wide: " << f.join(u'\n').toStdString();
}

TEST_F(ButtonBar, TheFirstStartWithItsOptionsShowsTheButtonsTheyTick)
{
    // As the program starts, the bar shows the buttons ticked in the options,
    // whole; ticking 新規 puts it on the bar.
    TfrmSettings settings;
    startWithOptions(settings);
    main->show();
    minimumShown = 10;
    QStringList f = faults();
    EXPECT_TRUE(f.isEmpty()) << main->width() << " wide: " << f.join(u'\n').toStdString();
    EXPECT_FALSE(settings.ckViewbtnNewElement->isChecked()); // the option's default
    EXPECT_TRUE(main->bbtnNewElement->isHidden());
    settings.ckViewbtnNewElement->setChecked(true);
    settings.ApplySettings();
    for (const int width : {1560, 1008}) {
        SCOPED_TRACE(width);
        main->resize(width, 700);
        f = faults();
        EXPECT_TRUE(main->bbtnNewElement->isVisible());
        EXPECT_TRUE(f.isEmpty()) << f.join(u'\n').toStdString();
    }
}

TEST_F(ButtonBar, EveryButtonShowsItsCaptionOrAPicture)
{
    // Also the buttons the options hide at first and the 3D view's camera button:
    // shown, none is an empty box.
    ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
    main->resize(1600, 700);
    main->show();
    const QList<QToolButton*> buttons = main->PanelBottomMenu->findChildren<QToolButton*>();
    for (QToolButton* b : buttons)
        b->show();
    QCoreApplication::processEvents();
    for (QToolButton* b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_NE(b->grab().toImage(), emptyLike(b)) << "an empty button";
    }
}

TEST_F(ButtonBar, IconsOnlyGivesEveryButtonItsOwnPicture)
{
    // The options' "アイコンのみ" style on the real window: every button of the
    // bar, the hidden ones shown, draws a picture of its own where the caption
    // was; the tooltips stay, and the other style brings the captions back.
    TfrmSettings settings;
    startWithOptions(settings);
    main->resize(1600, 700);
    main->show();
    const QList<QToolButton*> buttons = main->PanelBottomMenu->findChildren<QToolButton*>();
    QStringList tips;
    for (QToolButton* b : buttons) {
        b->show();
        tips << b->toolTip();
    }
    ASSERT_TRUE(settings.radiobtnViewbtnIconText->isChecked()); // the option's default
    settings.radiobtnViewbtnIcon->setChecked(true);
    QCoreApplication::processEvents();
    QHash<QToolButton*, QImage> seen;
    for (QToolButton* b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        ASSERT_TRUE(b->isVisible());
        if (b == main->bbtnPanelLeftSideMenu) {
            EXPECT_EQ(b->text(), QStringLiteral("<<"));
            continue;
        }
        EXPECT_TRUE(b->text().isEmpty());
        const QImage own = b->grab().toImage();
        const QImage empty = emptyLike(b).convertToFormat(own.format());
        ASSERT_EQ(own.size(), empty.size());
        int drawn = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x)
                drawn += own.pixel(x, y) != empty.pixel(x, y);
        EXPECT_GT(drawn, 40) << "no picture";
        for (auto other = seen.cbegin(); other != seen.cend(); ++other)
            EXPECT_NE(own, other.value()) << "the same picture as " << other.key()->objectName().toStdString();
        seen.insert(b, own);
    }
    settings.radiobtnViewbtnIconText->setChecked(true);
    QCoreApplication::processEvents();
    for (int i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->toolTip(), tips[i]) << buttons[i]->objectName().toStdString();
    for (const auto& [name, caption] : ToolbarCaptionTable()) {
        SCOPED_TRACE(name);
        QToolButton* b = main->findChild<QToolButton*>(name);
        QString want = caption;
        EXPECT_EQ(b->text(), want.replace(u'\r', u'\n'));
        // The picture stays, beside the caption.
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_NE(b->grab().toImage(), seen.value(b));
    }
    const QStringList f = faults();
    EXPECT_TRUE(f.isEmpty()) << f.join(u'\n').toStdString();
}

TEST_F(ButtonBar, ANarrowWindowWrapsTheBar)
{
    ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
    main->show();
    for (const int width : {1600, 1008, 800}) {
        SCOPED_TRACE(width);
        main->resize(width, 700);
        const QStringList f = faults();
        EXPECT_TRUE(f.isEmpty()) << f.join(u'\n').toStdString();
    }
    // The map keeps the room the bar does not need.
    EXPECT_GT(main->GIS->height(), 300);
}

} // namespace
