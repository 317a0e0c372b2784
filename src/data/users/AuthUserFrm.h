#pragma once
// The login dialog TfrmAuthUser ("ユーザー認証をしてください") and the login step
// of the program's start.
//
// The dialog is shown without blocking while the main window stays hidden. A
// successful login closes it, sets AUTH_USERNAME and AUTH_USERDB, and shows the
// project catalogue (when the database has T_project) or the main window. A
// failed try shows one warning and keeps the OK button disabled for a short
// while. Closing the dialog by any other way than a login ends the program, as
// "終了する" does: a hidden program must not be left running. The typed password
// is cleared after every successful try and never leaves the check.
//
// The dialog releases itself when it closes; frmAuthUser() is then null. UI
// thread only.

#include "data/users/UserAuth.h"

#include <QDialog>

class AuthMainWindow;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

class TfrmAuthUser : public QDialog {
    Q_OBJECT
public:
    // How long OK stays disabled after a failed try.
    static constexpr int kRetryDelayMs = 1000;

    TfrmAuthUser(const QString& userDatabase, AuthMainWindow& host, QWidget* parent = nullptr);
    ~TfrmAuthUser() override;

    void setRetryDelayMs(int ms) { m_retryDelayMs = ms; }
    const TAuthUserLogin& login() const { return m_login; }

    void bbtnOKClick();
    void bbtnCloseMainClick();

    QLineEdit* editUsername = nullptr;
    QLineEdit* maskeditPassword = nullptr;
    QPushButton* bbtnOK = nullptr;
    QPushButton* bbtnCloseMain = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Image1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape does not dismiss the login.
    void reject() override {}

private:
    TAuthUserLogin m_login;
    AuthMainWindow& m_host;
    int m_retryDelayMs = kRetryDelayMs;
    bool m_closeAllowed = false;
};

// The form variable: the login dialog while it is open, else null.
TfrmAuthUser* frmAuthUser();

// The login step of the main window's creation. When the user database lies in
// programFolder: the login becomes pending (rights are checked from now on) and
// the login dialog is created, owned by host.ownerWindow(), and shown without
// blocking. Otherwise the session has no user database and AUTH_USERNAME is
// emptied; null is returned.
TfrmAuthUser* StartUserLogin(const QString& programFolder, AuthMainWindow& host);
