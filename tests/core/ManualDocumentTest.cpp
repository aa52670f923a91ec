/*
 * Checks ManualDocument::admits, which decides whether a URL lies within the place of a given
 * manual address. The table pairs a web manual and a file manual with candidate URLs. A second
 * loop checks that manual addresses with no usable place admit nothing.
 */
#include "core/ManualDocument.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Which addresses count as the manual's own, on the web and on disk, with the
// spellings that could carry an address out of its place.
TEST(ManualDocumentTest, OnlyTheManualsOwnPlaceIsAdmitted)
{
    const QUrl web(QStringLiteral("https://manual.example/helper22"));
    // A manual on disk: its place is the directory holding the file, matched by path components
    // rather than by string prefix.
    const QUrl bundled = QUrl::fromLocalFile(QStringLiteral("/opt/palisor/Resources/helper22.html"));
    // Host case and the default port 443 do not change the origin, while the scheme, another port,
    // a host suffix, userinfo naming another host, and data or qrc URLs do. On disk, dot segments
    // are admitted only while they stay inside the directory, and percent-encoded dots, a sibling
    // sharing the prefix, the directory itself, device files and a file URL with a host are all
    // refused.
    const struct
    {
        const QUrl& manual;
        const char* url;
        bool admitted;
    } cases[] = {
        {web, "https://manual.example/pictures/a.png", true},
        {web, "https://MANUAL.example:443/a.css", true},
        {web, "https://manual.example/../../etc/passwd", true}, // still the site's own
        {web, "http://manual.example/a.png", false},
        {web, "https://manual.example:8443/a.png", false},
        {web, "https://other.example/a.png", false},
        {web, "https://manual.example.other.example/a.png", false},
        {web, "https://user@other.example/a.png", false},
        {web, "file:///etc/passwd", false},
        {web, "file://manual.example/a.png", false},
        {web, "ftp://manual.example/a.png", false},
        {web, "data:image/png;base64,AAAA", false},
        {web, "qrc:/a.png", false},
        {bundled, "file:///opt/palisor/Resources/a.png", true},
        {bundled, "file:///opt/palisor/Resources/pictures/a.png", true},
        {bundled, "file:///opt/palisor/Resources/pictures/../a.png", true},
        {bundled, "file:///opt/palisor/Resources/../Secrets/a.png", false},
        {bundled, "file:///opt/palisor/Resources/%2e%2e/Secrets/a.png", false},
        {bundled, "file:///opt/palisor/ResourcesElsewhere/a.png", false},
        {bundled, "file:///opt/palisor/Resources", false},
        {bundled, "file:///tmp/fifo", false},
        {bundled, "file:///dev/zero", false},
        {bundled, "file://server/opt/palisor/Resources/a.png", false},
        {bundled, "https://manual.example/a.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The manual is passed by reference to one of the two QUrl locals declared above.
        EXPECT_EQ(ManualDocument::admits(c.manual, QUrl(QString::fromLatin1(c.url))), c.admitted);
    }
    // A manual with no place of its own admits nothing.
    for (const char* manual :
         {"", "file:///helper22.html", "ftp://manual.example/helper22", "https:///helper22"})
        EXPECT_FALSE(
            ManualDocument::admits(QUrl(QString::fromLatin1(manual)), QUrl(QStringLiteral("file:///a.png"))))
            << manual;
}

} // namespace
