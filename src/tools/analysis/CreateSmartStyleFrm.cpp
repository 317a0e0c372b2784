
/*
 * Collects the inputs for a smart style file in a fixed-size window and leaves their checking and
 * the writing to WriteSmartStyleFile. The constructor builds the widgets with their defaults,
 * fixes the size and then lets the saved settings replace those defaults; the destructor saves
 * them again. On start, Request takes a snapshot of the fields as plain text, and whatever issues
 * the run returns are shown to the user.
 */
#include "tools/analysis/CreateSmartStyleFrm.h"

#include "platform/dialogs/MessageService.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "tools/ToolWindow.h"
#include "platform/SaveFile.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <optional>

// ---------------------------------------------------------------- the window

TfrmCreateSmartStyle::TfrmCreateSmartStyle(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmCreateSmartStyle"));
    setWindowTitle(QStringLiteral("スマートスタイルファイル作成"));
    auto* target = new QGroupBox(QStringLiteral("対象ファイル"), this);
    auto* tl = new QHBoxLayout(target);
    editTargetFname = new QLineEdit(target);
    editTargetFname->setObjectName(QStringLiteral("editTargetFname"));
    bbtnSelectTargetFile = new QPushButton(QStringLiteral("選択"), target);
    bbtnSelectTargetFile->setObjectName(QStringLiteral("bbtnSelectTargetFile"));
    tl->addWidget(editTargetFname);
    tl->addWidget(bbtnSelectTargetFile);

    // Editable is set before the current text on purpose: an editable box takes any text, while a
    // fixed one can only move to an item that matches and otherwise stays where it is. A default
    // for a fixed list must therefore be one of its items.
    auto combo = [this](const char* name, const QStringList& items, const QString& current, bool editable) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
        c->setEditable(editable);
        c->setCurrentText(current);
        return c;
    };
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // The list only offers common values; being editable, the box also accepts a scale such as
    // 2500, which reaches the request as typed. The "1/" stands in a label beside it, so the text
    // holds the denominator alone.
    cmbScaleMax = combo("cmbScaleMax",
                        {"100", "250", "500", "1000", "2000", "3000", "4000", "5000", "10000", "20000", "30000",
                         "40000", "50000", "100000", "200000", "300000", "400000", "500000", "1000000", "2000000",
                         "3000000", "4000000", "5000000"},
                        QStringLiteral("10000"), true);
    editCount = edit("editCount", QStringLiteral("10"));
    // Editable as well, so the request can carry a text other than the two listed choices.
    cmbColor = combo("cmbColor", {kSmartStyleAuto, kSmartStyleFieldColor}, kSmartStyleAuto, true);
    editSmartSizeMax = edit("editSmartSizeMax", QStringLiteral("10"));
    // Both unit boxes draw on the same names but are not editable, so a unit in the request comes
    // from SmartStyleUnitNames.
    cmbUnit = combo("cmbUnit", SmartStyleUnitNames(), QStringLiteral("m"), false);
    editSizeMax = edit("editSizeMax", QStringLiteral("10"));
    cmbUnitPointSize = combo("cmbUnitPointSize", SmartStyleUnitNames(), QStringLiteral("pt"), false);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("最大縮尺"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("1/"), this), 0, 1);
    grid->addWidget(cmbScaleMax, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("分割セクション数"), this), 0, 3);
    grid->addWidget(editCount, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("色"), this), 1, 0);
    grid->addWidget(cmbColor, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("最大スマートサイズ"), this), 2, 0);
    grid->addWidget(editSmartSizeMax, 2, 2);
    grid->addWidget(cmbUnit, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("ポイントサイズ"), this), 3, 0);
    grid->addWidget(editSizeMax, 3, 2);
    grid->addWidget(cmbUnitPointSize, 3, 3);
    grid->addWidget(bbtnStart, 3, 4);
    auto* top = new QVBoxLayout(this);
    top->addWidget(target);
    top->addLayout(grid);
    // Has to follow the filling of the layouts: the size is the larger of 468 x 202 and the
    // layout's minimum, and rows added later would not be counted. If the fonts need 500 x 190,
    // the window becomes 500 x 202.
    FixToolWindowSize(*this, 468, 202);

    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateSmartStyle::bbtnStartClick);
    connect(bbtnSelectTargetFile, &QPushButton::clicked, this, &TfrmCreateSmartStyle::bbtnSelectTargetFileClick);
    // Comes last because it works on the finished widgets; loaded earlier, the values would be
    // overwritten by the defaults set above.
    LoadCreateSmartStyleSettings(GetIniFileName(), *this);
}

// The fields can still be read here, since the child widgets are deleted only after this body has
// run.
TfrmCreateSmartStyle::~TfrmCreateSmartStyle()
{
    SaveCreateSmartStyleSettings(GetIniFileName(), *this);
}

// Numbers stay text and nothing is checked or converted, so an empty or malformed entry goes on
// unchanged to WriteSmartStyleFile.
TSmartStyleRequest TfrmCreateSmartStyle::Request() const
{
    TSmartStyleRequest r;
    r.TargetFile = editTargetFname->text();
    r.ScaleMax = cmbScaleMax->currentText();
    r.Count = editCount->text();
    r.Color = cmbColor->currentText();
    r.SmartSizeMax = editSmartSizeMax->text();
    r.Unit = cmbUnit->currentText();
    r.SizeMax = editSizeMax->text();
    r.UnitPointSize = cmbUnitPointSize->currentText();
    return r;
}

void TfrmCreateSmartStyle::bbtnStartClick()
{
    // The issues are shown whether or not the run completed, so information about a finished run
    // and errors take the same way to the user.
    ShowRunIssues(WriteSmartStyleFile(Request()).Issues);
}

void TfrmCreateSmartStyle::bbtnSelectTargetFileClick()
{
    // A modal file dialog would wait for an answer that nobody can give in a non-interactive run,
    // so the target stays as it is.
    if (platform::isNonInteractive())
        return;
    // The dialog opens at the path now in the field, so choosing again starts from the last
    // target.
    const QString file = QFileDialog::getOpenFileName(this, kSmartStyleChooseTarget, editTargetFname->text(),
                                                      QStringLiteral("全てのファイル(*.*) (*.*)"));
    // Cancelling returns an empty name, and the field then keeps its text. A chosen path comes
    // with forward slashes and is shown with the separators of the platform.
    if (!file.isEmpty())
        editTargetFname->setText(QDir::toNativeSeparators(file));
}
