/*
 * Draws a row of text panels and works out their places on demand from two arrays, the texts and
 * the set widths. The set widths alone decide the number of rows and so the bar's height, while
 * the drawn widths can grow with the text in two of the panels. Painting and partial repaints both
 * take their rectangles from panelRect, so they agree. A change of a set width or of the bar's
 * size has to go through fitRows to keep the height right.
 */
#include "app/MainStatusBar.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>

#include <algorithm>

TMainStatusBar::TMainStatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StatusBar1"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    setFixedHeight(kRowHeight);
}

QString TMainStatusBar::panelText(int panel) const
{
    return panel >= 0 && panel < kPanelCount ? m_text[size_t(panel)] : QString();
}

void TMainStatusBar::setPanelText(int panel, const QString& text)
{
    // An unchanged text ends here, so frequent calls with the same text cost no repaint.
    if (panel < 0 || panel >= kPanelCount || m_text[size_t(panel)] == text)
        return;
    m_text[size_t(panel)] = text;
    // A longer or shorter prompt moves the panels after it.
    if (panel == kPromptPanel || panel == kPointerInfoPanel)
        update();
    else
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
    // Negative widths become 0, and a panel of width 0 is not painted at all, whatever its text.
    m_width[size_t(panel)] = qMax(0, width);
    // The new sum of widths may need another number of rows, so the height is settled before the
    // repaint is requested.
    fitRows();
    update();
}

// Used for measuring in shownWidth and for drawing in paintEvent; with different fonts the
// computed room would not fit the text.
QFont TMainStatusBar::panelFont() const
{
    QFont f = font();
    f.setPointSize(9);
    return f;
}

int TMainStatusBar::shownWidth(int panel) const
{
    const int width = panelWidth(panel);
    // The prompt panel takes the room its prompt needs: a prompt cut short
    // ("… (右クリックでキャンセ") no longer says what to do; so does the pointer
    // information (the 3D camera's angles and distance). The panels after them move over.
    if ((panel != kPromptPanel && panel != kPointerInfoPanel) || width <= 0 || m_text[size_t(panel)].isEmpty())
        return width;
    // The 2 is the left indent used in paintEvent and the 6 is room at the right. A prompt 400
    // pixels wide in a panel set to 380 needs 408, so the following panels of its row move 28 to
    // the right.
    const int needed = QFontMetrics(panelFont()).horizontalAdvance(m_text[size_t(panel)]) + 2 + 6;
    return std::max(width, needed);
}

QRect TMainStatusBar::panelRect(int panel) const
{
    const bool lower = rowCount() == 2 && panel >= kSecondRowPanel;
    int left = 0;
    // Sums the panels before this one in its own row. With the default widths and two rows, panel
    // 4 starts at 250 in the lower row; in one row, with no grown prompt, it starts at 26 + 380 +
    // 240 + 250 = 896.
    for (int i = lower ? kSecondRowPanel : 0; i < panel && i < kPanelCount; ++i)
        left += shownWidth(i);
    return QRect(left, lower ? kRowHeight : 0, shownWidth(panel), kRowHeight);
}

// The default widths add up to 1186: a bar 1186 wide keeps one row, one of 1185 takes two. There
// is no third row, however narrow the bar.
int TMainStatusBar::rowsFor(int width) const
{
    int needed = 0;
    for (int v : m_width)
        needed += v;
    // Before the first layout the bar has no width yet: one row, as designed.
    return width > 0 && needed > width ? 2 : 1;
}

int TMainStatusBar::rowCount() const
{
    return rowsFor(width());
}

void TMainStatusBar::fitRows()
{
    const int h = rowCount() * kRowHeight;
    // Setting the height can cause another resizeEvent, which calls this again; the test ends that
    // cycle. The row count depends on the width only, so the new height cannot change it back.
    if (height() != h || minimumHeight() != h)
        setFixedHeight(h);
}

QSize TMainStatusBar::sizeHint() const
{
    int w = 0;
    for (int v : m_width)
        w += v;
    return {w, rowCount() * kRowHeight};
}

void TMainStatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitRows();
}

void TMainStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(panelFont());
    const QColor border = palette().color(QPalette::Mid);
    for (int i = 0; i < kPanelCount; ++i) {
        const QRect r = panelRect(i);
        if (r.width() <= 0)
            continue;
        p.fillRect(r, palette().window());
        p.setPen(border);
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(palette().color(QPalette::WindowText));
        // The clip applies to the text alone; restore() removes it so that the next panel can fill
        // its own area.
        p.save();
        p.setClipRect(r);
        p.drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text[size_t(i)]);
        p.restore();
    }
}

// Accepted without calling the base class, so the event does not travel on to the parent widget.
void TMainStatusBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    Q_EMIT doubleClicked();
}
