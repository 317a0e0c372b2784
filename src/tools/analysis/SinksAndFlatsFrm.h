#pragma once
// Terrain analysis of a DEM: TfrmSinksAndFlats ("氾濫と分析") is the window of
// the step chain (SinksAndFlatsLogic.h) on the main viewer, one button per step
// and "リセット"; it shows a step's failure.
//
// UI thread only.

#include "tools/analysis/SinksAndFlatsLogic.h"

#include <QDialog>

class QComboBox;
class QPushButton;

class TfrmSinksAndFlats : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSinksAndFlats(QWidget* parent = nullptr);
    ~TfrmSinksAndFlats() override;

    void bbtnCreatePointClick() { runStep(TSinksAndFlatsChain::Sinks); }
    void bbtnCreateFillClick() { runStep(TSinksAndFlatsChain::Fill); }
    void bbtnFlowDirectionClick() { runStep(TSinksAndFlatsChain::FlowDirection); }
    void bbtnFlowAccumulationClick() { runStep(TSinksAndFlatsChain::FlowAccumulation); }
    void bbtnRyuikiDeguchiClick() { runStep(TSinksAndFlatsChain::Outlets); }
    void bbtnWatershedClick() { runStep(TSinksAndFlatsChain::Watershed); }
    void bbtnBasinClick() { runStep(TSinksAndFlatsChain::Basin); }
    void bbtnStreamOrderStrahlerClick() { runStep(TSinksAndFlatsChain::StreamOrder); }
    void bbtnVectrizeClick() { runStep(TSinksAndFlatsChain::Vectorise); }
    void bbtnResetClick();

    const TSinksAndFlatsChain& Chain() const { return m_chain; }

    QComboBox* cmbTargetLayer = nullptr;
    std::array<QPushButton*, TSinksAndFlatsChain::StepCount> stepButtons{};
    QPushButton* bbtnReset = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void runStep(TSinksAndFlatsChain::Step step);
    void syncButtons();

    TSinksAndFlatsChain m_chain;
};
