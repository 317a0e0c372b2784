/*
 * Shows one template page as a picture and prints it on request. Preview() borrows the print
 * manager, has it render the page into a label inside a scroll area, and blocks until the window
 * closes. The print button reaches printNow(), which has the manager lay the page out again on a
 * printer instead of sending the picture. The viewer is read at both moments, so it is set before
 * Preview().
 */
#include "kernel/widgets/GisPrintPreview.h"

#include "kernel/widgets/GisPrintManager.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TGIS_ControlPrintPreviewSimple::TGIS_ControlPrintPreviewSimple(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("GIS_ControlPrintPreviewSimple"));
    setWindowTitle(QStringLiteral("印刷プレビュー"));
    setModal(true);
    auto* root = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    m_print = new QPushButton(QStringLiteral("印刷"));
    m_print->setObjectName(QStringLiteral("btnPrint"));
    m_close = new QPushButton(QStringLiteral("閉じる"));
    m_close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(m_print);
    buttons->addStretch();
    buttons->addWidget(m_close);
    root->addLayout(buttons);
    m_scroll = new QScrollArea;
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_label = new QLabel;
    m_scroll->setWidget(m_label);
    root->addWidget(m_scroll, 1);
    resize(900, 1000);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_print, &QPushButton::clicked, this, [this] { printNow(); });
}

TGIS_ControlPrintPreviewSimple::~TGIS_ControlPrintPreviewSimple() = default;

TGIS_ViewerWnd* TGIS_ControlPrintPreviewSimple::GIS_Viewer() const
{
    return m_viewer;
}

void TGIS_ControlPrintPreviewSimple::SetGIS_Viewer(TGIS_ViewerWnd* viewer)
{
    m_viewer = viewer;
}

void TGIS_ControlPrintPreviewSimple::Preview(TGIS_PrintManager& manager)
{
    m_manager = &manager;
    try {
        m_page = manager.RenderPage(m_viewer, kPreviewDpi);
    } catch (const std::exception& e) {
        platform::showWarning(QString::fromStdString(e.what()));
        m_manager = nullptr;
        return;
    }
    m_label->setPixmap(QPixmap::fromImage(m_page));
    // The scroll area does not size its widget, so the label takes the image's pixel size here;
    // upright A4 at 96 dpi is about 794 x 1123 pixels and scrolls.
    m_label->resize(m_page.size());
    exec();
    // The manager is only borrowed for the modal loop; printNow() does nothing once this is null.
    m_manager = nullptr;
}

void TGIS_ControlPrintPreviewSimple::printNow()
{
    if (!m_manager)
        return;
    TGIS_Printer printer(this);
    // For the PDF target the constructor has already asked for the file, so a cancelled choice
    // ends here without a message.
    if (!printer.IsReady())
        return;
    try {
        m_manager->Print(m_viewer, printer);
    } catch (const std::exception&) {
        platform::showWarning(QStringLiteral("処理を中断しました."));
    }
}
