// The update check's address rules: which configured update addresses are
// used, and which offered update page addresses may be opened.

#include "ops/UpdateCheck.h"

#include <gtest/gtest.h>

using namespace vm;

namespace {

TEST(UpdateServiceUrl, OnlyHttpsAddressesWithAHostAreUsed)
{
    struct Case
    {
        const char* text;
        bool used;
    } cases[] = {
        {"https://updates.example.org/programs/updates/vlupdate.php", true},
        {"  https://updates.example.org:8443/u.php  ", true},
        {"HTTPS://Updates.Example.org/u.php", true},
        {"", false},
        {"   ", false},
        {"http://updates.example.org/u.php", false},
        {"ftp://updates.example.org/u.php", false},
        {"file:///etc/passwd", false},
        {"https:///no-host", false},
        {"https://user:secret@updates.example.org/u.php", false},
        {"https://updates.example.org/u.php#part", false},
        {"updates.example.org/u.php", false},
        {"https://bad host/u.php", false},
    };
    for (const Case& c : cases) {
        const QUrl url = UpdateServiceUrl(QString::fromLatin1(c.text));
        EXPECT_EQ(!url.isEmpty(), c.used) << c.text;
        if (c.used) {
            EXPECT_EQ(url.scheme(), "https") << c.text;
        }
    }
}

TEST(UpdateServiceUrl, EnvironmentReplacesTheBuiltInAddressEvenWhenEmpty)
{
    qputenv("VELMORA_UPDATE_URL", "https://override.example.org/u.php");
    EXPECT_EQ(UpdateServiceUrl().host(), "override.example.org");
    qputenv("VELMORA_UPDATE_URL", "");
    EXPECT_TRUE(ConfiguredUpdateAddress().isEmpty());
    EXPECT_TRUE(UpdateServiceUrl().isEmpty());
    qunsetenv("VELMORA_UPDATE_URL");
}

TEST(MayOpenUpdateAddress, HttpsAnywhereHttpOnlyOnTheUpdateHostNothingElse)
{
    const QUrl service(QStringLiteral("https://updates.example.org/programs/updates/vlupdate.php"));
    struct Case
    {
        const char* address;
        bool open;
    } cases[] = {
        {"https://www.example.com/download.html", true},
        {"HTTPS://www.example.com/", true},
        {"http://updates.example.org/news.html", true},
        {"http://UPDATES.example.org/news.html", true},
        {"http://www.example.com/download.html", false},
        {"http://updates.example.org.evil.test/", false},
        {"file:///home/user/.bashrc", false},
        {"file://updates.example.org/share/setup.exe", false},
        {"javascript:alert(1)", false},
        {"JavaScript://updates.example.org/%0Aalert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://updates.example.org/velmora.tar.gz", false},
        {"mailto:someone@example.org", false},
        {"https:///no-host", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayOpenUpdateAddress(QString::fromLatin1(c.address), service), c.open)
            << c.address;
    // Without an update host, http is never allowed.
    EXPECT_FALSE(MayOpenUpdateAddress(QStringLiteral("http://updates.example.org/"), QUrl()));
}

} // namespace
