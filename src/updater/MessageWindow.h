#pragma once
// The window that asks the user to close the map application while the updater
// ends it. It has no button and cannot be closed by the user; the update
// sequence shows and hides it.

#include <QDialog>

class QLabel;

class TfrmMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessage(QWidget* parent = nullptr);

    // Shows the window centred over the given one and paints it at once.
    void showOver(const QWidget* over);

    QLabel* lblMessage1 = nullptr;
    QLabel* lblMessage2 = nullptr; // the application's file description
    QLabel* lblMessage3 = nullptr;

public Q_SLOTS:
    void reject() override; // Escape does not close it

protected:
    void closeEvent(QCloseEvent* event) override;
};
