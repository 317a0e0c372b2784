/*
 * Turns a slider position into a rotation of a map viewer about a chosen point. The step buttons,
 * the typed angle and the reset only move the slider, and its valueChanged signal is what leads to
 * the viewer. The handler rewrites the edit, looks up the target viewer, picks the rotation point
 * and applies the angle. The global pointer tracks the live dialog: EnsureViewRotationWindow fills
 * it, and closing or destroying the dialog clears it.
 */
#include "views/ViewRotation.h"

#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/WindowPlacement.h"
#include "shared/core/vrlib.h"
#include "views/ExtraView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <numbers>

QPointer<TfrmViewRotation> frmViewRotation;

// The float step changes the last digits: 90 gives about 1.57079637 where a double would hold
// 1.57079633, so exact comparisons must go through this function.
double RotationRadians(int degrees)
{
    return double(float(degrees * std::numbers::pi / 180.0));
}

std::optional<int> ParseRotationEdit(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // The default locale is tried before the C locale, so "45,9" is read where the comma is the
    // decimal sign.
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    // NaN and infinity can parse as numbers, and the 1e9 bound keeps the cast to int within range.
    // Truncation goes toward zero, so -45.9 gives -45.
    if (!ok || !std::isfinite(v) || std::fabs(v) > 1e9)
        return std::nullopt;
    return int(std::trunc(v));
}

TGIS_Point RotationPoint(const TGIS_ViewerWnd& viewer, int basedOn)
{
    if (basedOn == 1) {
        const TGIS_Extent e = viewer.VisibleExtent();
        return {e.XMin + (e.XMax - e.XMin) / 2.0, e.YMin + (e.YMax - e.YMin) / 2.0};
    }
    // Any index other than 1, including -1 for no selection, falls back to the viewer's centre.
    return viewer.Center();
}

void RotateViewerAbout(TGIS_ViewerWnd& viewer, const TGIS_Point& point, double radians)
{
    // The pixel must be taken before the angle changes, because it records where the point was on
    // screen. If the point is at X 100 and that pixel shows X 90 after turning, dx is 10 and the
    // centre moves by +10, which brings the point back under the pixel.
    const QPointF pixel = viewer.MapToScreenF(point);
    viewer.SetRotationAngle(radians);
    const TGIS_Point moved = viewer.ScreenToMapF(pixel);
    const TGIS_Point c = viewer.Center();
    const double dx = point.X - moved.X, dy = point.Y - moved.Y;
    if (std::fabs(dx) > 1e-12 || std::fabs(dy) > 1e-12)
        viewer.SetCenter({c.X + dx, c.Y + dy});
}

TfrmViewRotation::TfrmViewRotation(QWidget* owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmViewRotation"));
    setWindowTitle(QStringLiteral("GISビューウィンドウを回転"));
    auto* grid = new QGridLayout(this);
    rotationTB = new QSlider(Qt::Horizontal, this);
    rotationTB->setObjectName(QStringLiteral("rotationTB"));
    rotationTB->setRange(0, 360);
    rotationTB->setPageStep(15);
    rotationTB->setMinimumWidth(240);
    bbtnMinus = new QPushButton(QStringLiteral("―"), this);
    bbtnMinus->setObjectName(QStringLiteral("bbtnMinus"));
    bbtnPlus = new QPushButton(QStringLiteral("＋"), this);
    bbtnPlus->setObjectName(QStringLiteral("bbtnPlus"));
    for (QPushButton* b : {bbtnMinus, bbtnPlus})
        b->setFixedWidth(32);
    cmbBasedOnRotate = new QComboBox(this);
    cmbBasedOnRotate->setObjectName(QStringLiteral("cmbBasedOnRotate"));
    cmbBasedOnRotate->addItems({QStringLiteral("全体の中心"), QStringLiteral("現在表示の中心")});
    cmbBasedOnRotate->setCurrentIndex(0);
    editRotate = new QLineEdit(QStringLiteral("0"), this);
    editRotate->setObjectName(QStringLiteral("editRotate"));
    BitBtn2 = new QPushButton(QStringLiteral("実行"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn1 = new QPushButton(QStringLiteral("リセット"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));

    grid->addWidget(bbtnMinus, 0, 0);
    grid->addWidget(rotationTB, 0, 1, 1, 3);
    grid->addWidget(bbtnPlus, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("回転の基準位置"), this), 1, 0, 1, 2);
    grid->addWidget(cmbBasedOnRotate, 1, 2, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("角度"), this), 2, 0, 1, 2);
    grid->addWidget(editRotate, 2, 2);
    grid->addWidget(BitBtn2, 2, 3);
    grid->addWidget(BitBtn1, 2, 4);

    connect(rotationTB, &QSlider::valueChanged, this, &TfrmViewRotation::rotationTBChange);
    // The track bar clamps to its range, so "―" at 0 and "＋" at 360 change nothing.
    connect(bbtnMinus, &QPushButton::clicked, this, [this] { rotationTB->setValue(rotationTB->value() - 1); });
    connect(bbtnPlus, &QPushButton::clicked, this, [this] { rotationTB->setValue(rotationTB->value() + 1); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { rotationTB->setValue(0); });
    // Text that does not parse is ignored. The slider clamps the rest, so 400 becomes 360 and -10
    // becomes 0, and it signals only when its value really changes.
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        if (const auto degrees = ParseRotationEdit(editRotate->text()))
            rotationTB->setValue(*degrees);
    });
}

TfrmViewRotation::~TfrmViewRotation()
{
    // The check keeps an older dialog, destroyed late, from clearing the pointer to a newer one.
    if (frmViewRotation == this)
        frmViewRotation = nullptr;
}

void TfrmViewRotation::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Released on close: the next opening makes a new dialog.
    if (event->isAccepted() && frmViewRotation == this) {
        // Cleared at once because deleteLater runs only when control returns to the event loop; an
        // opening in between must not get the dying dialog.
        frmViewRotation = nullptr;
        deleteLater();
    }
}

TGIS_ViewerWnd* TfrmViewRotation::TargetViewer() const
{
    if (m_callfrom == QLatin1String("GIS"))
        return MainViewer();
    return frmExtraView ? frmExtraView->GISExtra : nullptr;
}

// The position is the whole angle, not a step added to the current rotation. The edit follows the
// slider even when there is no viewer to turn.
void TfrmViewRotation::rotationTBChange(int position)
{
    editRotate->setText(QString::number(position));
    TGIS_ViewerWnd* viewer = TargetViewer();
    if (!viewer)
        return;
    try {
        RotateViewerAbout(*viewer, RotationPoint(*viewer, cmbBasedOnRotate->currentIndex()), RotationRadians(position));
        viewer->InvalidateWholeMap();
    } catch (...) {
        // A failed rotation step leaves the viewer as it was; the next step tries again.
    }
}

TfrmViewRotation& EnsureViewRotationWindow(QWidget* owner)
{
    // The owner matters only when a dialog is created; an existing one keeps its parent.
    if (!frmViewRotation) {
        frmViewRotation = new TfrmViewRotation(owner);
        frmViewRotation->setAttribute(Qt::WA_DeleteOnClose);
    }
    return *frmViewRotation;
}

void ShowViewRotation(const QString& callfrom, QWidget* placeBeside)
{
    TfrmViewRotation& w = EnsureViewRotationWindow(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    // Set before showing, so a reused dialog also switches to the new target. The switch alone
    // rotates nothing; the next slider change does.
    w.setCallfrom(callfrom);
    w.show();
    if (placeBeside)
        PlaceWindowBeside(w, *placeBeside, QStringLiteral("右上"));
    w.raise();
}
