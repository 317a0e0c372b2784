#pragma once
// The window that writes the files kept in a mobile-edition database out to a
// folder, one table or all of them, with an optional condition.

#include "platform/sqlite/Sqlite.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class TfrmTakeoutDataFromMobile : public QMainWindow {
    Q_OBJECT
public:
    // settingsFile: the ini file of the window's settings (empty: none kept).
    explicit TfrmTakeoutDataFromMobile(QWidget* parent = nullptr, const QString& settingsFile = QString());
    ~TfrmTakeoutDataFromMobile() override;

    std::function<QString(const QString& title)> chooseDatabase;
    std::function<QString(const QString& prompt, const QString& start)> chooseFolder;

    void loadSettings();
    void saveSettings();
    void refreshTables();
    // True when every chosen table was processed.
    bool run();
    // The https address of the online manual from the settings; empty when none.
    QString manualAddress() const { return m_manual; }

    QLineEdit* editDatabase = nullptr;
    QLineEdit* editFolder = nullptr;
    QLineEdit* editCondition = nullptr;
    QRadioButton* radioChosen = nullptr;
    QRadioButton* radioAll = nullptr;
    QComboBox* comboTables = nullptr;
    QPushButton* buttonRun = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    QAction* actionManual = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool connectDatabase();

    QString m_settingsFile;
    QString m_manual;
    bool m_loaded = false;
    platform::SqliteDatabase m_db;
};
