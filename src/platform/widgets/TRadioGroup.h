#pragma once
// A titled group of radio buttons addressed by item index, as the forms keep
// them (settings store the index). The title is the group box's title().
//
// ItemIndex: -1 is "none"; setting an index below -1 selects nothing and one
// past the last item selects the last item. Changing Items keeps the index
// when it still exists, else moves it to the last item. Columns (1..16) lay the
// buttons out top to bottom, then left to right.

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    QStringList items() const { return m_items; }
    void setItems(const QStringList& items);
    int count() const { return int(m_items.size()); }

    int itemIndex() const { return m_index; }
    void setItemIndex(int index);

    int columns() const { return m_columns; }
    void setColumns(int columns);

    // The button of one item (to enable or hide it); nullptr out of range.
    QRadioButton* button(int index) const;

Q_SIGNALS:
    // The index changed, by a click, the keyboard or setItemIndex (also to -1).
    void itemIndexChanged(int index);

private:
    void rebuild();
    void layOut();
    void onToggled(int id, bool checked);
    void applyIndex();

    QButtonGroup* m_group = nullptr;
    QGridLayout* m_layout = nullptr;
    QList<QRadioButton*> m_buttons;
    QStringList m_items;
    int m_index = -1;
    int m_columns = 1;
};
