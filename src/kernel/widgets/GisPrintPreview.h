#pragma once
// TGIS_ControlPrintPreviewSimple: the modal print preview of a template print.
// Preview() shows the page laid out by the print manager and returns only when
// the window has been closed; its "印刷" button prints on the current printer
// (GisPrinters()), a failure saying "処理を中断しました.". UI thread only.

#include <QDialog>
#include <QImage>
#include <QPointer>

#include "kernel/widgets/GisViewerWnd.h"

class QLabel;
class QPushButton;
class QScrollArea;
class TGIS_PrintManager;
class TGIS_ViewerWnd;

class TGIS_ControlPrintPreviewSimple : public QDialog {
    Q_OBJECT

public:
    explicit TGIS_ControlPrintPreviewSimple(QWidget* owner = nullptr);
    ~TGIS_ControlPrintPreviewSimple() override;

    TGIS_ViewerWnd* GIS_Viewer() const;
    void SetGIS_Viewer(TGIS_ViewerWnd* viewer);

    // Modal. A template that does not read shows why and returns at once.
    void Preview(TGIS_PrintManager& manager);

    // The page as shown (tests).
    QImage PageImage() const { return m_page; }
    QPushButton* PrintButton() const { return m_print; }
    QPushButton* CloseButton() const { return m_close; }

    // Resolution of the shown page.
    static constexpr double kPreviewDpi = 96.0;

private:
    void printNow();

    QPointer<TGIS_ViewerWnd> m_viewer;
    TGIS_PrintManager* m_manager = nullptr;
    QImage m_page;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_close = nullptr;
};
