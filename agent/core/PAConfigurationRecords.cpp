#include "core/PAConfigurationRecords.h"

#include "core/AgentLog.h"
#include "core/PAApplication.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PAPreferenceTable.h"
#include "core/SharedState.h"
#include "platform/BinaryPlistReader.h"
#include "platform/KeyedArchive.h"
#include "platform/KeyedArchiveReader.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <unordered_map>

namespace {

const QString kClassName = QStringLiteral("PalisorClassName");
const QString kWrapperClass = QStringLiteral("PalisorConfiguration");

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// The keys the loader reads, and their names in every stored form.
enum class Key : uint8_t {
    ClassName,
    AppName,
    AppPath,
    AppBinaries,
    AppIsBundle,
    AppIsBlockedOrAllowed,
    AppMatches,
    Path,
    Rule,
    Ignored,
    Hardcoded,
    Record,
    Type,
    Count
};
constexpr QLatin1StringView kKeyNames[] = {
    QLatin1StringView("PalisorClassName"),
    QLatin1StringView("appName"),
    QLatin1StringView("appPath"),
    QLatin1StringView("appBinaries"),
    QLatin1StringView("appIsBundle"),
    QLatin1StringView("appIsBlockedOrAllowed"),
    QLatin1StringView("appMatches"),
    QLatin1StringView("path"),
    QLatin1StringView("rule"),
    QLatin1StringView("ignored"),
    QLatin1StringView("hardcoded"),
    QLatin1StringView("record"),
    QLatin1StringView("type"),
};
static_assert(std::size(kKeyNames) == size_t(Key::Count));

QLatin1StringView nameOf(Key key)
{
    return kKeyNames[size_t(key)];
}

// The names as map keys, made once.
const QString& keyString(Key key)
{
    static const std::array<QString, size_t(Key::Count)> strings = [] {
        std::array<QString, size_t(Key::Count)> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = QString(kKeyNames[i]);
        return made;
    }();
    return strings[size_t(key)];
}

bool textTooLong(const QString& text)
{
    return text.size() > PAConfigurationRecords::kMaxTextLength;
}

bool textTooLong(const QStringList& texts)
{
    return std::any_of(texts.cbegin(), texts.cend(), [](const QString& text) { return textTooLong(text); });
}

// A record of the plain form, read from its value tree.
class VariantRecord
{
public:
    explicit VariantRecord(const QVariant& element)
        : m_map(element.toMap())
        , m_kind(m_map.value(kClassName).toString())
    {
    }
    const QString& kind() const { return m_kind; }
    bool has(Key key) const { return m_map.contains(keyString(key)); }
    template <typename T> std::optional<T> value(Key key) const
    {
        const QVariant v = m_map.value(keyString(key));
        if constexpr (std::is_same_v<T, QString>)
            return PAConfigurationRecords::stringValue(v);
        else if constexpr (std::is_same_v<T, qint64>)
            return PAConfigurationRecords::intValue(v);
        else if constexpr (std::is_same_v<T, bool>)
            return PAConfigurationRecords::boolValue(v);
        else if constexpr (std::is_same_v<T, PackedStrings>) {
            // An overlong text makes no value; tooLong() says which it was.
            std::optional<QStringList> texts = PAConfigurationRecords::stringListValue(v);
            if (!texts || textTooLong(*texts))
                return std::nullopt;
            return PackedStrings(*texts);
        } else
            return PAConfigurationRecords::stringListValue(v);
    }
    QVariantMap map() const { return m_map; }
    bool tooLong(Key key) const
    {
        const QVariant v = m_map.value(keyString(key));
        if (v.typeId() == QMetaType::QString)
            return v.toString().size() > PAConfigurationRecords::kMaxTextLength;
        if (v.typeId() != QMetaType::QVariantList)
            return false;
        const QVariantList list = v.toList();
        return std::any_of(list.cbegin(), list.cend(), [](const QVariant& item) {
            return item.toString().size() > PAConfigurationRecords::kMaxTextLength;
        });
    }

private:
    QVariantMap m_map;
    QString m_kind;
};

template <typename Record, typename T> bool take(const Record& record, Key key, T& out, QString* error)
{
    if (!record.has(key))
        return fail(error, QStringLiteral("a %1 record has no \"%2\"").arg(record.kind(), nameOf(key)));
    std::optional<T> value = record.template value<T>(key);
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QStringList> ||
                  std::is_same_v<T, PackedStrings>) {
        // The archived form refuses an overlong text before making it, and
        // packed texts are never made overlong.
        bool tooLong = !value && record.tooLong(key);
        if constexpr (!std::is_same_v<T, PackedStrings>)
            tooLong = tooLong || (value && textTooLong(*value));
        if (tooLong)
            return fail(error, QStringLiteral("a %1 record's \"%2\" is longer than a path can be")
                                   .arg(record.kind(), nameOf(key)));
    }
    if (!value)
        return fail(
            error, QStringLiteral("a %1 record's \"%2\" is not of its type").arg(record.kind(), nameOf(key)));
    out = std::move(*value);
    return true;
}

