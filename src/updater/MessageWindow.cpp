/*
 * Shows a small notice that the user cannot dismiss; the caller sets the text of lblMessage2
 * before showOver and takes the window away with hide().
 */
#include "updater/MessageWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* makeLabel(QWidget* parent, const QString& text, const char* colour, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

TfrmMessage::TfrmMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmMessage"));
    setWindowTitle(QStringLiteral("メッセージ"));
    setFixedSize(303, 106);
    lblMessage1 = makeLabel(this, QStringLiteral("モジュールを更新します"), "blue", Qt::AlignLeft);
    lblMessage2 = makeLabel(this, QString(), "red", Qt::AlignHCenter);
    lblMessage3 = makeLabel(this, QStringLiteral("を終了してください"), "blue", Qt::AlignLeft);
    lblMessage1->setObjectName(QStringLiteral("lblMessage1"));
    lblMessage2->setObjectName(QStringLiteral("lblMessage2"));
    lblMessage3->setObjectName(QStringLiteral("lblMessage3"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage1);
    layout->addWidget(lblMessage2);
    layout->addWidget(lblMessage3);
}

void TfrmMessage::showOver(const QWidget* over)
{
    if (over)
        move(over->geometry().center() - rect().center());
    show();
    raise();
    // Painted here because the caller may not return to the event loop for some time.
    repaint();
}

// QDialog turns Escape into a call of reject(), whose own version would hide the window.
void TfrmMessage::reject() {}

void TfrmMessage::closeEvent(QCloseEvent* event)
{
    // An ignored close event leaves the window open; hide() sends none, so the updater can still
    // remove it.
    event->ignore();
}
