#pragma once
// Scale-banded point styles, without widgets: WriteSmartStyleFile divides the
// scales from 1:1 to a chosen maximum into n equal bands and writes one style
// section per band into "<target>.ttkstyle" (the XML layout the kernel's style
// reader takes), each with its own map-unit marker size growing band by band
// and a colour of a cycle or from the layer's field Color. A refusal comes back
// as a warning of the result; nothing here shows a box.

#include "tools/ToolRun.h"

#include <QString>
#include <QStringList>



inline const QString kSmartStyleAuto = QStringLiteral("自動");
inline const QString kSmartStyleFieldColor = QStringLiteral("FIELD:Color");
inline const QString kSmartStyleChooseTarget = QStringLiteral("対象のレイヤーファイルを選択してください。");
inline const QString kSmartStyleDone = QStringLiteral("作成完了.");

// The size units of the unit boxes, in their order.
QStringList SmartStyleUnitNames();

struct TSmartStyleRequest {
    QString TargetFile;
    QString ScaleMax = QStringLiteral("10000");   // S: the largest scale denominator
    QString Count = QStringLiteral("10");         // n: bands
    QString Color = QStringLiteral("自動");        // "自動" (the cycle) or "FIELD:Color"
    QString SmartSizeMax = QStringLiteral("10");  // M: smart size of the last band
    QString Unit = QStringLiteral("m");           // unit of the smart size
    QString SizeMax = QStringLiteral("10");       // P: the marker size is P / n
    QString UnitPointSize = QStringLiteral("pt"); // unit of the marker size
};

// Appends the lines of one section.
void WriteSmartStyleSection(QStringList& lines, const QString& caption, const QString& size, const QString& maxScale,
                            const QString& minScale, const QString& color, const QString& smartSize);
// The file's lines; false with the message (the file name and numbers checked)
// when an input does not read.
bool SmartStyleLines(const TSmartStyleRequest& request, QStringList& lines, QString* error);
// Writes "<target>.ttkstyle" (UTF-8, CR LF), replacing the file in one step:
// completed with the message kSmartStyleDone; not completed with a warning, and
// no file written, when an input does not read or the file cannot be written.
// The path written through `written`.
TToolRunResult WriteSmartStyleFile(const TSmartStyleRequest& request, QString* written = nullptr);