// The checks every record passes, whichever form it comes in. Records of
// any other kind are not ours to read, but a newer writer's: they are kept
// as they are, with their index, to be written back in place.
template <typename Record>
bool readRecord(const Record& record, qsizetype index, PAConfigurationRecords::Configuration& configuration,
                QString* error)
{
    const QString& kind = record.kind();
    if (kind == QLatin1String("PAApplication")) {
        PAConfigurationRecords::AppRecord app;
        if (!take(record, Key::AppName, app.appName, error) ||
            !take(record, Key::AppPath, app.appPath, error) ||
            !take(record, Key::AppBinaries, app.appBinaries, error) ||
            !take(record, Key::AppIsBundle, app.appIsBundle, error) ||
            !take(record, Key::AppIsBlockedOrAllowed, app.appIsBlockedOrAllowed, error) ||
            !take(record, Key::AppMatches, app.appMatches, error))
            return false;
        // Every later step indexes by the state: one it does not know is a
        // damaged file, not an app to show.
        if (app.appIsBlockedOrAllowed < 0 || app.appIsBlockedOrAllowed > 4)
            return fail(error, QStringLiteral("a PAApplication record's \"appIsBlockedOrAllowed\" is out of "
                                              "range (%1)")
                                   .arg(app.appIsBlockedOrAllowed));
        configuration.apps.push_back(std::move(app));
    } else if (kind == QLatin1String("PAPreferences")) {
        configuration.preferences.push_back(record.map());
    } else if (kind == QLatin1String("PAExclusion")) {
        PAConfigurationRecords::ExclusionRecord folder;
        if (!take(record, Key::Path, folder.path, error) || !take(record, Key::Rule, folder.rule, error) ||
            !take(record, Key::Ignored, folder.ignored, error) ||
            !take(record, Key::Hardcoded, folder.hardcoded, error))
            return false;
        configuration.exclusions.push_back(std::move(folder));
    } else if (kind == QLatin1String("PAManagedRecords")) {
        PAConfigurationRecords::ManagedRecord rule;
        if (!take(record, Key::Record, rule.record, error) || !take(record, Key::Rule, rule.rule, error) ||
            !take(record, Key::Type, rule.type, error))
            return false;
        configuration.records.push_back(std::move(rule));
    } else {
        configuration.unread.push_back({record.map(), index});
    }
    return true;
}

bool holdsKnownRecord(const PAConfigurationRecords::Configuration& configuration)
{
    return !configuration.apps.empty() || !configuration.preferences.empty() ||
           !configuration.exclusions.empty() || !configuration.records.empty();
}

QString elementFault(const char* what, bool dictionary)
{
    return dictionary
               ? QStringLiteral("an element of the %1 has no \"PalisorClassName\"").arg(QLatin1String(what))
               : QStringLiteral("an element of the %1 is not a dictionary").arg(QLatin1String(what));
}

// Every element a dictionary with a string "PalisorClassName".
bool checkElements(const QVariantList& array, const char* what, QString* error)
{
    for (const QVariant& element : array) {
        if (element.typeId() != QMetaType::QVariantMap)
            return fail(error, elementFault(what, false));
        if (element.toMap().value(kClassName).typeId() != QMetaType::QString)
            return fail(error, elementFault(what, true));
    }
    return true;
}

// The records of a keyed archive, read where they lie once the whole archive
// has passed KeyedArchiveReader::check(): no value tree is built for the
// thousands of apps a configuration may hold, only what the records keep.
class ArchivedRecords
{
public:
    using Item = KeyedArchiveReader::Item;
    using Kind = KeyedArchiveReader::Kind;

