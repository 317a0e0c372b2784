#include "app/MainWindowStyle.h"

#include "app/MainFrm.h"
#include "platform/dialogs/MessageService.h"
#include "shared/SettingsFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

namespace {

int g_hintPause = -1;
// The desktop's own look, as the application started with it (empty: not known).
QString g_desktopStyle;

// The application's style with the hint pause of the program; drawing is the
// wrapped style's.
class THintPauseStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay && g_hintPause >= 0)
            return g_hintPause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The proxy owns its base: the base is made anew, never the style the
// application owns now (setting the proxy deletes that one).
void setStyleWithHintPause(QStyle* base)
{
    QApplication::setStyle(new THintPauseStyle(base));
}

void setItemVisible(TfrmMain& main, const char* name, bool visible)
{
    for (QAction* a : main.findChildren<QAction*>(QLatin1String(name)))
        a->setVisible(visible);
}

} // namespace

void SetMainMenuVisible(TfrmMain& main, const QString& text)
{
    const bool full = text == QLatin1String("ON");
    main.menuBar()->setVisible(true);
    const QList<QAction*> top = main.menuBar()->actions();
    for (int i = 0; i < top.size(); ++i)
        top[i]->setVisible(full || i == 2 || i == 5);
    setItemVisible(main, "menuItemHelpProjectManual", true);
    setItemVisible(main, "MenuItemHelpVersion", true);
    for (const char* name : {"menuItemHelpLine1", "menuItemHelpLine2", "menuItemHelpLine3", "MenuItemHelpManualOnline",
                             "MenuItemShortpath", "popMenuItemBar5", "popMenuItemProjectLink"})
        setItemVisible(main, name, full);
    // popMenuItemBar4 keeps its state in the reduced menu.
    if (full)
        setItemVisible(main, "popMenuItemBar4", true);
    if (frmSettings && frmSettings->ckHideMainMenu) {
        // The box's own handler asks and calls back here: set it quietly.
        const QSignalBlocker block(frmSettings->ckHideMainMenu);
        frmSettings->ckHideMainMenu->setChecked(!full);
    }
}

const std::vector<std::pair<const char*, QString>>& ToolbarCaptionTable()
{
    static const std::vector<std::pair<const char*, QString>> table = {
        {"bbtnSelect", QStringLiteral("選択")},
        {"bbtnZoomin", QStringLiteral("拡大")},
        {"bbtnZoomout", QStringLiteral("縮小")},
        {"bbtnAreazoomin", QStringLiteral("ズーム")},
        {"bbtnAreazoominEx", QStringLiteral("ズーム\rEx")},
        {"bbtnFullExtent", QStringLiteral("全体")},
        {"bbtnPan", QStringLiteral("パン")},
        {"bbtnChangeDimention", QStringLiteral("3D")},
        {"bbtnSearchElement", QStringLiteral("検索")},
        {"bbtnPrint", QStringLiteral("印刷")},
        {"bbtnDataPanel", QStringLiteral("dp")},
        {"bbtnActiveGrid", QStringLiteral("ag")},
        {"bbtnNewElement", QStringLiteral("新規")},
        {"bbtnRefreshAll", QStringLiteral("再全\r描画")},
        {"bbtnRefreshTop", QStringLiteral("再上\r描画")},
        {"bbtnRefreshBase", QStringLiteral("再下\r描画")},
    };
    return table;
}

void SetToolbarTextMode(TfrmMain& main, int iconsOnly)
{
    for (const auto& [name, caption] : ToolbarCaptionTable()) {
        auto* button = main.findChild<QToolButton*>(QLatin1String(name));
        if (!button)
            continue;
        QString text = caption;
        button->setText(iconsOnly ? QString() : text.replace(QLatin1Char('\r'), QLatin1Char('\n')));
        // The picture the button was made with stays: alone, or beside the caption.
        button->setToolButtonStyle(iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        button->setFixedWidth(iconsOnly ? 40 : 80);
    }
}

void FillStyleNames(QComboBox& combo)
{
    const QString text = combo.currentText();
    combo.clear();
    for (const QString& name : QStyleFactory::keys())
        if (!name.isEmpty())
            combo.addItem(name);
    combo.setCurrentText(text);
}

QString CurrentStyleName()
{
    QStyle* style = QApplication::style();
    // The hint-pause proxy has no name of its own: the style it wraps draws.
    if (auto* proxy = dynamic_cast<THintPauseStyle*>(style); proxy && proxy->baseStyle())
        style = proxy->baseStyle();
    return style->name();
}

void RememberDesktopStyle()
{
    g_desktopStyle = CurrentStyleName();
}

bool ApplyVclStyle(TfrmMain& main, const QString& name, bool report)
{
    if (name == QLatin1String("Windows")) {
        // The desktop's look comes back after another style was picked.
        if (!g_desktopStyle.isEmpty() && CurrentStyleName() != g_desktopStyle)
            if (QStyle* desktop = QStyleFactory::create(g_desktopStyle))
                setStyleWithHintPause(desktop);
        main.setProperty("StyleName", name);
        return true;
    }
    QStyle* style = name.isEmpty() ? nullptr : QStyleFactory::create(name);
    if (!style) {
        if (report)
            platform::showInfo(kStyleChangeFailedMessage);
        return false;
    }
    setStyleWithHintPause(style);
    main.setProperty("StyleName", name);
    // Dropped files keep arriving: Qt's drop target belongs to the widget, not its style.
    return true;
}

void SetHintPause(int pauseMs)
{
    g_hintPause = pauseMs;
    if (dynamic_cast<THintPauseStyle*>(QApplication::style()))
        return;
    setStyleWithHintPause(QStyleFactory::create(QApplication::style()->name()));
}

int HintPause()
{
    return QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
}
