#pragma once
// TfrmViewRotation ("GISビューウィンドウを回転"): rotates the main viewer ("GIS")
// or the extra view's viewer (any other `callfrom`) about the centre of the whole
// view or of the visible extent. One dialog at a time (`frmViewRotation`), made on
// first use, stays on top, released on close; the viewer keeps its rotation.
// UI thread only.

#include "kernel/GisTypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class TGIS_ViewerWnd;

// The angle the viewer gets for a track-bar position: degrees to radians, held in
// single precision as the dialog always did.
double RotationRadians(int degrees);
// "実行": the edit's text as a decimal number without its fraction (45.9 -> 45);
// nullopt for a text that is not a number.
std::optional<int> ParseRotationEdit(const QString& text);
// The rotation point: 0 "全体の中心" the viewer's centre, 1 "現在表示の中心" the
// midpoint of the visible extent.
TGIS_Point RotationPoint(const TGIS_ViewerWnd& viewer, int basedOn);
// Sets the angle so that the rotation point stays where it is on the screen.
void RotateViewerAbout(TGIS_ViewerWnd& viewer, const TGIS_Point& point, double radians);

class TfrmViewRotation : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString callfrom READ callfrom WRITE setCallfrom)
public:
    explicit TfrmViewRotation(QWidget* owner = nullptr);
    ~TfrmViewRotation() override;

    QString callfrom() const { return m_callfrom; }
    void setCallfrom(const QString& value) { m_callfrom = value; }
    // The viewer `callfrom` names; null when that window is not there.
    TGIS_ViewerWnd* TargetViewer() const;

    QSlider* rotationTB = nullptr;
    QPushButton* bbtnMinus = nullptr;
    QPushButton* bbtnPlus = nullptr;
    QComboBox* cmbBasedOnRotate = nullptr;
    QLineEdit* editRotate = nullptr;
    QPushButton* BitBtn2 = nullptr; // 実行
    QPushButton* BitBtn1 = nullptr; // リセット

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rotationTBChange(int position);

    QString m_callfrom = QStringLiteral("GIS");
};

extern QPointer<TfrmViewRotation> frmViewRotation;

// The one dialog: made with the owner when there is none (not shown).
TfrmViewRotation& EnsureViewRotationWindow(QWidget* owner);
// Opens the dialog for a window ("GIS" or "GISExtra"), placed at the upper right of it.
void ShowViewRotation(const QString& callfrom, QWidget* placeBeside);
