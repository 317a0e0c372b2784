#include "app/MainKeys.h"

QList<ShortcutAction> ShortcutActions(int key, Qt::KeyboardModifiers modifiers, bool viewerInEdit, bool autoRepeat)
{
    QList<ShortcutAction> out;
    if (autoRepeat)
        return out;
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);

    if (key == Qt::Key_F4)
        out.append({ShortcutKind::RepaintMap});
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        out.append({ShortcutKind::FunctionKeyAction, key - Qt::Key_F1 + 1, ctrl});
    if (ctrl && key == Qt::Key_I)
        out.append({ShortcutKind::ResetWindowLayout});
    if (key == Qt::Key_Escape)
        out.append({ShortcutKind::ResetSelection});
    if (ctrl && key == Qt::Key_F)
        out.append({ShortcutKind::CoordinateMarking});
    if (ctrl && key == Qt::Key_Z && viewerInEdit)
        out.append({ShortcutKind::UndoEditPoint});
    if (ctrl && key == Qt::Key_E)
        out.append({ShortcutKind::ToggleShapeEdit});
    if (ctrl && key == Qt::Key_D)
        out.append({ShortcutKind::DeleteCurrentShape});
    if (ctrl && alt && key == Qt::Key_M)
        out.append({ShortcutKind::RestoreMainMenu});
    if (key == Qt::Key_Control)
        out.append({ShortcutKind::ToggleSnapTrace});
    return out;
}

int BusyPercent(qint64 position, qint64 end)
{
    if (end <= 0)
        return 0;
    return int(double(position) / double(end) * 100.0);
}