    explicit ArchivedRecords(KeyedArchiveReader& reader)
        : m_reader(reader)
        , m_keys(reader.objectCount(), kUnread)
    {
    }

    // The archived array's elements, checked as the plain form's are, then
    // read as records. As with a value tree, a fault in any element's shape
    // outweighs one in an earlier record's values.
    bool read(PAConfigurationRecords::Configuration& configuration, QString* error);

    KeyedArchiveReader& reader() { return m_reader; }
    // Which of our keys the string under a UID is, or -1.
    int keyOf(uint64_t uid);
    // A text longer than maxLength (when not negative) is not made.
    std::optional<QString> string(uint64_t uid, qsizetype maxLength = -1);
    std::optional<QStringList> strings(uint64_t uid, qsizetype maxLength);
    std::optional<PackedStrings> packedStrings(uint64_t uid, qsizetype maxLength);
    // Whether the text under a UID, or a text of the array there, is longer
    // than a record may hold.
    bool tooLong(uint64_t uid);
    // The value under a UID as the value tree would hold it.
    QVariant variant(uint64_t uid);

private:
    static constexpr int8_t kUnread = -2;

    KeyedArchiveReader& m_reader;
    // keyOf() by UID: record keys are shared by every record.
    std::vector<int8_t> m_keys;
    // Each archived string made once: the same few names and paths recur in
    // thousands of records, and the records then share one copy. Only the
    // strings made are held: a slot for every object of a large archive was
    // megabytes to clear before the first record. Binaries and matches are
    // packed from where they lie, and not made one by one.
    std::unordered_map<uint64_t, QString> m_strings;
    // One builder for every list, so that its room is made once.
    PackedStrings::Builder m_packing;
    // variant() of the containers made so far.
    std::unordered_map<uint64_t, QVariant> m_containers;
};

// One archived dictionary: the value of each key we read, the last of
// duplicate keys counting as in a value tree.
class ArchivedRecord
{
public:
    ArchivedRecord(ArchivedRecords& archive, uint64_t uid, const KeyedArchiveReader::Item& dictionary)
        : m_archive(archive)
        , m_uid(uid)
    {
        for (uint64_t i = 0; i < dictionary.keys.count; ++i) {
            uint64_t keyUid = 0;
            uint64_t valueUid = 0;
            if (!archive.reader().uidAt(dictionary.keys, i, keyUid) ||
                !archive.reader().uidAt(dictionary.objects, i, valueUid))
                continue;
            const int key = archive.keyOf(keyUid);
            if (key >= 0)
                m_values[key] = valueUid;
        }
        // UID 0 is $null, never a value in an archive that passed its check.
        if (const uint64_t kind = m_values[size_t(Key::ClassName)]) {
            std::optional<QString> text = archive.string(kind);
            m_hasKind = text.has_value();
            m_kind = std::move(text).value_or(QString());
        }
    }

    bool hasKind() const { return m_hasKind; }
    const QString& kind() const { return m_kind; }
    bool has(Key key) const { return m_values[size_t(key)] != 0; }
    template <typename T> std::optional<T> value(Key key) const
    {
        const uint64_t uid = m_values[size_t(key)];
        if constexpr (std::is_same_v<T, QString>)
            return m_archive.string(uid, PAConfigurationRecords::kMaxTextLength);
        else if constexpr (std::is_same_v<T, QStringList>)
            return m_archive.strings(uid, PAConfigurationRecords::kMaxTextLength);
        else if constexpr (std::is_same_v<T, PackedStrings>)
            return m_archive.packedStrings(uid, PAConfigurationRecords::kMaxTextLength);
        else if constexpr (std::is_same_v<T, qint64>)
            return PAConfigurationRecords::intValue(m_scalar(uid));
        else
            return PAConfigurationRecords::boolValue(m_scalar(uid));
    }
    QVariantMap map() const { return m_archive.variant(m_uid).toMap(); }
    bool tooLong(Key key) const { return m_archive.tooLong(m_values[size_t(key)]); }

private:
    // Numbers and booleans; anything else converts to neither.
    QVariant m_scalar(uint64_t uid) const
    {
        KeyedArchiveReader::Item item;
        if (!m_archive.reader().item(uid, item))
            return {};
        return KeyedArchiveReader::plainValue(item);
    }

