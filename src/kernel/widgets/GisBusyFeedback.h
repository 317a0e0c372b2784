#pragma once
// The viewer's busy display as the feedback of a long kernel call or tool run:
// a stage shows the display with its text (and holds user input off), each
// report moves its bar and hears the user's stop ("中止" or Esc), the end of
// the stage hides it. Reports outside a stage go to BusyShake all the same,
// which does nothing while the viewer is not busy.
//
// UI thread only; the viewer must outlive the feedback. A stage still open
// when the feedback goes is ended then.

#include "kernel/GisFeedback.h"

class TGIS_ViewerWnd;

class GisBusyFeedback : public TGIS_Feedback {
public:
    explicit GisBusyFeedback(TGIS_ViewerWnd& viewer) : m_viewer(viewer) {}
    ~GisBusyFeedback() override;
    GisBusyFeedback(const GisBusyFeedback&) = delete;
    GisBusyFeedback& operator=(const GisBusyFeedback&) = delete;

    void Progress(qint64 done, qint64 total) override;

protected:
    void OnBeginStage(const QString& text) override;
    void OnEndStage() override;

private:
    TGIS_ViewerWnd& m_viewer;
    bool m_inStage = false;
};
