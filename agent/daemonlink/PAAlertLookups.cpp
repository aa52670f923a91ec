/*
 * The country source's default answers forward to the country table, and shared() returns the
 * source installed with setShared(), or a static default while none is installed. The alert
 * look-ups below work only on text and interfaces given to them: a port's service from a services
 * file, the class of a remote address, the signing tool's two reports, whois output and the
 * owner's picture. No function keeps state between calls.
 */
#include "daemonlink/PAAlertLookups.h"

#include "core/PACountryTable.h"
#include "core/TLMatchIP.h"
#include "platform/BoundedRead.h"
#include "platform/Identities.h"
#include "platform/Paths.h"

#include <algorithm>
#include <atomic>

namespace {

// Atomic so that shared() and setShared() may run on different threads; null selects the static
// table.
std::atomic<PACountrySource*> g_countries{nullptr};

} // namespace

bool PACountrySource::hasZones() const
{
    return PACountryTable::hasZones();
}

std::optional<QString> PACountrySource::findCountryOfAddress(const QString& address,
                                                             const TLMatchIP& matcher) const
{
    return PACountryTable::findCountryOfAddress(address, matcher);
}

std::optional<QString> PACountrySource::countryName(const QString& code) const
{
    return PACountryTable::countryName(code);
}

QString PACountrySource::flagImagePath(const QString& code) const
{
    return PACountryTable::flagImagePath(code);
}

PACountrySource& PACountrySource::shared()
{
    // A function-local static, built on the first call; the language makes its construction
    // thread-safe.
    static PACountrySource table;
    PACountrySource* source = g_countries.load();
    return source ? *source : table;
}

void PACountrySource::setShared(PACountrySource* source)
{
    g_countries.store(source);
}

