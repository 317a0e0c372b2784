#pragma once
// A list of items with a check box each, addressed by index. Every item added
// (setItems or any QListWidget way) gets a box, unticked. The user ticks with a
// click on the box or the space bar; clickCheck reports only those changes.
// Out-of-range indices read as unticked and are ignored when set.

#include <QListWidget>
#include <QStringList>

class TCheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TCheckListBox(QWidget* parent = nullptr);

    QStringList items() const;
    void setItems(const QStringList& items);

    bool checked(int index) const;
    void setChecked(int index, bool checked);

    // The highlighted item; -1 for none. Out of range selects none.
    int itemIndex() const { return currentRow(); }
    void setItemIndex(int index);

Q_SIGNALS:
    // The user ticked or unticked this item.
    void clickCheck(int index);

private:
    void prepareRows(int first, int last);
    void onItemChanged(QListWidgetItem* item);

    bool m_quiet = false; // changes made by code, not by the user
};
