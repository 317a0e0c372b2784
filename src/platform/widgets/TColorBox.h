#pragma once
// A colour combo box with a fixed list, so that stored item indices keep their
// meaning: 0 the custom colour, 1-16 the sixteen standard colours (black,
// maroon, green, olive, navy, purple, teal, gray, silver, red, lime, yellow,
// blue, fuchsia, aqua, white), 17-20 money green, sky blue, cream, medium gray.
//
// Choosing the custom entry asks for a colour (the colour picker below); the
// entry then shows and holds that colour. Cancelling returns to the previous
// entry. Setting Selected to a colour outside the list makes it the custom
// colour and selects entry 0, without asking. Colours compare by RGB; alpha is
// ignored.

#include <QColor>
#include <QComboBox>
#include <QList>

#include <functional>
#include <optional>

class TColorBox : public QComboBox {
    Q_OBJECT
public:
    // nullopt: cancelled.
    using ColorPicker = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;

    explicit TColorBox(QWidget* parent = nullptr);

    // The colour of the selected entry; invalid when nothing is selected.
    QColor selected() const;
    // An invalid colour selects nothing.
    void setSelected(const QColor& color);

    int itemIndex() const { return currentIndex(); }
    // An index outside the list selects nothing.
    void setItemIndex(int index);

    QColor customColor() const { return m_custom; }

    // The colours of entries 1-20.
    static const QList<QColor>& listColors();

    // Replaces the picker of every colour box (tests install one that answers);
    // returns the previous one. The built-in picker is QColorDialog, and it
    // cancels without showing anything when BREVANT_NONINTERACTIVE=1.
    static ColorPicker setColorPicker(ColorPicker picker);

Q_SIGNALS:
    // Selected changed, by the user or by code (invalid: nothing selected).
    void selectedChanged(const QColor& color);

private:
    void onActivated(int index);
    void setCustomColor(const QColor& color);
    void noteSelection();

    QColor m_custom = Qt::black;
    int m_lastIndex = -1;
    QColor m_lastColor;
};
