// brevant-send SERVICE TOPIC TEXT: runs one macro text in the program serving
// SERVICE and waits until it has run. Exit codes (README.md in this folder):
// 0 ran, 1 usage, 2 no server, 3 no topic, 4 timeout, 5 protocol error,
// 6 invalid argument, 7 the command did not run (the program's reason on
// standard error).
#include "platform/ipc/IpcClient.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int exitCode(platform::ipc::IpcResult result)
{
    using platform::ipc::IpcResult;
    switch (result) {
    case IpcResult::Acknowledged:
    case IpcResult::Sent:
        return 0;
    case IpcResult::NoServer:
        return 2;
    case IpcResult::NoTopic:
        return 3;
    case IpcResult::Timeout:
        return 4;
    case IpcResult::ProtocolError:
        return 5;
    case IpcResult::InvalidArgument:
        return 6;
    }
    return 5;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fputs("usage: brevant-send SERVICE TOPIC TEXT\n", stderr);
        return 1;
    }
    const QString& service = args[1];
    const QString& topic = args[2];
    std::optional<platform::ipc::IpcOutcome> outcome;
    const platform::ipc::IpcResult result = platform::ipc::IpcClient::execute(service, topic, args[3], &outcome);
    const int code = exitCode(result);
    if (code == 0 && outcome && outcome->code != 0) {
        const QString why = outcome->text.isEmpty() ? QStringLiteral("コマンドは実行されませんでした") : outcome->text;
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return 7;
    }
    if (code != 0) {
        const QByteArray message = ("brevant-send: " + platform::ipc::IpcClient::describe(result, service, topic)).toLocal8Bit();
        std::fprintf(stderr, "%s\n", message.constData());
    }
    return code;
}
