#pragma once
// A message handler for tests: records every request and answers from a queue,
// or with the request's default button when the queue is empty. Never blocks.

#include "platform/dialogs/MessageService.h"

#include <deque>

namespace platform {

class MessageFake : public MessageHandler {
public:
    struct Log {
        QList<MessageRequest> messages;
        QList<InputRequest> inputs;
        std::deque<MsgButton> answers;
        std::deque<std::optional<QString>> inputAnswers;
    };

    explicit MessageFake(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    MsgButton message(const MessageRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override;

private:
    std::shared_ptr<Log> m_log;
};

// Installs a fake for the scope of a test and restores the previous handler.
class ScopedMessageFake {
public:
    ScopedMessageFake();
    ~ScopedMessageFake();
    ScopedMessageFake(const ScopedMessageFake&) = delete;
    ScopedMessageFake& operator=(const ScopedMessageFake&) = delete;

    // Queue answers for the next questions / input boxes.
    void answer(MsgButton b) { m_log->answers.push_back(b); }
    void answerText(std::optional<QString> t) { m_log->inputAnswers.push_back(std::move(t)); }

    const QList<MessageRequest>& messages() const { return m_log->messages; }
    const QList<InputRequest>& inputs() const { return m_log->inputs; }
    QStringList texts() const;
    void clear() { m_log->messages.clear(); m_log->inputs.clear(); }

private:
    std::shared_ptr<MessageFake::Log> m_log;
    std::unique_ptr<MessageHandler> m_previous;
};

} // namespace platform
