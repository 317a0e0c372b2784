#pragma once
// The WMTS server browser TfrmWMTS ("WMTS（ウェブマップタイルサービス）"): lists
// the layers a web map tile service offers, adds one to the main map as a
// TGIS_LayerWMTS, or saves one as a ".ttkwp" layer file.
//
// The grid keeps the layout of the window it replaces: row 0 of that grid was
// its fixed header (here the table's header), so GridRowCount() is the table's
// rows plus one, and one empty row always follows the last layer.
//
// Connecting blocks the window until the service answers (at most 30 s).
// UI thread only.

#include "kernel/widgets/GisViewerWnd.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;
struct TGIS_WmtsDefinition;

// The text of a ".ttkwp" (and ".wmts") file: the eight definition lines, each
// ending CR LF.
QString WmtsLayerFileText(const TGIS_WmtsDefinition& d);
// Writes the text in CP932 through a temporary file renamed into place. False
// with *error (the platform's file error) when it cannot be written.
bool WriteWmtsLayerFile(const QString& path, const TGIS_WmtsDefinition& d, QString* error);

class TfrmWMTS : public QDialog {
public:
    explicit TfrmWMTS(QWidget* owner = nullptr);
    ~TfrmWMTS() override;

    // The map the layers go to; the main viewer when none was set.
    void SetViewer(TGIS_ViewerWnd* viewer) { m_viewer = viewer; }

    // Fills the grid from the service in cmbServerURL; the number of layers listed.
    int ConnectWmtsServer();
    // Adds the selected row's layer to the map; false (and a message) when it could not be.
    bool AddWmtsLayer();
    // Writes the selected row as a layer file; false after the file error was shown.
    bool SaveWmtsLayerFile(const QString& path);
    void ClearWmtsGrid();
    int GridRowCount() const;
    // The definition of the selected row (empty values for the empty row).
    TGIS_WmtsDefinition SelectedDefinition(QString* caption = nullptr) const;

    void bbtnConnectClick();
    void bbtnAddLayerClick();
    void bbtnSetSaveProjectFileNameClick();
    void bbtnSaveToLayerFileClick();

    QComboBox* cmbServerURL = nullptr;
    QPushButton* bbtnConnect = nullptr;
    QTableWidget* StringGrid1 = nullptr;
    QPushButton* bbtnAddLayer = nullptr;
    QCheckBox* ckInvertAxis = nullptr;
    QLineEdit* editOutFname = nullptr;
    QPushButton* bbtnSetSaveProjectFileName = nullptr;
    QPushButton* bbtnSaveToLayerFile = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setStatus(const QString& text);
    TGIS_ViewerWnd* viewer() const;

    QPointer<TGIS_ViewerWnd> m_viewer;
    bool m_placed = false;
};

// The form variable: the open window, null when none.
extern QPointer<TfrmWMTS> frmWMTS;