    ArchivedRecords& m_archive;
    uint64_t m_uid;
    uint64_t m_values[size_t(Key::Count)] = {};
    QString m_kind;
    bool m_hasKind = false;
};

int ArchivedRecords::keyOf(uint64_t uid)
{
    if (uid >= m_keys.size())
        return -1;
    if (m_keys[uid] == kUnread) {
        m_keys[uid] = -1;
        Item item;
        if (m_reader.item(uid, item) && item.kind == Kind::String)
            for (size_t key = 0; key < size_t(Key::Count); ++key)
                if (BinaryPlistReader::textEquals(item.value, kKeyNames[key]))
                    m_keys[uid] = static_cast<int8_t>(key);
    }
    return m_keys[uid];
}

std::optional<QString> ArchivedRecords::string(uint64_t uid, qsizetype maxLength)
{
    if (const auto made = m_strings.find(uid); made != m_strings.end()) {
        if (maxLength >= 0 && made->second.size() > maxLength)
            return std::nullopt;
        return made->second;
    }
    Item item;
    if (!m_reader.item(uid, item) || item.kind != Kind::String)
        return std::nullopt;
    if (maxLength >= 0 && item.value.count > uint64_t(maxLength))
        return std::nullopt;
    QString text = BinaryPlistReader::text(item.value);
    m_strings.emplace(uid, text);
    return text;
}

bool ArchivedRecords::tooLong(uint64_t uid)
{
    const auto longText = [this](uint64_t textUid) {
        Item text;
        return m_reader.item(textUid, text) && text.kind == Kind::String &&
               text.value.count > uint64_t(PAConfigurationRecords::kMaxTextLength);
    };
    Item item;
    if (!m_reader.item(uid, item))
        return false;
    if (item.kind != Kind::Array)
        return longText(uid);
    for (uint64_t i = 0; i < item.objects.count; ++i) {
        uint64_t child = 0;
        if (m_reader.uidAt(item.objects, i, child) && longText(child))
            return true;
    }
    return false;
}

std::optional<QStringList> ArchivedRecords::strings(uint64_t uid, qsizetype maxLength)
{
    Item item;
    if (!m_reader.item(uid, item) || item.kind != Kind::Array)
        return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(item.objects.count));
    for (uint64_t i = 0; i < item.objects.count; ++i) {
        uint64_t child = 0;
        std::optional<QString> text;
        if (!m_reader.uidAt(item.objects, i, child) || !(text = string(child, maxLength)))
            return std::nullopt;
        list.append(std::move(*text));
    }
    return list;
}

std::optional<PackedStrings> ArchivedRecords::packedStrings(uint64_t uid, qsizetype maxLength)
{
    Item item;
    if (!m_reader.item(uid, item) || item.kind != Kind::Array)
        return std::nullopt;
    PackedStrings::Builder& packed = m_packing;
    for (uint64_t i = 0; i < item.objects.count; ++i) {
        uint64_t child = 0;
        Item text;
        if (!m_reader.uidAt(item.objects, i, child) || !m_reader.item(child, text) ||
            text.kind != Kind::String || (maxLength >= 0 && text.value.count > uint64_t(maxLength))) {
            packed.take();
            return std::nullopt;
        }
        if (const std::optional<QByteArrayView> ascii = BinaryPlistReader::asciiText(text.value)) {
            packed.appendUtf8(*ascii);
            continue;
        }
        const std::optional<QString> wide = string(child, maxLength);
        if (!wide) {
            packed.take();
            return std::nullopt;
        }
        packed.append(*wide);
    }
    return packed.take();
}

