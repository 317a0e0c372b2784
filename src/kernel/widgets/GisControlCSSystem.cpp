/*
 * Lets the user pick a coordinate system from a list that a text filter narrows. fill() makes the
 * rows and stores each EPSG code as item data, which SelectEPSG and SelectedEPSG work on. Execute
 * drops the previous choice, preselects the current system and runs the dialog; accept() puts the
 * new choice in m_chosen and closes the dialog only if the system could be built.
 */
#include "kernel/widgets/GisControlCSSystem.h"

#include "kernel/GisCSCatalogue.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TGIS_ControlCSSystem::TGIS_ControlCSSystem(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GIS_ControlCSSystem"));
    setWindowTitle(QStringLiteral("座標系の設定"));
    resize(520, 560);
    auto* layout = new QVBoxLayout(this);
    lblCurrent = new QLabel(this);
    lblCurrent->setObjectName(QStringLiteral("lblCurrent"));
    lblCurrent->setWordWrap(true);
    editFilter = new QLineEdit(this);
    editFilter->setObjectName(QStringLiteral("editFilter"));
    editFilter->setPlaceholderText(QStringLiteral("EPSGコードまたは名称で絞り込み"));
    editFilter->setClearButtonEnabled(true);
    lstSystems = new QListWidget(this);
    lstSystems->setObjectName(QStringLiteral("lstSystems"));
    lstSystems->setUniformItemSizes(true);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    layout->addWidget(lblCurrent);
    layout->addWidget(editFilter);
    layout->addWidget(lstSystems, 1);
    layout->addWidget(buttons);
    connect(editFilter, &QLineEdit::textChanged, this, [this](const QString& t) {
        // fill() clears the list and the selection with it, so the code is noted first and its row
        // looked up afterwards. If the new filter leaves that row out, nothing is selected again.
        const int keep = SelectedEPSG();
        fill(t);
        if (keep > 0)
            for (int i = 0; i < lstSystems->count(); ++i)
                if (lstSystems->item(i)->data(Qt::UserRole).toInt() == keep)
                    lstSystems->setCurrentRow(i);
    });
    // A double click takes the same path as OK, including the check in accept().
    connect(lstSystems, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &TGIS_ControlCSSystem::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TGIS_ControlCSSystem::~TGIS_ControlCSSystem() = default;

void TGIS_ControlCSSystem::fill(const QString& filter)
{
    lstSystems->clear();
    for (const TGIS_CSCatalogueEntry& e : GisFilterCSCatalogue(GisCSCatalogue(), filter)) {
        auto* item = new QListWidgetItem(QStringLiteral("EPSG:%1  %2").arg(e.epsg).arg(e.name), lstSystems);
        item->setData(Qt::UserRole, e.epsg);
    }
}

bool TGIS_ControlCSSystem::SelectEPSG(int code)
{
    // The first pass searches the rows as filtered. If the code is not there, the filter is
    // removed and the second pass searches the whole catalogue. With no filter and a filled list a
    // second pass could find nothing more, so the search ends early.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < lstSystems->count(); ++i) {
            if (lstSystems->item(i)->data(Qt::UserRole).toInt() == code) {
                lstSystems->setCurrentRow(i);
                lstSystems->scrollToItem(lstSystems->item(i));
                return true;
            }
        }
        if (editFilter->text().isEmpty() && lstSystems->count() > 0)
            return false;
        // Clearing a text emits textChanged, whose handler refills the list. An empty filter emits
        // nothing, so a list not filled yet is filled by hand.
        editFilter->clear();
        if (lstSystems->count() == 0)
            fill(QString());
    }
    return false;
}

int TGIS_ControlCSSystem::SelectedEPSG() const
{
    const QListWidgetItem* item = lstSystems->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

bool TGIS_ControlCSSystem::Execute(const TGIS_CSCoordinateSystemPtr& current)
{
    m_chosen.reset();
    // Removes a filter left from the last run. On the first run there is no text to clear, and the
    // list is filled here rather than in the constructor.
    editFilter->clear();
    if (lstSystems->count() == 0)
        fill(QString());
    lblCurrent->setText(current ? QStringLiteral("現在の座標系: EPSG:%1  %2").arg(current->EPSG()).arg(current->Name())
                                : QStringLiteral("現在の座標系: 未設定"));
    // A system without a positive code cannot be looked up in the list; 0 also means no selection
    // in SelectedEPSG.
    if (current && current->EPSG() > 0)
        SelectEPSG(current->EPSG());
    return exec() == QDialog::Accepted && m_chosen;
}

void TGIS_ControlCSSystem::accept()
{
    const int code = SelectedEPSG();
    TGIS_CSCoordinateSystemPtr cs = code > 0 ? TGIS_CSFactory::ByEPSG(code) : nullptr;
    if (!cs)
        return; // nothing chosen (or a code PROJ cannot build): the dialog stays open
    // Stored before the base accept() ends exec(), because Execute tests m_chosen as soon as
    // exec() returns.
    m_chosen = std::move(cs);
    QDialog::accept();
}
