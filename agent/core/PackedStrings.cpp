/*
 * Packs texts as prefix-shared UTF-8 entries, or as raw UTF-16 when any text is not valid UTF-16;
 * the list constructor and Builder write the layout that any() walks, and toList() rebuilds
 * QStrings through any().
 */
#include "core/PackedStrings.h"

#include <algorithm>

namespace {

void appendLength(QByteArray& bytes, quint64 length)
{
    do {
        // Seven bits a byte, lowest first, the top bit marking more to come: 300 writes 0xAC then
        // 0x02, and 0 still writes one byte.
        const char byte = static_cast<char>((length & 0x7f) | (length > 0x7f ? 0x80 : 0));
        bytes.append(byte);
        length >>= 7;
    } while (length);
}

} // namespace

PackedStrings::PackedStrings(const QStringList& texts)
{
    // One invalid text sends the whole list to the wide layout, written here without the Builder.
    for (const QString& text : texts)
        if (!text.isValidUtf16()) {
            m_count = static_cast<qint32>(texts.size());
            m_wide = true;
            for (const QString& wide : texts) {
                m_appendLength(static_cast<quint64>(wide.size()));
                m_bytes.append(reinterpret_cast<const char*>(wide.utf16()),
                               wide.size() * qsizetype(sizeof(char16_t)));
            }
            m_bytes.squeeze();
            return;
        }
    Builder builder;
    for (const QString& text : texts)
        builder.appendUtf8(text.toUtf8());
    *this = builder.take();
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
    appendLength(m_bytes, length);
}

PackedStrings PackedStrings::detached() const
{
    PackedStrings copy;
    // Built from a pointer and a size, so the bytes are copied rather than shared.
    copy.m_bytes = QByteArray(m_bytes.constData(), m_bytes.size());
    copy.m_count = m_count;
    copy.m_wide = m_wide;
    return copy;
}

void PackedStrings::Builder::appendUtf8(QByteArrayView text)
{
    if (m_list) {
        m_list->append(QString::fromUtf8(text));
        return;
    }
    // The room holds the block so far and, behind it, the previous text
    // whole: its entry keeps only what it does not share with the one before.
    const char* previous = m_bytes.constData() + m_previousAt;
    const qsizetype most = std::min(m_previousSize, text.size());
    qsizetype shared = 0;
    while (shared < most && previous[shared] == text.at(shared))
        ++shared;
    // Drops the trailing copy of the previous text; the first time both offsets are 0, so nothing
    // is shared. With "/usr/bin/a" before "/usr/bin/b" the entry is 9, 1, "b".
    m_bytes.resize(m_previousAt);
    appendLength(m_bytes, static_cast<quint64>(shared));
    appendLength(m_bytes, static_cast<quint64>(text.size() - shared));
    m_bytes.append(text.data() + shared, text.size() - shared);
    m_previousAt = m_bytes.size();
    m_previousSize = text.size();
    m_bytes.append(text.data(), text.size());
    ++m_count;
}

void PackedStrings::Builder::append(const QString& text)
{
    if (!m_list) {
        if (text.isValidUtf16()) {
            appendUtf8(text.toUtf8());
            return;
        }
        PackedStrings sofar;
        // Only the entries, not the trailing copy, are decoded back, so the list holds every text
        // so far.
        sofar.m_bytes = m_bytes.left(m_previousAt);
        sofar.m_count = m_count;
        m_list = sofar.toList();
    }
    m_list->append(text);
}

PackedStrings PackedStrings::Builder::take()
{
    PackedStrings packed;
    if (m_list) {
        // The list holds an invalid text, so this takes the wide layout.
        packed = PackedStrings(*m_list);
    } else if (m_count > 0) {
        // A block of its own at its size; the room stays for the next list.
        packed.m_bytes = QByteArray(m_bytes.constData(), m_previousAt);
        packed.m_count = m_count;
    }
    m_bytes.resize(0);
    m_count = 0;
    m_previousAt = 0;
    m_previousSize = 0;
    m_list.reset();
    return packed;
}
