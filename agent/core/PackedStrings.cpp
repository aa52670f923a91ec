#include "core/PackedStrings.h"

#include <algorithm>

PackedStrings::PackedStrings(const QStringList& texts)
    : m_count(static_cast<qint32>(texts.size()))
{
    if (texts.isEmpty())
        return;
    for (const QString& text : texts)
        if (!text.isValidUtf16()) {
            m_wide = true;
            for (const QString& wide : texts) {
                m_appendLength(static_cast<quint64>(wide.size()));
                m_bytes.append(reinterpret_cast<const char*>(wide.utf16()),
                               wide.size() * qsizetype(sizeof(char16_t)));
            }
            m_bytes.squeeze();
            return;
        }
    QList<QByteArray> encoded;
    encoded.reserve(texts.size());
    qsizetype total = 0;
    for (const QString& text : texts) {
        encoded.append(text.toUtf8());
        total += encoded.constLast().size() + 6;
    }
    m_bytes.reserve(total);
    const QByteArray* previous = nullptr;
    for (const QByteArray& bytes : std::as_const(encoded)) {
        qsizetype shared = 0;
        if (previous) {
            const qsizetype most = std::min(previous->size(), bytes.size());
            while (shared < most && previous->at(shared) == bytes.at(shared))
                ++shared;
        }
        m_appendLength(static_cast<quint64>(shared));
        m_appendLength(static_cast<quint64>(bytes.size() - shared));
        m_bytes.append(bytes.constData() + shared, bytes.size() - shared);
        previous = &bytes;
    }
    // The block stays as long as the app: no room left over.
    m_bytes.squeeze();
}

QStringList PackedStrings::toList() const
{
    QStringList texts;
    texts.reserve(m_count);
    any([&](QAnyStringView text) {
        texts.append(text.toString());
        return false;
    });
    return texts;
}

void PackedStrings::m_appendLength(quint64 length)
{
    do {
        const char byte = static_cast<char>((length & 0x7f) | (length > 0x7f ? 0x80 : 0));
        m_bytes.append(byte);
        length >>= 7;
    } while (length);
}
