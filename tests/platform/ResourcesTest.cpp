/*
 * Checks that each image the agent needs resolves to an SVG file directly inside the resources
 * folder, parses, draws something visible at 16 px and loads as an icon. It also checks that other
 * names resolve to nothing, that localized strings fall back from folder to folder, that a missing
 * required image ends the process, and it writes a contact sheet of all images. Two helpers are
 * shared: one renders an SVG into a transparent square, the other counts pixels that are not fully
 * transparent. The strings test swaps the global resources path and default locale, and restores
 * both before it ends.
 */
#include "platform/Resources.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

namespace {

// Images the agent cannot run without.
const std::array<const char*, 18> kRequiredImages = {
    "passedup",
    "blockedup",
    "altpassedup",
    "altblockedup",
    "unknownapp",
    "genericapp",
    "palisor",
    "icon_ip",
    "icon_subnet",
    "icon_port",
    "icon_portrange",
    "shield2Template",
    "shield2LockedTemplate",
    "shield2Template-light",
    "shield2LockedTemplate-light",
    "NSStatusAvailable",
    "NSStatusPartiallyAvailable",
    "NSStatusUnavailable",
};

// Draws the SVG scaled to fill a size by size square, so any pixel with alpha above zero came from
// the art.
QImage render(const QString& path, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this fill, stray alpha would be counted as
    // drawn.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

// Counts pixels with any alpha at all. A 16 px render has 256 pixels, so the result ranges from 0
// to 256.
int visiblePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(ResourcesTest, RequiredImagesResolveToValidSvgInTheBundle)
{
    for (const char* raw : kRequiredImages) {
        const QString name = QString::fromLatin1(raw);
        SCOPED_TRACE(raw);

        const QString path = Resources::imagePath(name);
        // ASSERT returns from the whole test, so the first image that does not resolve ends the
        // loop; SCOPED_TRACE names it.
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFileInfo(path).isFile());
        // Both sides are made absolute, so a relative resources path still compares equal; an
        // image in a subfolder fails.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(Resources::resourcesPath()).absoluteFilePath());
        EXPECT_TRUE(path.endsWith(QLatin1String(".svg")));

        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid());
        EXPECT_FALSE(renderer.defaultSize().isEmpty());

        // Self-contained vector art: nothing that depends on fonts, other
        // files or embedded bitmaps, which would not scale or might not load.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        EXPECT_TRUE(svg.contains("viewBox="));
        EXPECT_FALSE(svg.contains("<text"));
        EXPECT_FALSE(svg.contains("<image"));
        EXPECT_FALSE(svg.contains("href"));

        // The threshold is 16 * 16 / 8 = 32 of 256 pixels. An SVG that parses but draws almost
        // nothing fails here.
        EXPECT_GT(visiblePixels(render(path, 16)), 16 * 16 / 8);

        const QIcon icon = Resources::requiredImage(name);
        ASSERT_FALSE(icon.isNull());
        EXPECT_FALSE(icon.pixmap(QSize(32, 32)).isNull());
        EXPECT_FALSE(Resources::image(name).isNull());
    }
}

TEST(ResourcesTest, UnresolvedNamesGiveNoImage)
{
    // An unknown name, an empty one, one that climbs out with "..", and one that already ends in
    // ".svg" must all resolve to nothing. Only a bare name is accepted.
    const std::array<const char*, 4> names = {"no-such-image", "", "../Resources/passedup", "passedup.svg"};
    for (const char* raw : names) {
        const QString name = QString::fromLatin1(raw);
        SCOPED_TRACE(raw);
        EXPECT_EQ(Resources::imagePath(name), QString());
        EXPECT_TRUE(Resources::image(name).isNull());
    }
}

