#include "app/MainStatusBar.h"

#include <QMouseEvent>
#include <QPainter>

TMainStatusBar::TMainStatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StatusBar1"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(true);
}

QString TMainStatusBar::panelText(int panel) const
{
    return panel >= 0 && panel < kPanelCount ? m_text[size_t(panel)] : QString();
}

void TMainStatusBar::setPanelText(int panel, const QString& text)
{
    if (panel < 0 || panel >= kPanelCount || m_text[size_t(panel)] == text)
        return;
    m_text[size_t(panel)] = text;
    update(panelRect(panel));
}

int TMainStatusBar::panelWidth(int panel) const
{
    return panel >= 0 && panel < kPanelCount ? m_width[size_t(panel)] : 0;
}

void TMainStatusBar::setPanelWidth(int panel, int width)
{
    if (panel < 0 || panel >= kPanelCount)
        return;
    m_width[size_t(panel)] = qMax(0, width);
    update();
}

QRect TMainStatusBar::panelRect(int panel) const
{
    int left = 0;
    for (int i = 0; i < panel && i < kPanelCount; ++i)
        left += m_width[size_t(i)];
    return QRect(left, 0, panelWidth(panel), height());
}

QSize TMainStatusBar::sizeHint() const
{
    int w = 0;
    for (int v : m_width)
        w += v;
    return {w, 19};
}

void TMainStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont f = font();
    f.setPointSize(9);
    p.setFont(f);
    const QColor border = palette().color(QPalette::Mid);
    for (int i = 0; i < kPanelCount; ++i) {
        const QRect r = panelRect(i);
        if (r.width() <= 0)
            continue;
        p.fillRect(r, palette().window());
        p.setPen(border);
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(palette().color(QPalette::WindowText));
        p.save();
        p.setClipRect(r);
        p.drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text[size_t(i)]);
        p.restore();
    }
}

void TMainStatusBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    Q_EMIT doubleClicked();
}
