// Which addresses the program may send requests to.

#include "platform/NetworkAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkAddress, HttpsEverywhereAndPlainHttpOnlyToThisComputer)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://maps.example.com/wmts", true},    {"HTTPS://maps.example.com/", true},
        {"http://127.0.0.1:8080/caps.xml", true},  {"http://localhost/x", true},
        {"http://[::1]:9000/x", true},              {"http://example.com/x", false},
        {"http://127.0.0.2/x", false},              {"http://localhost.example.com/x", false},
        {"ftp://127.0.0.1/x", false},               {"file:///etc/passwd", false},
        {"maps.example.com/wmts", false},           {"", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(platform::IsPermittedRemoteAddress(QString::fromLatin1(url)), ok) << url;
    // User info, query and fragment are dropped, so neither password nor key value is shown.
    EXPECT_EQ(platform::AddressForDisplay(QUrl(QStringLiteral("https://u:p@h.example/a?key=SECRET#f"))),
              QStringLiteral("https://h.example/a"));
}

} // namespace
