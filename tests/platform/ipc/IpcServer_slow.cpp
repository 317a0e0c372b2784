// Cases that wait for the server's stall limit (kServerStallMs).
#include "IpcTestFixture.h"

#include "platform/ipc/IpcProtocol.h"

using namespace platform::ipc;
using ipctest::IpcFixture;

class IpcServerSlowTest : public IpcFixture {};

TEST_F(IpcServerSlowTest, StalledOrSilentClientsAreClosedWithNakTimeout)
{
    int executed = 0;
    IpcServer server(m_service, {QStringLiteral("DdeBrevant")});
    QObject::connect(&server, &IpcServer::executeRequested, [&](const QString&, const QString&) { ++executed; });
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    const QByteArray hello = "CONNECT " + m_service.toUtf8() + " DdeBrevant\n";
    const struct {
        QByteArray input;
        QByteArray reply;
    } cases[] = {
        {"", "NAK timeout\n"},                            // connects and says nothing
        {hello + "EXECUTE 10\nhalf", "OK\nNAK timeout\n"}, // a payload that never completes
        {hello + "EXECUTE 1\nX", "OK\nACK\nNAK timeout\n"}, // idle after its answer
    };
    for (const auto& c : cases)
        EXPECT_EQ(rawExchange(c.input, c.reply), c.reply) << c.input.toStdString();
    EXPECT_EQ(executed, 1);
}
