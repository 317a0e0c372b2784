/*
 * Keeps a list of captions, a radio button for each and the selected index in step. m_index leads:
 * the setters change it first and then push it to the buttons, while a click comes in through the
 * button group and is taken over by onToggled. Since onToggled ignores an id equal to m_index, a
 * change made in code signals once, not twice.
 */
#include "platform/widgets/TRadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include <algorithm>

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), m_group(new QButtonGroup(this)), m_layout(new QGridLayout(this))
{
    connect(m_group, &QButtonGroup::idToggled, this, &TRadioGroup::onToggled);
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : TRadioGroup(parent)
{
    setTitle(caption);
    setItems(items);
}

void TRadioGroup::setItems(const QStringList& items)
{
    m_items = items;
    rebuild();
    // Index 4 with three new items becomes 2; -1 stays -1, and an empty list gives -1.
    const int kept = std::min(m_index, count() - 1);
    if (kept != m_index) {
        m_index = kept;
        applyIndex();
        Q_EMIT itemIndexChanged(m_index);
    } else {
        // The rebuilt buttons start unchecked, so the kept index has to be shown again, without a
        // signal.
        applyIndex();
    }
}

void TRadioGroup::setItemIndex(int index)
{
    index = std::clamp(index, -1, count() - 1);
    if (index == m_index)
        return;
    m_index = index;
    applyIndex();
    Q_EMIT itemIndexChanged(m_index);
}

void TRadioGroup::setColumns(int columns)
{
    columns = std::clamp(columns, 1, 16);
    if (columns == m_columns)
        return;
    m_columns = columns;
    layOut();
}

QRadioButton* TRadioGroup::button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void TRadioGroup::rebuild()
{
    for (QRadioButton* b : std::as_const(m_buttons)) {
        m_group->removeButton(b);
        delete b;
    }
    m_buttons.clear();
    for (int i = 0; i < count(); ++i) {
        auto* b = new QRadioButton(m_items[i], this);
        // The id is the item index, which onToggled relies on.
        m_group->addButton(b, i);
        m_buttons.append(b);
    }
    layOut();
}

void TRadioGroup::layOut()
{
    for (QRadioButton* b : std::as_const(m_buttons))
        m_layout->removeWidget(b);
    // Rounded up, so that 7 items in 3 columns give 3 per column (3, 3 and 1).
    const int perColumn = std::max(1, (count() + m_columns - 1) / m_columns);
    for (int i = 0; i < count(); ++i)
        m_layout->addWidget(m_buttons[i], i % perColumn, i / perColumn);
}

void TRadioGroup::applyIndex()
{
    if (m_index >= 0) {
        m_buttons[m_index]->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last checked button.
    m_group->setExclusive(false);
    for (QRadioButton* b : std::as_const(m_buttons))
        b->setChecked(false);
    m_group->setExclusive(true);
}

void TRadioGroup::onToggled(int id, bool checked)
{
    // A new choice toggles two buttons, the old one off and the new one on; only the second
    // counts.
    if (!checked || id == m_index)
        return;
    m_index = id;
    Q_EMIT itemIndexChanged(m_index);
}
