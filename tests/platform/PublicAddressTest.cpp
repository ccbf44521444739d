#include "platform/PublicHttp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace
{
bool isPublic (const char* text, const std::string& allowedLoopback = {})
{
    sockaddr_storage storage {};
    if (::inet_pton (AF_INET, text, &reinterpret_cast<sockaddr_in*> (&storage)->sin_addr) == 1)
        storage.ss_family = AF_INET;
    else if (::inet_pton (AF_INET6, text, &reinterpret_cast<sockaddr_in6*> (&storage)->sin6_addr) == 1)
        storage.ss_family = AF_INET6;
    else
        ADD_FAILURE() << "not an address: " << text;
    return velmora::platform::isPublicAddress (reinterpret_cast<const sockaddr*> (&storage), allowedLoopback);
}

TEST (PublicAddress, RefusesEveryRangeThatReachesANonPublicHost)
{
    for (const char* refused : {
             "127.0.0.1", "10.1.2.3", "172.16.0.1", "192.168.1.1", "169.254.169.254", "100.64.0.1", "0.0.0.0",
             "224.0.0.1", "255.255.255.255",
             "198.18.0.1", "198.19.255.254",   // benchmarking
             "240.0.0.1", "250.1.2.3",         // reserved
             "::", "::1", "fe80::1", "fc00::1", "fd12::1", "ff02::1",
             "::ffff:127.0.0.1", "::ffff:10.0.0.1",
             "64:ff9b::7f00:1", "64:ff9b::a00:1", "64:ff9b::a9fe:a9fe", "64:ff9b::c0a8:101",  // NAT64 to private
             "64:ff9b:1::1", "64:ff9b:1:ffff::808:808",                                    // local-use NAT64
             "2002:7f00:1::1", "2002:808:808::1",                                           // 6to4
             "fec0::1", "feff::1",                                                          // site-local
             "::7f00:1", "::a00:1", "::808:808",                                            // IPv4-compatible
         })
        EXPECT_FALSE (isPublic (refused)) << refused;

    for (const char* allowed : { "8.8.8.8", "1.1.1.1", "198.17.255.255", "198.20.0.1", "223.255.255.254",
                                 "2001:4860:4860::8888", "2606:4700::1111", "::ffff:8.8.8.8", "64:ff9b::808:808" })
        EXPECT_TRUE (isPublic (allowed)) << allowed;

    // The tests' loopback exception covers only its IPv4 text.
    EXPECT_TRUE (isPublic ("127.0.0.1", "127.0.0.1"));
    EXPECT_FALSE (isPublic ("64:ff9b::7f00:1", "127.0.0.1"));
}
} // namespace
