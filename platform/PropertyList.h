#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// A keyed archive's object reference (the plist UID type).
struct PlistUid
{
    quint64 value = 0;
    bool operator==(const PlistUid& other) const { return value == other.value; }
};
Q_DECLARE_METATYPE(PlistUid)

// Property lists as QVariant trees:
//   dictionary QVariantMap, array QVariantList, string QString, data QByteArray,
//   date QDateTime (UTC), boolean bool, integer qlonglong, real double,
//   UID PlistUid.
// Any integral QVariant is written as an integer and any floating one as a real.
class PropertyList
{
public:
    enum class Format { Xml, Binary };

    // The plist type a QVariant is written as. Every writer decides by this,
    // so that an integral or floating value is the same type in every form.
    enum class Kind {
        Unsupported,
        Boolean,
        Integer,
        UnsignedInteger,
        Real,
        String,
        Data,
        Date,
        Uid,
        Array,
        StringArray,
        Dictionary,
    };
    static Kind kindOf(const QVariant& value);

    // Reads XML or binary. nullopt (and a reason in *error) when the bytes are
    // not a property list.
    static std::optional<QVariant> fromData(const QByteArray& data, QString* error = nullptr);
    // As fromData(), but the data values of a binary list are views into
    // `data`, not copies: they hold only while `data` lives unchanged. For a
    // reader that keeps nothing of them, such as the archive inside a large
    // file, which would otherwise be copied whole. Given `tree`, an XML
    // list's data values are views too, into the parsed tree that `tree`
    // then holds: they hold only while it is kept.
    static std::optional<QVariant> fromDataSharingData(const QByteArray& data, QString* error = nullptr,
                                                       std::shared_ptr<const void>* tree = nullptr);
    // What fromData() would make of the bytes, found without making it:
    // nullopt (and the reason fromData() gives) when it would refuse them,
    // else whether the value is a dictionary.
    static std::optional<bool> holdsDictionary(const QByteArray& data, QString* error = nullptr);
    // Empty when the value holds something a plist cannot carry.
    static QByteArray toData(const QVariant& value, Format format = Format::Xml);

    // Files are read whole only when they are regular files of at most this
    // size: some lie where other users can put what they like (the
    // Info.plist of a running program's bundle), and a FIFO or /dev/zero
    // there must neither hold the reader nor fill its memory. The largest
    // real ones, a configuration of 100,000 apps or user defaults grown by
    // years of use, are tens of megabytes.
    static constexpr qint64 kLargestFile = qint64(512) << 20;
    static std::optional<QVariant> readFile(const QString& path, QString* error = nullptr,
                                            qint64 largestFile = kLargestFile);
    // Atomic: a reader sees the old file or the whole new one, never a part.
    static bool writeFile(const QString& path, const QVariant& value, Format format = Format::Xml,
                          QString* error = nullptr);

private:
    // An XML list; with `tree`, its data values are views into the parsed
    // tree, which `tree` then holds.
    static std::optional<QVariant> m_fromXml(const QByteArray& data, QString* error,
                                             std::shared_ptr<const void>* tree);
};
