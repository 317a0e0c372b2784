#pragma once
// SIGTERM and SIGINT as a normal close of the main window: the signal handler only
// writes a byte to a socket pair; the UI thread reads it from the event loop and
// runs the close there, so modified layers and settings are saved as on any close
// (the updater ends the program this way before it replaces its files).

#include <QObject>

#include <functional>

class QSocketNotifier;

class TSignalClose : public QObject {
    Q_OBJECT
public:
    // One per process; `onSignal` runs on the UI thread, once per signal received.
    explicit TSignalClose(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TSignalClose() override;

private:
    void readSignal();

    std::function<void()> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};
