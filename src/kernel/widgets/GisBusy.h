#pragma once
// Pumping events during a long operation on the UI thread, and the viewer's
// busy display.
//
// GisEventPump: while one exists, user input (mouse, keys, wheel, touch,
// drag and drop, context menus) to every widget is dropped, and the user's
// requests to close a window are refused, so the user cannot start a second
// operation or close the window mid-way; paint, timer and posted events still
// run. Two
// things get through: input to the widgets given to Allow() (the busy
// display's cancel button) and Esc, which sets the pump's cancel flag. Pumps
// nest; the innermost one decides (its widgets pass, its flag hears Esc).
//
// GisBusyDisplay: a small frame over the viewer with the operation's text, a
// progress bar and the cancel button "中止".
//
// UI thread only.

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

class GisEventPump : public QObject {
    Q_OBJECT
public:
    explicit GisEventPump(QObject* parent = nullptr);
    ~GisEventPump() override;

    // Input to the widget and its children passes.
    void Allow(QWidget* widget);
    // Processes the pending events once (the filter above applies).
    void Pump();
    bool Cancelled() const { return m_cancelled; }
    void Cancel() { m_cancelled = true; }

    // Processes pending events for code that has no pump of its own: through
    // the running pumps' filter while one exists, else without user input.
    static void ProcessEvents();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool allowed(QObject* target) const;
    QList<QPointer<QWidget>> m_allowed;
    bool m_cancelled = false;
};

class GisBusyDisplay : public QFrame {
    Q_OBJECT
public:
    explicit GisBusyDisplay(QWidget* parent);
    void SetText(const QString& text);
    // end <= 0: an operation of unknown length (the bar runs without a position).
    void SetProgress(qint64 position, qint64 end);
    QPushButton* CancelButton() const { return m_cancel; }
    // Centred in the parent.
    void Place();

Q_SIGNALS:
    void CancelRequested();

private:
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};
