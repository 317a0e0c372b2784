/*
 * Puts a check box on rows as the model reports them inserted, and separates user ticks from other
 * item changes. Each item stores its last seen check state, which onItemChanged compares with the
 * current one, while m_quiet marks changes made by code.
 */
#include "platform/widgets/TCheckListBox.h"

#include <QAbstractItemModel>

namespace {

// The state last seen, so that a text change is not taken for a tick.
constexpr int kSeenStateRole = Qt::UserRole + 0x4C42;

} // namespace

TCheckListBox::TCheckListBox(QWidget* parent)
    : QListWidget(parent)
{
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { prepareRows(first, last); });
    connect(this, &QListWidget::itemChanged, this, &TCheckListBox::onItemChanged);
}

QStringList TCheckListBox::items() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << item(i)->text();
    return texts;
}

void TCheckListBox::setItems(const QStringList& texts)
{
    clear();
    addItems(texts);
}

bool TCheckListBox::checked(int index) const
{
    const QListWidgetItem* it = item(index);
    return it && it->checkState() == Qt::Checked;
}

void TCheckListBox::setChecked(int index, bool on)
{
    QListWidgetItem* it = item(index);
    if (!it)
        return;
    // Silences only the signal: onItemChanged still runs inside setCheckState and stores the new
    // state, so a later text edit is not reported as a tick.
    m_quiet = true;
    it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    m_quiet = false;
}

void TCheckListBox::setItemIndex(int index)
{
    setCurrentRow(index >= 0 && index < count() ? index : -1);
}

void TCheckListBox::prepareRows(int first, int last)
{
    m_quiet = true;
    for (int row = first; row <= last; ++row) {
        QListWidgetItem* it = item(row);
        if (!it)
            continue;
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // An item that arrives with its own check state keeps it.
        if (it->data(Qt::CheckStateRole).isNull())
            it->setCheckState(Qt::Unchecked);
        it->setData(kSeenStateRole, int(it->checkState()));
    }
    m_quiet = false;
}

void TCheckListBox::onItemChanged(QListWidgetItem* it)
{
    const int state = int(it->checkState());
    // Renaming a ticked item finds 2 (Qt::Checked) on both sides and stops here; unticking it
    // gives 2 against 0 and goes on.
    if (it->data(kSeenStateRole).toInt() == state)
        return;
    it->setData(kSeenStateRole, state); // re-enters with equal states: returns above
    if (!m_quiet)
        Q_EMIT clickCheck(row(it));
}
