/*
 * Drives the window that places layout points by an X/Y offset or by angle and distance, built
 * from the legend's current vector layer. The constructor lays out the inputs and wires them to
 * showGroups(), fillFields() and run(). run() checks the input, asks for consent, builds the
 * points in a local layer, exports that to a file and has the exported file added to the map. A
 * stop at any of these steps returns false and leaves the window open.
 */
#include "data/stores/CreateLayoutPointFrm.h"

#include "data/stores/CreateLayoutPoint.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>

TfrmCreateLayoutPoint::TfrmCreateLayoutPoint(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("モバイルコード用レイアウト点を発生"));
    viewer = [] { return MainViewer(); };
    currentLayerName = [] { return GetCurrentLegendLayerName(); };

    auto* layout = new QVBoxLayout(this);
    auto* kind = new QGroupBox(QStringLiteral("発生タイプ"), this);
    auto* kindLayout = new QHBoxLayout(kind);
    // Radio buttons with the same parent exclude each other. This pair belongs to kind and the
    // field-value pair below to groupSmart, so a choice in one pair leaves the other alone.
    radioOffset = new QRadioButton(QStringLiteral("オフセット"), kind);
    radioAngle = new QRadioButton(QStringLiteral("角度指定"), kind);
    radioOffset->setChecked(true);
    kindLayout->addWidget(radioOffset);
    kindLayout->addWidget(radioAngle);
    layout->addWidget(kind);

    groupOffset = new QGroupBox(QStringLiteral("オフセット値の設定"), this);
    auto* go = new QGridLayout(groupOffset);
    editX = new QLineEdit(QStringLiteral("1.0"), groupOffset);
    editY = new QLineEdit(QStringLiteral("1.0"), groupOffset);
    go->addWidget(new QLabel(QStringLiteral("X"), groupOffset), 0, 0);
    go->addWidget(editX, 0, 1);
    go->addWidget(new QLabel(QStringLiteral("Y"), groupOffset), 1, 0);
    go->addWidget(editY, 1, 1);
    layout->addWidget(groupOffset);

    groupAngle = new QGroupBox(QStringLiteral("角度の設定"), this);
    auto* ga = new QGridLayout(groupAngle);
    editAngle = new QLineEdit(QStringLiteral("45.0"), groupAngle);
    editDistance = new QLineEdit(QStringLiteral("1.0"), groupAngle);
    checkSmart = new QCheckBox(QStringLiteral("スマート角度を使う"), groupAngle);
    ga->addWidget(new QLabel(QStringLiteral("発生角度"), groupAngle), 0, 0);
    ga->addWidget(editAngle, 0, 1);
    ga->addWidget(new QLabel(QStringLiteral("距離"), groupAngle), 1, 0);
    ga->addWidget(editDistance, 1, 1);
    ga->addWidget(checkSmart, 2, 0, 1, 2);
    groupSmart = new QGroupBox(QStringLiteral("スマート角度"), groupAngle);
    auto* gs = new QGridLayout(groupSmart);
    comboField = new QComboBox(groupSmart);
    buttonFields = new QPushButton(QStringLiteral("取得"), groupSmart);
    radioFieldValue = new QRadioButton(QStringLiteral("フィールド値を使う"), groupSmart);
    radioFieldPlusAngle = new QRadioButton(QStringLiteral("フィールド値に発生角度を加算する"), groupSmart);
    radioFieldValue->setChecked(true);
    gs->addWidget(new QLabel(QStringLiteral("フィールド"), groupSmart), 0, 0);
    gs->addWidget(comboField, 0, 1);
    gs->addWidget(buttonFields, 0, 2);
    gs->addWidget(radioFieldValue, 1, 0, 1, 3);
    gs->addWidget(radioFieldPlusAngle, 2, 0, 1, 3);
    ga->addWidget(groupSmart, 3, 0, 1, 2);
    layout->addWidget(groupAngle);

    buttonRun = new QPushButton(QStringLiteral("実行"), this);
    layout->addWidget(buttonRun);

    // Connecting radioOffset alone is enough: choosing radioAngle unchecks it, which fires toggled
    // as well.
    connect(radioOffset, &QRadioButton::toggled, this, [this] { showGroups(); });
    connect(checkSmart, &QCheckBox::toggled, this, [this] { showGroups(); });
    connect(buttonFields, &QPushButton::clicked, this, [this] { fillFields(); });
    connect(buttonRun, &QPushButton::clicked, this, [this] { run(); });
    // radioOffset was checked before its signal was connected, so the first visibility has to be
    // set by hand.
    showGroups();
}