// A strings table is read from the first language folder that has the key:
// the user's language, then English, then the base folder.
TEST(ResourcesTest, LocalizedStringsFallBackThroughTheLanguages)
{
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    // The ASSERTs in this lambda return only from the lambda, not from the test. A failed write is
    // reported, and the lookups below then run against whatever was written.
    const auto table = [&](const char* language, const QVariantMap& strings) {
        const QString folder = resources.path() + QLatin1Char('/') + QLatin1String(language) + ".lproj";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(PropertyList::writeFile(folder + "/MainMenu.strings", strings));
    };
    table("en", {{"goupgrade", "Upgrade"}, {"number", 7}});
    table("Base", {{"base", "From the base"}});
    ASSERT_TRUE(QDir().mkpath(resources.path() + "/de.lproj"));
    QFile broken(resources.path() + "/de.lproj/MainMenu.strings");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // German is chosen below, so this unreadable de table is the first one tried and must be
    // skipped rather than end the lookup.
    broken.write("not a list");
    broken.close();

    const QString bundled = Resources::resourcesPath();
    // Only EXPECTs follow until the restore, so the path and the locale are always put back for
    // later tests.
    Resources::setResourcesPath(resources.path());
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(Resources::localizedString("goupgrade", "MainMenu"), "Upgrade")
        << "past a table that cannot be read";
    EXPECT_EQ(Resources::localizedString("base", "MainMenu"), "From the base");
    // The value 7 is a number, not a text, so the given default comes back.
    EXPECT_EQ(Resources::localizedString("number", "MainMenu", "none"), "none") << "only texts";
    EXPECT_EQ(Resources::localizedString("missing", "MainMenu", "none"), "none");
    EXPECT_EQ(Resources::localizedString("goupgrade", "Other"), "");
    // A table name with a path in it is not followed, even to a table that exists.
    EXPECT_EQ(Resources::localizedString("goupgrade", "../en.lproj/MainMenu"), "");
    QLocale::setDefault(before);
    Resources::setResourcesPath(bundled);
}

TEST(ResourcesDeathTest, MissingRequiredImageStopsTheProcess)
{
    // EXPECT_DEATH runs the call in a child process and requires its dying output to contain the
    // missing name.
    EXPECT_DEATH(Resources::requiredImage(QStringLiteral("no-such-image")), "no-such-image");
}

// Not a check but a picture for reviewers: every image at 64 and 16 px, the
// 16 px one also magnified, on a light and on a dark background.
TEST(ResourcesTest, WritesContactSheet)
{
    constexpr int cell = 80;
    constexpr int magnified = 64;
    // Each row is 64 + 16 + 64 + 4 * 8 = 176 px high. With 18 images the sheet is 18 * 80 + 8 =
    // 1448 by 352 px.
    constexpr int rowHeight = 64 + 16 + magnified + 4 * 8;
    const int width = int(kRequiredImages.size()) * cell + 8;
    QImage sheet(width, 2 * rowHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    const std::array<QColor, 2> backgrounds = {QColor(0xf6, 0xf6, 0xf6), QColor(0x2a, 0x2a, 0x2c)};

    for (int row = 0; row < 2; ++row) {
        const int top = row * rowHeight;
        // The sheet is not cleared when created; this fill covers each row's full width and
        // height, so no unset pixels remain.
        painter.fillRect(0, top, width, rowHeight, backgrounds[size_t(row)]);
        for (size_t i = 0; i < kRequiredImages.size(); ++i) {
            const QString path = Resources::imagePath(QString::fromLatin1(kRequiredImages[i]));
            ASSERT_FALSE(path.isEmpty()) << kRequiredImages[i];
            const int left = 8 + int(i) * cell;
            painter.drawImage(left, top + 8, render(path, 64));
            const QImage small = render(path, 16);
            // The 16 px render is drawn at 80 = 8 + 64 + 8 px down, and 24 px in, so it is centred
            // under the 64 px one.
            painter.drawImage(left + 24, top + 80, small);
            // It is drawn again at 104 = 80 + 16 + 8 px down, stretched to 64 px so single pixels
            // can be seen.
            painter.drawImage(QRect(left, top + 104, magnified, magnified), small);
        }
    }
    painter.end();

    const QString dir = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/images.png")));
}
