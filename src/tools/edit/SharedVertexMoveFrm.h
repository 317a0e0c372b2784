#pragma once
// Unit movaFrm.
//
// The window TfrmMova ("まとめて頂点移動"): "頂点を指定" starts the shared-vertex
// move on the main viewer (tools/edit/SharedVertexMove.h), "■" starts setting the pick tolerance
// on the map. ShowMovaForm(1) makes it when there is none (settings loaded) and
// shows it; 0 saves the settings and releases it; closing it does the same.
//
// UI thread only.

#include <QDialog>

class QPushButton;

class TfrmMova : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMova(QWidget* parent = nullptr);
    ~TfrmMova() override;

    void bbtnStartClick();
    void bbtnSetToleranceClick();

    QPushButton* bbtnStart = nullptr;
    QPushButton* bbtnSetTolerance = nullptr;
};

void ShowMovaForm(int flag);
TfrmMova* MovaWindow();
