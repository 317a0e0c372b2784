/*
 * Gives window tests a main-window link that lasts as long as the stub object and answers with a
 * given viewer or empty values.
 */
#pragma once
// A main-window link for window tests: it names a viewer and ignores the rest.
#include "shared/MainWindowLink.h"

class MainLinkStub : public IMainWindowLink {
public:
    explicit MainLinkStub(TGIS_ViewerWnd* viewer) : m_viewer(viewer) { SetMainWindowLink(this); }
    // Clears the global link, so only one stub should exist at a time.
    ~MainLinkStub() override { SetMainWindowLink(nullptr); }
    MainLinkStub(const MainLinkStub&) = delete;
    MainLinkStub& operator=(const MainLinkStub&) = delete;

    QWidget* mainWidget() override { return nullptr; }
    TGIS_ViewerWnd* viewer() override { return m_viewer; }
    void setStatusMessage(const QString&) override {}
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return {}; }
    QString currentLegendGroupName() const override { return {}; }

private:
    // Borrowed, not owned; it must outlive the stub's use.
    TGIS_ViewerWnd* m_viewer;
};
