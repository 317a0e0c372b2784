#pragma once
// StatusBar1 of the main window: six panels of fixed widths, each painted with a
// font of size 9 and its text clipped to the panel, 2 pixels right of its left edge
// and 2 below its top. A double click anywhere on the bar is reported.
//
// Panels: 0 update notice "[新]", 1 prompts and progress texts, 2 record count and
// greeting, 3 pointer coordinates, 4 further pointer information, 5 the options'
// bottom-right title. UI thread only.
//
// The widths add up to more than the bar has beside the side panel of a window
// narrower than about 1400 pixels. Rather than cut the pointer coordinates and
// the scale off at the right, such a bar lays its panels in two rows: the update
// notice, the prompt and the record count above, the pointer panels and the
// title below. The rows follow the panels' set widths, not their texts, so the
// map above does not change its height with every prompt.

#include <QFont>
#include <QString>
#include <QWidget>

#include <array>

class TMainStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 6;
    static constexpr int kPromptPanel = 1;
    static constexpr int kPointerInfoPanel = 4;
    // The first panel of the second row when the bar takes two.
    static constexpr int kSecondRowPanel = 3;
    static constexpr int kRowHeight = 19;

    explicit TMainStatusBar(QWidget* parent = nullptr);

    QString panelText(int panel) const;
    // Schedules a repaint of the panel; nothing is painted before the event loop runs.
    void setPanelText(int panel, const QString& text);
    int panelWidth(int panel) const;
    void setPanelWidth(int panel, int width);
    // The panel's rectangle in the bar's coordinates: the prompt panel (1) and
    // the pointer information (4) at least as wide as their texts need, the
    // panels after them moved over.
    QRect panelRect(int panel) const;
    // 1, or 2 when the set widths do not fit in the bar's width.
    int rowCount() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont panelFont() const;
    int shownWidth(int panel) const;
    int rowsFor(int width) const;
    void fitRows();

    std::array<QString, kPanelCount> m_text;
    std::array<int, kPanelCount> m_width{26, 380, 240, 250, 260, 30};
};