// Recursion as deep as the archive's check allowed.
QVariant ArchivedRecords::variant(uint64_t uid)
{
    // A container that recurs is made once and shared, as the archive shares
    // it: within the read bounds a value may still recur millions of times.
    if (const auto made = m_containers.find(uid); made != m_containers.end())
        return made->second;
    Item item;
    if (!m_reader.item(uid, item))
        return {};
    QVariant value;
    switch (item.kind) {
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Real:
    case Kind::String:
    case Kind::Data:
        return KeyedArchiveReader::plainValue(item);
    case Kind::Array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(item.objects.count));
        for (uint64_t i = 0; i < item.objects.count; ++i) {
            uint64_t child = 0;
            if (m_reader.uidAt(item.objects, i, child))
                list.append(variant(child));
        }
        value = QVariant(std::move(list));
        break;
    }
    case Kind::Dictionary: {
        QVariantMap map;
        for (uint64_t i = 0; i < item.keys.count; ++i) {
            uint64_t keyUid = 0;
            uint64_t valueUid = 0;
            if (m_reader.uidAt(item.keys, i, keyUid) && m_reader.uidAt(item.objects, i, valueUid))
                map.insert(string(keyUid).value_or(QString()), variant(valueUid));
        }
        value = QVariant(std::move(map));
        break;
    }
    }
    m_containers.emplace(uid, value);
    return value;
}

bool ArchivedRecords::read(PAConfigurationRecords::Configuration& configuration, QString* error)
{
    constexpr char what[] = "archived record array";
    Item root;
    if (!m_reader.item(m_reader.rootUid(), root))
        return fail(error, m_reader.error());
    QString recordFault;
    bool recordFailed = false;
    for (uint64_t i = 0; i < root.objects.count; ++i) {
        uint64_t uid = 0;
        Item element;
        if (!m_reader.uidAt(root.objects, i, uid) || !m_reader.item(uid, element) ||
            element.kind != Kind::Dictionary)
            return fail(error, elementFault(what, false));
        const ArchivedRecord record(*this, uid, element);
        if (!record.hasKind())
            return fail(error, elementFault(what, true));
        if (!recordFailed)
            recordFailed = !readRecord(record, qsizetype(i), configuration, &recordFault);
    }
    return !recordFailed || fail(error, recordFault);
}

} // namespace

