// Listen addresses as an operator writes them, and what they bind: a bare port stays on the
// loopback, brackets mean IPv6, names and stray characters are refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <kesto/KSocketAddress.h>
#include <netinet/in.h>

using kesto::KSocketAddress;

TEST(KSocketAddress, ReadsAddressAndPort)
{
    const struct
    {
        const char* given;
        const char* shown;
        bool ipv6;
        unsigned short port;
    } cases[] = {
        {"9101", "127.0.0.1:9101", false, 9101},
        {"09101", "127.0.0.1:9101", false, 9101},
        {"0.0.0.0:80", "0.0.0.0:80", false, 80},
        {"192.168.4.20:65535", "192.168.4.20:65535", false, 65535},
        {"[::1]:9101", "[::1]:9101", true, 9101},
        {"[::]:1", "[::]:1", true, 1},
    };
    for (const auto& c : cases) {
        const auto address = KSocketAddress::parse(c.given);
        // ASSERT ends the test here because the checks below dereference the result.
        ASSERT_TRUE(address) << c.given;
        EXPECT_EQ(address->text(), c.shown);
        EXPECT_EQ(address->isIpv6(), c.ipv6) << c.given;
        EXPECT_EQ(address->port(), c.port) << c.given;
        // What bind() gets: the family, its length and the port in network order.
        if (c.ipv6) {
            ASSERT_EQ(address->length(), sizeof(sockaddr_in6));
            // The reinterpret_cast is only sound because the length was checked on the line
            // before.
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address->address());
            EXPECT_EQ(v6->sin6_family, AF_INET6);
            EXPECT_EQ(ntohs(v6->sin6_port), c.port);
        } else {
            ASSERT_EQ(address->length(), sizeof(sockaddr_in));
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(address->address());
            EXPECT_EQ(v4->sin_family, AF_INET);
            EXPECT_EQ(ntohs(v4->sin_port), c.port);
        }
    }
    // A bare port binds the loopback; the address is compared in network byte order through htonl.
    const auto loopback = KSocketAddress::parse("9101");
    EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(loopback->address())->sin_addr.s_addr,
              htonl(INADDR_LOOPBACK));
}

TEST(KSocketAddress, RefusesWhatIsNotANumericAddressAndPort)
{
    // These are refused: port 0 or ports above 65535, signs, stray leading or trailing characters,
    // host names, octets above 255, IPv6 without brackets, IPv4 inside brackets, unbalanced
    // brackets and extra colons.
    for (const char* given :
         {"", ":", "0", "65536", "123456", "-1", "+80", "9101x", " 9101",
          "127.0.0.1:", "127.0.0.1:0", "localhost:9101", "256.0.0.1:80", "::1:9101", "[::1]9101",
          "[::1]:", "[127.0.0.1]:80", "[::1:80", "1.2.3.4:5:6"})
        EXPECT_FALSE(KSocketAddress::parse(given)) << '"' << given << '"';
}
