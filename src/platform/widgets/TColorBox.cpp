/*
 * Fills a combo box with one custom entry followed by a fixed colour list, and reports changes of
 * the selected colour. User choices arrive through onActivated, which may ask the picker shared by
 * all boxes; choices by code go through setSelected or setItemIndex. Both paths end in
 * noteSelection, which compares the entry and its colour with the last recorded pair before it
 * signals.
 */
#include "platform/widgets/TColorBox.h"

#include <QColorDialog>
#include <QPixmap>
#include <QStringList>

namespace {

constexpr int kCustomIndex = 0;

std::optional<QColor> builtInPicker(const QColor& initial, QWidget* parent)
{
    // Scripts and tests must never wait on a dialog.
    if (qEnvironmentVariableIntValue("BREVANT_NONINTERACTIVE") == 1)
        return std::nullopt;
    const QColor chosen = QColorDialog::getColor(initial, parent);
    return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
}

TColorBox::ColorPicker& currentPicker()
{
    static TColorBox::ColorPicker picker = builtInPicker;
    return picker;
}

QIcon swatch(const QColor& color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

bool sameRgb(const QColor& a, const QColor& b)
{
    // Two invalid colours are equal, and an invalid one never equals black, although the rgb()
    // values alone could match.
    return a.isValid() == b.isValid() && (!a.isValid() || a.rgb() == b.rgb());
}

} // namespace

const QList<QColor>& TColorBox::listColors()
{
    static const QList<QColor> colors = {
        QColor(0x00, 0x00, 0x00), QColor(0x80, 0x00, 0x00), QColor(0x00, 0x80, 0x00), QColor(0x80, 0x80, 0x00),
        QColor(0x00, 0x00, 0x80), QColor(0x80, 0x00, 0x80), QColor(0x00, 0x80, 0x80), QColor(0x80, 0x80, 0x80),
        QColor(0xC0, 0xC0, 0xC0), QColor(0xFF, 0x00, 0x00), QColor(0x00, 0xFF, 0x00), QColor(0xFF, 0xFF, 0x00),
        QColor(0x00, 0x00, 0xFF), QColor(0xFF, 0x00, 0xFF), QColor(0x00, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xFF),
        QColor(0xC0, 0xDC, 0xC0), QColor(0xA6, 0xCA, 0xF0), QColor(0xFF, 0xFB, 0xF0), QColor(0xA0, 0xA0, 0xA4),
    };
    return colors;
}

TColorBox::ColorPicker TColorBox::setColorPicker(ColorPicker picker)
{
    // The shared picker is moved out, so it must be assigned again at once. An empty argument
    // brings back the built-in one, and passing the returned picker in later restores the earlier
    // state.
    ColorPicker previous = std::move(currentPicker());
    currentPicker() = picker ? std::move(picker) : ColorPicker(builtInPicker);
    return previous;
}

TColorBox::TColorBox(QWidget* parent)
    : QComboBox(parent)
{
    // The twenty standard colours by their Japanese names, in the list's order.
    static const QStringList names = {
        QStringLiteral("黒"),       QStringLiteral("栗色"),     QStringLiteral("緑"),       QStringLiteral("オリーブ"),
        QStringLiteral("濃紺"),     QStringLiteral("紫"),       QStringLiteral("青緑"),     QStringLiteral("灰色"),
        QStringLiteral("銀色"),     QStringLiteral("赤"),       QStringLiteral("ライム"),   QStringLiteral("黄"),
        QStringLiteral("青"),       QStringLiteral("赤紫"),     QStringLiteral("水色"),     QStringLiteral("白"),
        QStringLiteral("薄緑"),     QStringLiteral("空色"),     QStringLiteral("クリーム"), QStringLiteral("中間灰色"),
    };
    addItem(swatch(m_custom), QStringLiteral("カスタム..."), m_custom);
    for (int i = 0; i < listColors().size(); ++i)
        addItem(swatch(listColors()[i]), names[i], listColors()[i]);
    // Adding the first item to an empty combo box makes it current; this undoes that, matching the
    // initial m_lastIndex of -1.
    setCurrentIndex(-1);
    connect(this, &QComboBox::activated, this, &TColorBox::onActivated);
}

QColor TColorBox::selected() const
{
    const int index = currentIndex();
    if (index < 0)
        return QColor();
    // List entries sit one place after their colour: entry 10 is listColors()[9], red.
    return index == kCustomIndex ? m_custom : listColors()[index - 1];
}

void TColorBox::setSelected(const QColor& color)
{
    if (!color.isValid()) {
        setItemIndex(-1);
        return;
    }
    // The list is searched first, so black selects entry 1 even while the custom colour is also
    // black.
    for (int i = 0; i < listColors().size(); ++i) {
        if (sameRgb(listColors()[i], color)) {
            setItemIndex(i + 1);
            return;
        }
    }
    // The colour must be stored before entry 0 is selected, because noteSelection reads it through
    // selected().
    setCustomColor(color);
    setItemIndex(kCustomIndex);
}

void TColorBox::setItemIndex(int index)
{
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    noteSelection();
}

void TColorBox::onActivated(int index)
{
    if (index == kCustomIndex) {
        const std::optional<QColor> chosen = currentPicker()(m_custom, this);
        if (!chosen) {
            // The combo box has already moved to entry 0 when activated arrives, so a cancel goes
            // back to the last recorded entry, with no signal since nothing changed.
            setCurrentIndex(m_lastIndex);
            return;
        }
        setCustomColor(*chosen);
    }
    noteSelection();
}

void TColorBox::setCustomColor(const QColor& color)
{
    m_custom = color.toRgb();
    // Drops any transparency, so the swatch and the stored colour are opaque.
    m_custom.setAlpha(255);
    setItemIcon(kCustomIndex, swatch(m_custom));
    setItemData(kCustomIndex, m_custom);
}

// Emits selectedChanged when the selected entry or its colour changed.
void TColorBox::noteSelection()
{
    const int index = currentIndex();
    const QColor color = selected();
    // The colour is compared as well as the index: picking a new custom colour while entry 0 is
    // already selected leaves the index at 0 but must still be reported.
    if (index == m_lastIndex && sameRgb(color, m_lastColor))
        return;
    // Recorded before the signal, so a slot that selects another colour is compared with the
    // current state.
    m_lastIndex = index;
    m_lastColor = color;
    Q_EMIT selectedChanged(color);
}