std::optional<bool> PAConfigurationRecords::boolValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int: {
        const qint64 number = value.toLongLong();
        if (number == 0 || number == 1)
            return number == 1;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> PAConfigurationRecords::intValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15)
            return static_cast<qint64>(number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> PAConfigurationRecords::doubleValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QString> PAConfigurationRecords::stringValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> PAConfigurationRecords::stringListValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    const QVariantList list = value.toList();
    strings.reserve(list.size());
    for (const QVariant& item : list) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

QVariantMap PAConfigurationRecords::preferencesRecord()
{
    QVariantMap p = PASettings::recordValues();
    p[kClassName] = QStringLiteral("PAPreferences");
    return p;
}

PAConfigurationRecords::Configuration PAConfigurationRecords::stored()
{
    Configuration stored;
    stored.preferences.push_back(preferencesRecord());
    for (const auto& folder : exclusionsList) {
        if (!folder || folder->hardcoded())
            continue;
        stored.exclusions.push_back({folder->path(), folder->rule(), folder->ignored(), folder->hardcoded()});
    }
    for (const auto& rule : recordsList) {
        if (rule)
            stored.records.push_back({rule->record(), rule->type(), rule->rule()});
    }
    stored.apps.reserve(sharedAppsLibrary.size());
    for (const auto& app : sharedAppsLibrary) {
        if (!app)
            continue;
        // Under a temporary rule an app is stored as it was saved, or not at
        // all when it was learnt with that rule.
        const std::optional<PAApplication::SavedRule>& saved = app->savedRule();
        if (app->appHasTimer() && !saved)
            continue;
        const bool asSaved = app->appHasTimer() && saved;
        stored.apps.push_back({app->appName(), app->appPath(), app->packedBinaries(), app->appIsBundle(),
                               asSaved ? saved->state : app->appIsBlockedOrAllowed(),
                               asSaved ? PackedStrings(saved->matches) : app->packedMatches()});
    }
    stored.unread = unreadRecords;
    return stored;
}

QVariantList PAConfigurationRecords::recordArray(const Configuration& stored)
{
    QVariantList array;
    array.reserve(qsizetype(stored.preferences.size() + stored.exclusions.size() + stored.records.size() +
                            stored.apps.size() + stored.unread.size()));
    for (const QVariantMap& preferences : stored.preferences)
        array.append(preferences);
    for (const ExclusionRecord& folder : stored.exclusions)
        array.append(QVariantMap{
            {kClassName, QStringLiteral("PAExclusion")},
            {QStringLiteral("path"), folder.path},
            {QStringLiteral("rule"), qlonglong(folder.rule)},
            {QStringLiteral("ignored"), folder.ignored},
            {QStringLiteral("hardcoded"), folder.hardcoded},
        });
    for (const ManagedRecord& rule : stored.records)
        array.append(QVariantMap{
            {kClassName, QStringLiteral("PAManagedRecords")},
            {QStringLiteral("record"), rule.record},
            {QStringLiteral("type"), qlonglong(rule.type)},
            {QStringLiteral("rule"), qlonglong(rule.rule)},
        });
    for (const AppRecord& app : stored.apps)
        array.append(QVariantMap{
            {kClassName, QStringLiteral("PAApplication")},
            {QStringLiteral("appName"), app.appName},
            {QStringLiteral("appPath"), app.appPath},
            {QStringLiteral("appBinaries"), QVariant(app.appBinaries.toList())},
            {QStringLiteral("appIsBundle"), app.appIsBundle},
            {QStringLiteral("appIsBlockedOrAllowed"), qlonglong(app.appIsBlockedOrAllowed)},
            {QStringLiteral("appMatches"), QVariant(app.appMatches.toList())},
        });
    // In file order, so each goes where it was while the records around it
    // stay as they were read.
    for (const UnreadRecord& unread : stored.unread)
        array.insert(std::min(unread.index, array.size()), unread.record);
    return array;
}

QVariantList PAConfigurationRecords::recordArray()
{
    return recordArray(stored());
}

QVariantMap PAConfigurationRecords::wrapper(const QVariantList& array)
{
    return wrapper(array, configurationVersion.value());
}

QVariantMap PAConfigurationRecords::wrapper(const QVariantList& array, const QString& version,
                                            qsizetype* leftOut)
{
    if (leftOut)
        *leftOut = 0;
    QByteArray archive = KeyedArchive::archive(QVariant(array));
    if (archive.isEmpty()) {
        // A plain file's record of an unread kind may hold a date or a UID,
        // which an archive of plain classes cannot carry: that record stays
        // out, rather than the whole configuration going as no data.
        QVariantList carried;
        for (const QVariant& record : array)
            if (!KeyedArchive::archive(QVariant(QVariantList{record})).isEmpty())
                carried.append(record);
        if (leftOut)
            *leftOut = array.size() - carried.size();
        else
            qCWarning(lcConfiguration).noquote()
                << QStringLiteral("%1 configuration record(s) hold values an archive cannot carry (dates or "
                                  "UIDs) and are left out of the encoded configuration")
                       .arg(array.size() - carried.size());
        archive = KeyedArchive::archive(QVariant(carried));
    }
    return QVariantMap{
        {kClassName, kWrapperClass},
        {kWrapperClass, archive},
        {QStringLiteral("PalisorVersion"), version},
    };
}

bool PAConfigurationRecords::checkRecordCount(uint64_t count, QString* error)
{
    if (count <= kMaxRecords)
        return true;
    return fail(error, QStringLiteral("it holds %1 records, more than the %2 a configuration may hold")
                           .arg(count)
                           .arg(kMaxRecords));
}

bool PAConfigurationRecords::isWrapper(const QVariant& element)
{
    return element.typeId() == QMetaType::QVariantMap &&
           element.toMap().value(kClassName).toString() == kWrapperClass;
}

int PAConfigurationRecords::wrapperCount(const QVariant& content)
{
    if (content.typeId() != QMetaType::QVariantList)
        return 0;
    const QVariantList array = content.toList();
    return int(std::count_if(array.cbegin(), array.cend(), isWrapper));
}

namespace {

// Whether a data value lies anywhere in `value`.
bool holdsData(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::any_of(list.cbegin(), list.cend(), holdsData);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::any_of(map.cbegin(), map.cend(), holdsData);
    }
    default:
        return false;
    }
}

// Every data value in `value` a copy of its own: views into a parse must not
// outlive it.
void ownData(QVariant& value)
{
    if (!holdsData(value))
        return;
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray view = value.toByteArray();
        value = QByteArray(view.constData(), view.size());
    } else if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            ownData(item);
        value = list;
    } else {
        QVariantMap map = value.toMap();
        for (QVariant& item : map)
            ownData(item);
        value = map;
    }
}

} // namespace

