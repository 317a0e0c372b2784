#pragma once
// TGIS_ControlCSSystem: the modal dialog over a coordinate system. It lists the
// systems of PROJ's EPSG database (kernel/GisCSCatalogue.h) with a filter on code
// and name, opens on the given system and hands back the one the user confirmed.
// UI thread only.

#include "kernel/GisCoordinateSystem.h"

#include <QDialog>
#include <QList>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
struct TGIS_CSCatalogueEntry;

class TGIS_ControlCSSystem : public QDialog {
    Q_OBJECT
public:
    explicit TGIS_ControlCSSystem(QWidget* parent = nullptr);
    ~TGIS_ControlCSSystem() override;

    // Runs the dialog on the system (null: none chosen yet); true when the user
    // confirmed a system, which CS() then returns.
    bool Execute(const TGIS_CSCoordinateSystemPtr& current);
    TGIS_CSCoordinateSystemPtr CS() const { return m_chosen; }

    // The row of the code becomes current (the filter is cleared when it hides it);
    // false when the list has no such code.
    bool SelectEPSG(int code);
    int SelectedEPSG() const;

    QLineEdit* editFilter = nullptr;
    QListWidget* lstSystems = nullptr;
    QLabel* lblCurrent = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // OK: the selected system is built; without one (or one PROJ cannot build)
    // the dialog stays open.
    void accept() override;

private:
    void fill(const QString& filter);

    TGIS_CSCoordinateSystemPtr m_chosen;
};
