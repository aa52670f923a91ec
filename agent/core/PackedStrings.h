#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <cstring>
#include <optional>

// A list of texts held in one block of UTF-8. Every managed app keeps its
// binaries and matches: with ten thousand apps that is two hundred thousand
// texts, and one QString each (UTF-16, a header and an allocation of its own)
// took about three times the memory. An app's binaries mostly lie in one
// folder, so each text keeps only what differs from the one before it: the
// length it shares with it, the length of the rest, and the rest. Copies
// share the block, as a QStringList's do. A list with a text that UTF-8
// cannot carry (half of a surrogate pair) is kept in UTF-16 as it came, so
// that nothing saved changes on its way through.
class PackedStrings
{
public:
    class Builder;

    PackedStrings() = default;
    PackedStrings(const QStringList& texts); // NOLINT(google-explicit-constructor): stands in for a list

    QStringList toList() const;
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Calls `visit` with each text in order, as a view that lasts until
    // `visit` returns; stops early when `visit` returns true, and then returns
    // true.
    template <typename Visit> bool any(Visit visit) const
    {
        const char* at = m_bytes.constData();
        const char* end = at + m_bytes.size();
        if (m_wide) {
            QVarLengthArray<char16_t, 256> text;
            while (at < end) {
                text.resize(readLength(at));
                std::memcpy(text.data(), at, static_cast<size_t>(text.size()) * sizeof(char16_t));
                at += text.size() * qsizetype(sizeof(char16_t));
                if (visit(QAnyStringView(QStringView(text.constData(), text.size()))))
                    return true;
            }
            return false;
        }
        QVarLengthArray<char, 512> text;
        while (at < end) {
            const qsizetype shared = readLength(at);
            const qsizetype rest = readLength(at);
            // Shrinking keeps the shared beginning in place.
            text.resize(shared + rest);
            std::memcpy(text.data() + shared, at, static_cast<size_t>(rest));
            at += rest;
            if (visit(QAnyStringView(QUtf8StringView(text.constData(), text.size()))))
                return true;
        }
        return false;
    }

    friend bool operator==(const PackedStrings& a, const PackedStrings& b)
    {
        return a.m_count == b.m_count && a.m_wide == b.m_wide && a.m_bytes == b.m_bytes;
    }

    // The same texts in a block of their own: one kept from a block made on
    // another thread would pin that thread's freed memory around it.
    PackedStrings detached() const;

private:
    static qsizetype readLength(const char*& at)
    {
        qsizetype length = 0;
        int shift = 0;
        unsigned char byte = 0;
        do {
            byte = static_cast<unsigned char>(*at++);
            length |= qsizetype(byte & 0x7f) << shift;
            shift += 7;
        } while (byte & 0x80);
        return length;
    }

    void m_appendLength(quint64 length);

    QByteArray m_bytes;
    qint32 m_count = 0;
    // The texts are held as they came, in UTF-16, each behind its length.
    bool m_wide = false;
};

// Packs texts one at a time, as a reader meets them, with no list of them in
// between: a configuration's two hundred thousand binaries and matches would
// otherwise each be made as a QString first. UTF-8, nearly every path and
// match as it lies in the file, goes straight in; after the first text UTF-8
// cannot carry the rest is gathered as a list and packed at the end, in
// UTF-16. Either way the result equals PackedStrings(list) of the same texts.
// take() starts the builder afresh and keeps its room for the next list,
// whose block is then made once, at its size.
class PackedStrings::Builder
{
public:
    // `text` is valid UTF-8.
    void appendUtf8(QByteArrayView text);
    void append(const QString& text);
    PackedStrings take();

private:
    QByteArray m_bytes;
    qint32 m_count = 0;
    qsizetype m_previousAt = 0;
    qsizetype m_previousSize = 0;
    std::optional<QStringList> m_list;
};