std::optional<PAConfigurationRecords::Configuration> PAConfigurationRecords::parseData(const QByteArray& data,
                                                                                       QString* error)
{
    QString reason;
    // An encoded file is mostly its archive: read where it lies (in `data`,
    // or in the parsed XML) rather than copied, which at launch spares the
    // agent megabytes of memory to touch before its first answer. Only the
    // archive's reading is kept, and it copies what it makes; any other file
    // is read with copies.
    {
        std::shared_ptr<const void> tree;
        std::optional<QVariant> shared = PropertyList::fromDataSharingData(data, &reason, &tree);
        if (shared && wrapperCount(*shared) == 1)
            return parse(*shared, error);
        // A plain XML file is read from the same parse, with copies of what
        // would outlive it.
        if (shared && tree) {
            ownData(*shared);
            tree.reset();
            return parse(*shared, error);
        }
        if (!shared && !BinaryPlistReader::isBinary(data)) {
            fail(error, QStringLiteral("not a property list (%1)").arg(reason));
            return std::nullopt;
        }
    }
    const std::optional<QVariant> content = PropertyList::fromData(data, &reason);
    if (!content) {
        fail(error, QStringLiteral("not a property list (%1)").arg(reason));
        return std::nullopt;
    }
    return parse(*content, error);
}

std::optional<PAConfigurationRecords::Configuration> PAConfigurationRecords::parse(const QVariant& content,
                                                                                   QString* error)
{
    if (content.typeId() != QMetaType::QVariantList) {
        fail(error, QStringLiteral("the file is not a property-list array"));
        return std::nullopt;
    }
    const QVariantList fileArray = content.toList();
    if (!checkRecordCount(uint64_t(fileArray.size()), error) || !checkElements(fileArray, "file", error))
        return std::nullopt;

    Configuration configuration;
    // Exactly one wrapper makes an encoded file; none or several, a plain one.
    if (wrapperCount(content) == 1) {
        std::optional<KeyedArchiveReader> archive;
        for (const QVariant& element : fileArray) {
            const QVariantMap map = element.toMap();
            const auto it = map.constFind(kWrapperClass);
            if (it == map.constEnd())
                continue;
            if (it->typeId() != QMetaType::QByteArray) {
                fail(error, QStringLiteral("the wrapper's \"PalisorConfiguration\" is not data"));
                return std::nullopt;
            }
            archive.emplace();
            if (!archive->open(it->toByteArray()) || !archive->check()) {
                fail(error, QStringLiteral("the wrapper's archive is malformed (%1)").arg(archive->error()));
                return std::nullopt;
            }
            KeyedArchiveReader::Item root;
            if (!archive->item(archive->rootUid(), root) || root.kind != KeyedArchiveReader::Kind::Array) {
                fail(error, QStringLiteral("the wrapper's archive does not hold an array"));
                return std::nullopt;
            }
            if (!checkRecordCount(root.objects.count, error))
                return std::nullopt;
        }
        if (!archive) {
            fail(error, QStringLiteral("the wrapper holds no \"PalisorConfiguration\""));
            return std::nullopt;
        }
        if (!ArchivedRecords(*archive).read(configuration, error))
            return std::nullopt;
    } else {
        for (qsizetype i = 0; i < fileArray.size(); ++i)
            if (!readRecord(VariantRecord(fileArray.at(i)), i, configuration, error))
                return std::nullopt;
    }
    // A flipped bit in the wrapper's class, say, leaves records of no kind
    // we read: running on as an empty configuration would pass every app and
    // send the empty rule set back at exit.
    if (!holdsKnownRecord(configuration)) {
        fail(error, QStringLiteral("it holds no record of a kind this agent reads"));
        return std::nullopt;
    }
    return configuration;
}

QString PAConfigurationRecords::loadedAppPath(const AppRecord& record)
{
    if (!record.appIsBundle || record.appPath.endsWith(QLatin1String(".app")))
        return record.appPath;
    QString path;
    for (const QString& component : record.appPath.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + component;
        if (path.endsWith(QLatin1String(".app")))
            break;
    }
    path.replace(QLatin1String("//"), QLatin1String("/"));
    path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}
