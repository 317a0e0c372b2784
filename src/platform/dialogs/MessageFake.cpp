/*
 * Keeps requests and queued answers in one log shared by the scope object and the handler it
 * installs, so a test can still queue and read after the message service has taken ownership of
 * the handler.
 */
#include "platform/dialogs/MessageFake.h"

#include <QStringList>

namespace platform {

MsgButton MessageFake::message(const MessageRequest& request)
{
    m_log->messages.append(request);
    if (!m_log->answers.empty()) {
        MsgButton b = m_log->answers.front();
        m_log->answers.pop_front();
        return b;
    }
    // A default that is not offered gives the first button: Yes/No with default Ok answers Yes.
    return request.buttons.contains(request.defaultButton) ? request.defaultButton
                                                           : (request.buttons.isEmpty() ? MsgButton::Ok
                                                                                        : request.buttons.first());
}

std::optional<QString> MessageFake::input(const InputRequest& request)
{
    m_log->inputs.append(request);
    if (!m_log->inputAnswers.empty()) {
        auto a = m_log->inputAnswers.front();
        m_log->inputAnswers.pop_front();
        return a;
    }
    return std::nullopt;
}

ScopedMessageFake::ScopedMessageFake() : m_log(std::make_shared<MessageFake::Log>())
{
    // Nested scopes must end in reverse order, as each puts back the handler it found.
    m_previous = setMessageHandler(std::make_unique<MessageFake>(m_log));
}

ScopedMessageFake::~ScopedMessageFake()
{
    setMessageHandler(std::move(m_previous));
}

QStringList ScopedMessageFake::texts() const
{
    QStringList out;
    for (const auto& m : m_log->messages)
        out << m.text;
    return out;
}

} // namespace platform
