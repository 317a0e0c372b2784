#pragma once
// StatusBar1 of the main window: six panels of fixed widths, each painted with a
// font of size 9 and its text clipped to the panel, 2 pixels right of its left edge
// and 2 below its top. A double click anywhere on the bar is reported.
//
// Panels: 0 update notice "[新]", 1 prompts and progress texts, 2 record count and
// greeting, 3 pointer coordinates, 4 further pointer information, 5 the options'
// bottom-right title. UI thread only.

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

    QSize sizeHint() const override;

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QFont panelFont() const;
    int shownWidth(int panel) const;

    std::array<QString, kPanelCount> m_text;
    std::array<int, kPanelCount> m_width{26, 380, 240, 250, 260, 30};
};
