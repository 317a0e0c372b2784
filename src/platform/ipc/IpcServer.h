#pragma once
// The serving end of the local command socket (protocol: README.md here).
//
// One server per program, created and used on the UI thread. Requests are
// delivered from the event loop one at a time, in the order they became
// complete, and never inside one another: a request that arrives while a
// handler runs (also when that handler spins an event loop) waits until the
// handler has returned. The answer ACK goes out after every slot connected to
// executeRequested / activateRequested has returned, whatever the slot did, so
// connect them directly (the default on the same thread), not queued.
//
// Only peers of this user are served; others are closed unanswered before any
// byte of theirs is read.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform::ipc {

class IpcServer : public QObject {
    Q_OBJECT
public:
    enum class ListenResult {
        Listening,
        AnotherInstance, // a live server of this service answers on the socket
        Failed,          // errorString() says why
    };

    // topics: the topics CONNECT accepts, compared without case.
    IpcServer(const QString& service, const QStringList& topics, QObject* parent = nullptr);
    // Closes the socket and removes its file (when it is still ours).
    ~IpcServer() override;

    // Binds the service's socket. A socket file left by a dead server is
    // replaced; one with a live server behind it is left alone.
    ListenResult listen();
    void close();

    bool isListening() const;
    QString service() const;
    QStringList topics() const;
    QString socketPath() const;
    QString errorString() const;

    // While held, complete requests are kept in order and delivered on release
    // (for long operations that pump events but must not run commands inside).
    void setHeld(bool held);
    bool isHeld() const;
    // True while a handler is running.
    bool isDelivering() const;
    // Called by an executeRequested handler before it returns: how the command
    // went (0: it ran; else it did not, text saying why). A client asks for it
    // with RESULT after the ACK; without a call the outcome is 0 and no text.
    void setResult(int code, const QString& text);

    // The listening server of this process, on the calling thread, that serves
    // this service; nullptr if none. Lets a program address itself without a
    // socket round trip that its own blocked UI thread could never answer.
    static IpcServer* findLocal(const QString& service);
    bool acceptsTopic(const QString& topic) const;
    // Queues a request as if it had come over the socket, without an answer.
    void enqueueLocalExecute(const QString& topic, const QString& text);
    void enqueueLocalActivate();
    // Delivers queued requests now, if nothing is running and not held.
    void deliverPending();

Q_SIGNALS:
    void executeRequested(const QString& topic, const QString& text);
    void activateRequested();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace platform::ipc