namespace PAAlertLookups {

namespace {

// The service a line of a services file names for `needle`; "" when the line
// does not hold it.
QString serviceTextOfLine(QString line, const QString& needle)
{
    // Tabs become two blanks before the search, so "ssh\t22/tcp" holds the needle " 22/".
    line.replace(QLatin1Char('\t'), QStringLiteral("  "));
    if (!line.contains(needle))
        return {};
    line.remove(QLatin1Char('#'));
    // One pass: three blanks become two, as the names were always cut.
    line.replace(QStringLiteral("  "), QStringLiteral(" "));
    // The text before the first blank, bracketed: "ssh 22/tcp" gives "(ssh)". A line starting with
    // a blank gives "()", which is not empty and so still counts as a match.
    return QLatin1Char('(') + line.section(QLatin1Char(' '), 0, 0) + QLatin1Char(')');
}

// The port is looked for as text, never as a pattern: whatever the request
// carries, it can only fail to match.
QString needleOfPort(const QString& port)
{
    // For "22" the needle is " 22/", which neither " 220/tcp" nor " 122/tcp" contains.
    return QLatin1Char(' ') + port + QLatin1Char('/');
}

} // namespace

QString serviceTextForPort(const QString& servicesFile, const QString& port)
{
    const QString needle = needleOfPort(port);
    const QStringList lines = servicesFile.split(QLatin1Char('\n'));
    // The first line that matches wins, whatever lines follow it.
    for (const QString& line : lines) {
        const QString service = serviceTextOfLine(line, needle);
        if (!service.isEmpty())
            return service;
    }
    return {};
}

QString serviceTextForPort(const QString& port)
{
    const QString needle = needleOfPort(port);
    QString service;
    // The callback returns true only while no service has been found, so `service` holds the
    // answer of the first matching line, or "" when none matched.
    BoundedRead::lines(Paths::system(QStringLiteral("/etc/services")), kLargestServicesFile,
                       kLongestServicesLine, [&](QByteArrayView line) {
                           service = serviceTextOfLine(QString::fromUtf8(line), needle);
                           return service.isEmpty();
                       });
    return service;
}

QString portText(const QString& port, const QString& serviceText)
{
    // "22" with "(ssh)" gives "22 (ssh)"; with "" it gives "22 ".
    return port + QLatin1Char(' ') + serviceText;
}

AddressClass classifyRemoteAddress(const QString& address, const TLMatchIP& matcher,
                                   const PACountrySource& countries)
{
    QString a = address;
    if (a.startsWith(QLatin1String("::ffff:")))
        a.remove(QStringLiteral("::ffff:"));

    const auto label = [](const char* text, const char* image) {
        AddressClass result;
        result.kind = AddressClass::Label;
        result.label = QLatin1String(text);
        result.image = QLatin1String(image);
        return result;
    };
    // Prefixes of the text, not numbers: 170.1.2.3 is nobody's network here.
    if (a.startsWith(QLatin1String("17.")))
        return label("Apple Corporate Network", "appleicon");
    if (a.startsWith(QLatin1String("127.")))
        return label("Loopback Interface", "NSComputer");
    // The private IPv4 blocks and link-local are matched as networks by the matcher, not by text.
    for (const char* network : {"192.168.0.0/16", "172.16.0.0/12", "10.0.0.0/8", "169.254.0.0/16"})
        if (matcher.matchIP(a, QLatin1String(network)))
            return label("Local Area Network", "homelanicon");
    // IPv6 link-local and unique-local addresses, matched by text prefix.
    for (const char* prefix : {"fe80::", "fc", "fd"})
        if (a.startsWith(QLatin1String(prefix)))
            return label("Local Area Network", "homelanicon");

    // NoCountry stays the kind when the source finds no country.
    AddressClass result;
    if (const std::optional<QString> code = countries.findCountryOfAddress(a, matcher)) {
        result.kind = AddressClass::Country;
        result.code = *code;
    }
    return result;
}

QString nationOfCountry(const QString& code, const PACountrySource& countries)
{
    return countries.countryName(code).value_or(QStringLiteral("Unknown location"));
}

SignatureValidity signatureValidity(const QString& verifyReport)
{
    SignatureValidity validity;
    // "not signed" is tested before emptiness: an empty report means the tool raised no complaint.
    if (verifyReport.contains(QLatin1String("object is not signed"))) {
        validity.text = QStringLiteral("missing signature");
        validity.missing = true;
    } else if (verifyReport.isEmpty()) {
        validity.text = QStringLiteral("valid signature");
    } else {
        validity.text = QStringLiteral("invalid signature");
        validity.invalid = true;
    }
    return validity;
}

std::optional<SignatureAuthor> signatureAuthor(const QString& describeReport)
{
    const QStringList lines = describeReport.split(QLatin1Char('\n'));
    const auto first = std::find_if(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.startsWith(QLatin1String("Authority="));
    });
    if (first == lines.cend())
        return std::nullopt;
    SignatureAuthor author;
    // Whole-line comparisons: only these two exact authorities count as the platform's own
    // signature.
    if (*first == QLatin1String("Authority=Software Signing") ||
        *first == QLatin1String("Authority=Apple Mac OS Application Signing")) {
        author.text = QStringLiteral("signed by Apple");
        author.apple = true;
        return author;
    }
    // The text between the first and second '=': "Authority=Developer ID Application: Name (ID)"
    // gives "signed by Name (ID)".
    QString name = first->section(QLatin1Char('='), 1, 1);
    name.remove(QStringLiteral("Developer ID Application: "));
    author.text = QStringLiteral("signed by ") + name;
    return author;
}

QString cleanWhoisOutput(const QString& result)
{
    QString text = result;
    // "# " goes before the lone '#', so the blank after the mark is removed with it.
    text.remove(QStringLiteral("# "));
    text.remove(QLatin1Char('#'));
    text.remove(QStringLiteral("% "));
    return text;
}

UserPicture userPictureFor(const QString& uidText, const std::optional<QString>& name,
                           const QList<Identity>& identities,
                           const std::function<bool(qsizetype)>& hasPicture)
{
    bool ok = false;
    const qint64 uid = uidText.toLongLong(&ok, 10);
    // Text that is not a decimal number leaves the picture Unchanged; "-1", a process the system
    // has no record of, gives Computer.
    if (!ok)
        return {};
    if (uid < 0)
        return {UserPicture::Computer};

    UserPicture picture{UserPicture::Computer};
    // The loop does not stop at a match, so the last matching identity decides the picture.
    for (qsizetype i = 0; i < identities.size(); ++i) {
        const QString& posixName = identities.at(i).posixName;
        // An account without a name matches an owner without one.
        const bool matches = name ? (!posixName.isEmpty() && posixName == *name) : posixName.isEmpty();
        if (!matches)
            continue;
        picture = hasPicture(i) ? UserPicture{UserPicture::Account, i} : UserPicture{UserPicture::Computer};
    }
    // These overrides come after the loop: root always shows Computer and uid 201 always shows
    // Guest. A name that is none never equals "root".
    if (name == QLatin1String("root"))
        return {UserPicture::Computer};
    if (uid == 201)
        return {UserPicture::Guest};
    return picture;
}

} // namespace PAAlertLookups