// groupSmart lies inside groupAngle, so a ticked checkSmart shows it just while the angle mode is
// on; the tick survives a switch to offset and back.
void TfrmCreateLayoutPoint::showGroups()
{
    groupOffset->setVisible(radioOffset->isChecked());
    groupAngle->setVisible(radioAngle->isChecked());
    groupSmart->setVisible(checkSmart->isChecked());
}

void TfrmCreateLayoutPoint::fillFields()
{
    if (TGIS_ViewerWnd* v = viewer())
        FillComboWithFields(*comboField, *v, currentLayerName());
}

bool TfrmCreateLayoutPoint::run()
{
    const QString name = currentLayerName();
    if (name.isEmpty()) {
        platform::showWarning(QStringLiteral("対象レイヤーを選択してから実行してください"));
        return false;
    }
    // Typed numbers are read as the user's locale writes them ("." as well).
    const auto typed = [](const QLineEdit* edit, bool* ok) {
        const QString t = edit->text().trimmed();
        // With a French locale "1,5" gives 1.5 at once, while "1.5" fails there and is read by the
        // C locale; ok then holds the outcome of the last try.
        const double v = QLocale().toDouble(t, ok);
        return *ok ? v : QLocale::c().toDouble(t, ok);
    };
    bool okX = false, okY = false;
    const double dx = typed(editX, &okX);
    const double dy = typed(editY, &okY);
    if (!okX || !okY) {
        platform::showWarning(QStringLiteral("適切なオフセット値を入力してください"));
        return false;
    }
    TGIS_ViewerWnd* v = viewer();
    TGIS_LayerVector* source = nullptr;
    if (!v || FindVectorLayer(source, *v, name) < 0 || !source)
        return false;
    if (!platform::askYesNo(QStringLiteral("レイアウト用シンボルを発生しますか？")))
        return false;
    // Without a data file there is no known output folder. The suffix is lowered first, so
    // CITY.MDB gets the Access message too.
    if (GetLayerDataFile(source->Path()).isEmpty()) {
        const QString ext = QFileInfo(source->Path()).suffix().toLower();
        platform::showWarning(ext == QLatin1String("mdb") ? QStringLiteral("Access MDBは対応していません")
                                                          : QStringLiteral("出力先のフォルダがわかりません"));
        return false;
    }
    const QString output = LayoutOutputPath(source->Path(), source->Name());
    // For an output of roads_layout.shp the base is roads_layout; cutting the seven characters of
    // _layout and adding the Japanese suffix gives roads_レイアウト. chopped() needs a base at least
    // seven characters long.
    const QString caption = QFileInfo(output).completeBaseName().chopped(QStringLiteral("_layout").size()) +
                            QStringLiteral("_レイアウト");
    // points lives until run() returns and is not given to the viewer: AddLayoutLayerToMap()
    // receives the path and caption instead, which is why the export must come first.
    TGIS_LayerVector points;
    points.SetPath(output);
    points.SetName(QFileInfo(output).completeBaseName());
    points.SetCaption(caption);
    QString error;
    bool built = false;
    if (radioOffset->isChecked()) {
        built = CreateLayoutPointsByOffset(points, *source, dx, dy, &error);
    } else {
        const double angle = StrToFloatDefZero(editAngle->text());
        const double distance = StrToFloatDefZero(editDistance->text());
        // An empty field name stands for no smart angle; the typed angle and distance are passed
        // in both cases.
        const QString field = checkSmart->isChecked() ? comboField->currentText() : QString();
        built = CreateLayoutPointsByAngle(points, *source, field, angle, distance, radioFieldValue->isChecked(), &error);
    }
    // Short-circuit order matters: nothing is exported unless the points were built, and nothing
    // reaches the map unless the export worked. The three steps share error, which is shown below.
    if (!built || !ExportLayoutLayerToShape(output, points, &error) || !AddLayoutLayerToMap(*v, output, caption, &error)) {
        platform::showError(error);
        return false;
    }
    v->InvalidateWholeMap();
    platform::showInfo(QStringLiteral("処理完了"));
    close();
    return true;
}
