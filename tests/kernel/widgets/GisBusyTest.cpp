// Long operations pump events through the viewer's busy display: user input is
// held off, repaints and timers go on, the cancel button and Esc get through.
#include "kernel/widgets/GisBusy.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

namespace {

void postClick(QWidget& w)
{
    const QPointF at(w.width() / 2.0, w.height() / 2.0);
    const QPointF global(w.mapToGlobal(at.toPoint()));
    QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                    Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                    Qt::NoButton, Qt::NoModifier));
}

} // namespace

TEST(GisBusy, UserInputIsHeldOffWhileTheOperationPumpsEvents)
{
    TGIS_ViewerWnd viewer;
    viewer.resize(300, 200);
    viewer.show();
    QPushButton other(QStringLiteral("other"));
    other.resize(80, 30);
    other.show();
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });
    QList<QPair<qint64, qint64>> busy;
    QObject::connect(&viewer, &TGIS_ViewerWnd::Busy, [&](qint64 p, qint64 e) { busy << qMakePair(p, e); });

    viewer.BusyPrepare(QStringLiteral("切出中..."));
    EXPECT_TRUE(viewer.IsBusy());
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    postClick(other);
    EXPECT_FALSE(viewer.BusyShake(1, 10));
    GisEventPump::ProcessEvents();
    EXPECT_TRUE(timerRan) << "timers and posted work still run";
    EXPECT_EQ(clicks, 0) << "a click elsewhere does not start a second operation";

    // The user's close request (from the window system) is refused while busy.
    QCloseEvent userClose;
    QSpontaneKeyEvent::setSpontaneous(&userClose);
    // notify() keeps the event spontaneous (sendEvent would clear the mark).
    qApp->notify(&other, &userClose);
    EXPECT_FALSE(userClose.isAccepted());
    EXPECT_TRUE(other.isVisible());
    // The program itself may still close a window of its own.
    QPushButton mine;
    mine.show();
    mine.close();
    EXPECT_FALSE(mine.isVisible());

    auto* display = viewer.findChild<GisBusyDisplay*>();
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->isVisible());
    postClick(*display->CancelButton());
    GisEventPump::ProcessEvents();
    EXPECT_TRUE(viewer.BusyShake(2, 10)) << "the cancel button reaches the operation";

    viewer.BusyRelease();
    EXPECT_FALSE(viewer.IsBusy());
    EXPECT_FALSE(display->isVisible());
    EXPECT_EQ(busy, (QList<QPair<qint64, qint64>>{{1, 10}, {2, 10}, {-1, -1}}));

    // Input flows again once the display is gone.
    postClick(other);
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

TEST(GisBusy, EscAbortsAndNestingEndsWithTheOutermostRelease)
{
    TGIS_ViewerWnd viewer;
    viewer.resize(300, 200);
    viewer.show();
    int keys = 0;
    QObject::connect(&viewer, &TGIS_ViewerWnd::KeyDown, [&](int, Qt::KeyboardModifiers) { ++keys; });
    viewer.BusyPrepare(QStringLiteral("外側"));
    viewer.BusyPrepare(QStringLiteral("内側"));
    QCoreApplication::postEvent(&viewer, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    GisEventPump::ProcessEvents();
    EXPECT_FALSE(viewer.BusyShake(0, 0));
    EXPECT_EQ(keys, 0);
    QCoreApplication::postEvent(&viewer, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    GisEventPump::ProcessEvents();
    EXPECT_TRUE(viewer.BusyShake(0, 0));
    viewer.BusyRelease();
    EXPECT_TRUE(viewer.IsBusy());
    viewer.BusyRelease();
    EXPECT_FALSE(viewer.IsBusy());
    EXPECT_FALSE(viewer.BusyShake(0, 0)) << "not busy: nothing to abort";

    // A fresh operation starts without the old abort.
    viewer.BusyPrepare(QStringLiteral("次"));
    EXPECT_FALSE(viewer.BusyShake(0, 5));
    viewer.BusyRelease();
}
