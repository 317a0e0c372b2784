/*
 * Runs the login step at program start: StartUserLogin either finds no user database and leaves
 * the session without one, or marks the login pending and shows the dialog without blocking. A
 * click on OK hands the typed texts to TAuthUserLogin, which sets the session, and the dialog then
 * passes control to the project catalogue or the main window through AuthMainWindow. The ways out
 * meet in closeEvent, where m_closeAllowed tells an intended close from one that must end the
 * program. That flag therefore has to be set before close() is called.
 */
#include "data/users/AuthUserFrm.h"

#include "data/users/AuthMainWindow.h"
#include "data/users/ProjectFrm.h"
#include "platform/dialogs/MessageService.h"
#include "shared/brevant_header.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A QPointer, so it also turns null if the dialog is destroyed with its parent and closeEvent
// never runs.
QPointer<TfrmAuthUser> g_frmAuthUser;

// The status panel of the main window that carries the login line.
constexpr int kLoginStatusPanel = 2;

// Every typed character shows as "*", whatever the style's own mask character.
class PasswordMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The window hints leave out a close button; with reject() emptied as well, the two buttons are
// the ways out the dialog itself offers.
TfrmAuthUser::TfrmAuthUser(const QString& userDatabase, AuthMainWindow& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_login(userDatabase), m_host(host)
{
    setObjectName(QStringLiteral("frmAuthUser"));
    setWindowTitle(QStringLiteral("ユーザー認証をしてください"));
    setAttribute(Qt::WA_DeleteOnClose);

    Image1 = new QLabel(this);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    editUsername = new QLineEdit(this);
    editUsername->setObjectName(QStringLiteral("editUsername"));
    maskeditPassword = new QLineEdit(this);
    maskeditPassword->setObjectName(QStringLiteral("maskeditPassword"));
    maskeditPassword->setEchoMode(QLineEdit::Password);
    auto* mask = new PasswordMaskStyle;
    mask->setParent(this);  // a widget does not own the style it is given
    maskeditPassword->setStyle(mask);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("ユーザー名"), editUsername);
    fields->addRow(QStringLiteral("パスワード"), maskeditPassword);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(fields, 1);

    bbtnOK = new QPushButton(QStringLiteral("OK"), this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    // Enter in either input field presses OK.
    bbtnOK->setDefault(true);
    bbtnCloseMain = new QPushButton(QStringLiteral("終了する"), this);
    bbtnCloseMain->setObjectName(QStringLiteral("bbtnCloseMain"));
    // Push buttons in a QDialog are auto-default, so with the focus here Enter would otherwise end
    // the program.
    bbtnCloseMain->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bbtnOK);
    buttons->addWidget(bbtnCloseMain);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 0);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);
    setFixedSize(360, sizeHint().height());

    connect(bbtnOK, &QPushButton::clicked, this, &TfrmAuthUser::bbtnOKClick);
    connect(bbtnCloseMain, &QPushButton::clicked, this, &TfrmAuthUser::bbtnCloseMainClick);
}

TfrmAuthUser::~TfrmAuthUser() = default;

void TfrmAuthUser::bbtnOKClick()
{
    // The slot is public and can be called directly, so the pause after a failed try is checked
    // here as well as by the disabled button.
    if (!bbtnOK->isEnabled())
        return;
    const TAuthUserLogin::Result result = m_login.login(editUsername->text(), maskeditPassword->text());
    if (!result.ok) {
        platform::showWarning(kLoginFailedMessage);
        // A pause between tries makes guessing slow without locking anyone out.
        bbtnOK->setEnabled(false);
        // With this as context object the timer is dropped when the dialog is destroyed first, so
        // the lambda cannot touch a deleted button.
        QTimer::singleShot(m_retryDelayMs, this, [this] {
            bbtnOK->setEnabled(true);
            maskeditPassword->setFocus();
        });
        return;
    }
    maskeditPassword->clear();
    AuthMainWindow& host = m_host;
    host.setStatusPanelText(kLoginStatusPanel,
                            TAuthUserLogin::statusText(result.displayName, QDateTime::currentDateTime()));
    // close() runs closeEvent before it returns; without the flag a successful login would end the
    // program there.
    m_closeAllowed = true;
    close();  // released later by the event loop; no member is used below
    // ShowProjectForm in mode 0 brings up the main window itself when the catalogue cannot be
    // shown, so both branches end with a visible window.
    if (result.hasProjectTable) {
        host.setProjectTabVisible(true);
        ShowProjectForm(0, host);
    } else {
        host.setProjectTabVisible(false);
        host.showMainWindow();
    }
    host.loginSucceeded();
}

void TfrmAuthUser::bbtnCloseMainClick()
{
    // Keeps closeEvent from asking the host to close too; the request is made once, below.
    m_closeAllowed = true;
    close();
    m_host.closeMainWindow();
}

// Centres the dialog on its owner, or on the screen while the main window is still hidden. With
// the reference centre at (500, 400), a 360 by 160 dialog has its own centre at (179, 79) and
// moves to (321, 321).
void TfrmAuthUser::showEvent(QShowEvent* event)
{
    const QWidget* owner = parentWidget();
    QRect reference;
    if (owner && owner->isVisible())
        reference = owner->frameGeometry();
    else if (screen())
        reference = screen()->availableGeometry();
    if (reference.isValid())
        move(reference.center() - rect().center());
    QDialog::showEvent(event);
}

void TfrmAuthUser::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Deletion is deferred, so the variable is emptied now; the comparison leaves a newer dialog's
    // entry alone.
    if (g_frmAuthUser == this)
        g_frmAuthUser = nullptr;
    if (!m_closeAllowed) {
        // Set before the call, so that a second close event raised by it does not ask again.
        m_closeAllowed = true;
        m_host.closeMainWindow();
    }
}

TfrmAuthUser* frmAuthUser()
{
    return g_frmAuthUser.data();
}

TfrmAuthUser* StartUserLogin(const QString& programFolder, AuthMainWindow& host)
{
    if (!UserDatabaseExists(programFolder)) {
        ResetLoginSession();
        brevant_setting.AUTH_USERNAME.clear();
        return nullptr;
    }
    const QString database = UserDatabasePath(programFolder);
    // Must come before the dialog is shown: the event loop keeps running behind it, and layer
    // rights have to be refused until someone logs in.
    BeginLoginSession(database);
    auto* form = new TfrmAuthUser(database, host, host.ownerWindow());
    g_frmAuthUser = form;
    form->show();
    return form;
}
