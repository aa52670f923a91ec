/*
 * Opens a binary property list in place and decodes its objects only when they are asked for.
 * open() reads the 32-byte trailer for the offset and reference widths, the object count, the top
 * object and the start of the offset table, and checks each of these against the buffer.
 * m_checkGraph() then walks everything the top object reaches, using an explicit stack instead of
 * recursion. After that, object() decodes one object by looking up its offset and reading its
 * marker byte, and reference() follows a container's n-th reference. Every read of object bytes is
 * bounded by m_objectsEnd, which is the start of the offset table.
 */
#include "platform/BinaryPlistReader.h"

#include "platform/PlistNode.h"
#include "platform/ReadBounds.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The header is the eight bytes that isBinary() matches, and the trailer fills the last 32 bytes
// of the buffer.
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;

// Writes the reason only when the caller passed somewhere to put it, then returns false so that a
// failing check can be written as a single return statement.
bool fail(QString* error, const char* reason)
{
    if (error)
        *error = QString::fromLatin1(reason);
    return false;
}

// Reads an unsigned big-endian number `width` bytes long. Widths 1, 2, 4 and 8 go through
// qFromBigEndian, and any other width is folded byte by byte: width 3 over the bytes 01 02 03
// gives 0x010203. The callers here never pass a width above 8.
uint64_t bigEndian(const uchar* at, int width)
{
    // Offsets and references, read for every object, are one to four bytes.
    switch (width) {
    case 1:
        return at[0];
    case 2:
        return qFromBigEndian<quint16>(at);
    case 4:
        return qFromBigEndian<quint32>(at);
    case 8:
        return qFromBigEndian<quint64>(at);
    default:
        break;
    }
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | at[i];
    return value;
}

} // namespace

// m_data keeps the bytes alive, so m_begin and every Object's content pointer stay valid while the
// reader lives and is not reopened. In the trailer, bytes 6 and 7 hold the two widths, followed by
// three 8-byte big-endian fields.
bool BinaryPlistReader::open(const QByteArray& data, QString* error)
{
    // The size check requires at least 40 bytes, so that the header and the trailer can never
    // overlap.
    if (!isBinary(data) || data.size() < kHeaderSize + kTrailerSize)
        return fail(error, "not a binary property list");
    m_data = data;
    m_begin = reinterpret_cast<const uchar*>(m_data.constData());
    const uchar* trailer = m_begin + m_data.size() - kTrailerSize;
    m_offsetSize = trailer[6];
    m_referenceSize = trailer[7];
    m_objectCount = bigEndian(trailer + 8, 8);
    m_topObject = bigEndian(trailer + 16, 8);
    const uint64_t tableOffset = bigEndian(trailer + 24, 8);
    // room is the number of bytes before the trailer, and the whole offset table must fit inside
    // it.
    const uint64_t room = static_cast<uint64_t>(m_data.size() - kTrailerSize);
    if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
        return fail(error, "binary property list with an unknown offset or reference size");
    if (m_objectCount == 0 || m_topObject >= m_objectCount)
        return fail(error, "binary property list without its top object");
    // The table size is checked by dividing instead of multiplying, so a huge object count cannot
    // overflow. For example, with room 100, a table offset of 60 and an offset width of 2, at most
    // 20 objects are allowed.
    if (tableOffset < static_cast<uint64_t>(kHeaderSize) || tableOffset > room ||
        m_objectCount > (room - tableOffset) / static_cast<uint64_t>(m_offsetSize))
        return fail(error, "binary property list whose offset table lies outside it");
    m_offsets = m_begin + tableOffset;
    // Object bytes end where the offset table begins, and object() and m_integer() refuse anything
    // that reaches past this point.
    m_objectsEnd = m_offsets;
    switch (m_checkGraph()) {
    case Graph::Sound:
        return true;
    case Graph::Damaged:
        return fail(error, "binary property list with a damaged object, or one that contains itself");
    case Graph::TooDeep:
        if (error)
            *error = QStringLiteral("binary property list nested more than %1 levels deep")
                         .arg(ReadBounds::kMaxDepth);
        return false;
    }
    return false;
}

// Walks every object the top object reaches, once each, without recursion.
// A chain of containers longer than any reader may descend is refused here,
// before anything is built from it.
BinaryPlistReader::Graph BinaryPlistReader::m_checkGraph() const
{
    // An object marked Open is a container that is still on the path, so meeting an Open child
    // means the container reaches itself. An object marked Done has already been checked, so an
    // object shared by several containers is walked only once.
    enum class State : uint8_t { New, Open, Done };
    std::vector<State> states(m_objectCount, State::New);
    struct Step
    {
        Object container;
        uint64_t index;
        uint64_t next;
    };
    std::vector<Step> path;
    // Decodes one object. A scalar is marked Done at once, and a container is pushed with its
    // cursor at its first reference. Returns false when the object cannot be decoded.
    const auto enter = [&](uint64_t index) {
        Object object;
        if (!this->object(index, object))
            return false;
        if (object.type != Type::Array && object.type != Type::Dictionary) {
            states[index] = State::Done;
            return true;
        }
        states[index] = State::Open;
        path.push_back({object, index, 0});
        return true;
    };
    if (!enter(m_topObject))
        return Graph::Damaged;
    while (!path.empty()) {
        Step& step = path.back();
        // A dictionary of `count` pairs has twice that many references, with all the keys first.
        const uint64_t references =
            step.container.type == Type::Dictionary ? 2 * step.container.count : step.container.count;
        if (step.next == references) {
            states[step.index] = State::Done;
            path.pop_back();
            continue;
        }
        // The cursor advances before the child is entered, because enter() pushes onto path and
        // can reallocate it, which would leave `step` dangling. Nothing after that call uses
        // `step`.
        const uint64_t n = step.next++;
        uint64_t child = 0;
        if (!reference(step.container, n, child))
            return Graph::Damaged;
        // A reference below count falls in the key half of a dictionary.
        if (step.container.type == Type::Dictionary && n < step.container.count) {
            // Keys are strings.
            Object key;
            if (!object(child, key) || key.type != Type::String)
                return Graph::Damaged;
        }
        switch (states[child]) {
        case State::Done:
            break;
        case State::Open:
            return Graph::Damaged;
        // Only a container makes path grow. Because the top container sits at depth 0, a path
        // holding kMaxDepth + 2 containers has reached depth kMaxDepth + 1 and is refused.
        case State::New:
            if (!enter(child))
                return Graph::Damaged;
            // The top container is at depth 0.
            if (path.size() > static_cast<size_t>(ReadBounds::kMaxDepth) + 1)
                return Graph::TooDeep;
            break;
        }
    }
    return Graph::Sound;
}

// Refuses a read that starts inside the header or runs past the objects. `width` can be up to 16
// bytes here.
bool BinaryPlistReader::m_integer(const uchar* at, int width, uint64_t& value) const
{
    if (at < m_begin + kHeaderSize || width > m_objectsEnd - at)
        return false;
    // Integers wider than 64 bits keep their low 64 bits.
    value = width > 8 ? bigEndian(at + width - 8, 8) : bigEndian(at, width);
    return true;
}

// A marker's count: in its low nibble, or as an integer object after it.
bool BinaryPlistReader::m_sized(const uchar* at, uint8_t marker, uint64_t& count, const uchar*& content) const
{
    // When the low nibble is 0xf, the count follows as an integer object: its marker has high
    // nibble 1 and a low nibble giving the log2 of its width. For example, the bytes 5f 10 20 mean
    // 32 units, with the content starting 3 bytes after the marker.
    const uint8_t low = marker & 0x0f;
    if (low != 0x0f) {
        count = low;
        content = at + 1;
        return true;
    }
    if (m_objectsEnd - at < 2 || (at[1] & 0xf0) != 0x10)
        return false;
    const int width = 1 << (at[1] & 0x0f);
    if (width > 8 || !m_integer(at + 2, width, count))
        return false;
    content = at + 2 + width;
    return true;
}

// The offset must fall past the header and before m_objectsEnd, which guarantees that the marker
// byte itself can be read. The high nibble of the marker then picks the type.
bool BinaryPlistReader::object(uint64_t index, Object& out) const
{
    if (index >= m_objectCount)
        return false;
    const uint64_t offset = bigEndian(m_offsets + index * static_cast<uint64_t>(m_offsetSize), m_offsetSize);
    if (offset < static_cast<uint64_t>(kHeaderSize) ||
        offset >= static_cast<uint64_t>(m_objectsEnd - m_begin))
        return false;
    const uchar* at = m_begin + offset;
    const uint8_t marker = at[0];
    // room counts the marker byte as well, so a payload fits only when its width is less than
    // room.
    const uint64_t room = static_cast<uint64_t>(m_objectsEnd - at);
    out = Object();
    switch (marker >> 4) {
    case 0x0:
        if (marker != 0x08 && marker != 0x09)
            return false;
        out.type = Type::Boolean;
        out.value = marker == 0x09 ? 1 : 0;
        return true;
    case 0x1: {
        // An integer is 1 << n bytes wide, up to 16 bytes. m_integer keeps the low 64 bits of a
        // wider one.
        const int width = 1 << (marker & 0x0f);
        if (width > 16)
            return false;
        out.type = Type::Integer;
        return m_integer(at + 1, width, out.value);
    }
    case 0x2:
    case 0x3: {
        const int width = 1 << (marker & 0x0f);
        // Reals are 4 or 8 bytes wide and dates only 8. For example, marker 0x23 is an 8-byte
        // real, and it needs a room of at least 9 bytes.
        if ((marker >> 4 == 0x2 && width != 4 && width != 8) || (marker >> 4 == 0x3 && width != 8) ||
            static_cast<uint64_t>(width) >= room)
            return false;
        const uint64_t bits = bigEndian(at + 1, width);
        out.type = marker >> 4 == 0x2 ? Type::Real : Type::Date;
        // A four-byte real is stored as a float and is widened to double.
        out.real = width == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)))
                              : std::bit_cast<double>(bits);
        return true;
    }
    case 0x4:
    case 0x5:
    case 0x6: {
        if (!m_sized(at, marker, out.count, out.content))
            return false;
        out.type = marker >> 4 == 0x4 ? Type::Data : Type::String;
        out.wide = marker >> 4 == 0x6;
        const uint64_t unit = out.wide ? 2 : 1;
        // The count is compared with the bytes that remain by dividing rather than multiplying, so
        // a huge count cannot overflow. A UTF-16 string counts two-byte code units.
        return out.count <= static_cast<uint64_t>(m_objectsEnd - out.content) / unit;
    }
    case 0x8: {
        // A UID is one more byte wide than its low nibble gives, which allows 1 to 16 bytes;
        // anything wider than 8 is refused.
        const int width = (marker & 0x0f) + 1;
        if (width > 8)
            return false;
        out.type = Type::Uid;
        return m_integer(at + 1, width, out.value);
    }
    // Sets are read as arrays, as libplist reads them.
    case 0xa:
    case 0xc:
    case 0xd: {
        if (!m_sized(at, marker, out.count, out.content))
            return false;
        out.type = marker >> 4 == 0xd ? Type::Dictionary : Type::Array;
        const uint64_t references = out.type == Type::Dictionary ? 2 : 1;
        // The two divisions bound count by the number of whole references that fit before
        // m_objectsEnd, which is half as many for a dictionary, without computing a product that
        // could overflow.
        const uint64_t available = static_cast<uint64_t>(m_objectsEnd - out.content) /
                                   static_cast<uint64_t>(m_referenceSize) / references;
        return out.count <= available;
    }
    default:
        return false;
    }
}

// The caller keeps n below count, or below twice count for a dictionary. object() has already
// checked that this many references fit before m_objectsEnd, and that check is what keeps this
// read inside the bytes.
bool BinaryPlistReader::reference(const Object& container, uint64_t n, uint64_t& index) const
{
    index = bigEndian(container.content + n * static_cast<uint64_t>(m_referenceSize), m_referenceSize);
    return index < m_objectCount;
}

// libplist copies an ASCII-marked string as a C string, so it ends at its
// first NUL; a UTF-16 one it converts whole.
QString BinaryPlistReader::text(const Object& string)
{
    // The bytes of an ASCII-marked string are decoded as UTF-8, so any byte of 0x80 or above is
    // read as part of a UTF-8 sequence.
    const uint64_t length = m_textLength(string);
    if (!string.wide)
        return QString::fromUtf8(reinterpret_cast<const char*>(string.content),
                                 static_cast<qsizetype>(length));
    QString result(static_cast<qsizetype>(length), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    // Each big-endian code unit is built with its high byte first. Surrogate pairs are copied
    // exactly as they are stored.
    for (uint64_t i = 0; i < length; ++i)
        out[i] = static_cast<char16_t>((string.content[2 * i] << 8) | string.content[2 * i + 1]);
    return result;
}

// The returned view points into the reader's own bytes, so it stays valid only as long as the
// reader does.
std::optional<QByteArrayView> BinaryPlistReader::asciiText(const Object& string)
{
    if (string.type != Type::String || string.wide)
        return std::nullopt;
    const uint64_t length = m_textLength(string);
    for (uint64_t i = 0; i < length; ++i)
        if (string.content[i] >= 0x80)
            return std::nullopt;
    return QByteArrayView(reinterpret_cast<const char*>(string.content), static_cast<qsizetype>(length));
}

// A UTF-16 length is its count of code units. An ASCII length stops at the first NUL, so "ab\0cd"
// with a count of 5 has a length of 2.
uint64_t BinaryPlistReader::m_textLength(const Object& string)
{
    if (string.wide)
        return string.count;
    const void* end = std::memchr(string.content, 0, string.count);
    return end ? static_cast<uint64_t>(static_cast<const uchar*>(end) - string.content) : string.count;
}

// Compares the string without building a QString. For UTF-16, each code unit must have a zero high
// byte and a low byte equal to the Latin-1 character, so "é" matches only U+00E9.
bool BinaryPlistReader::textEquals(const Object& string, QLatin1StringView expected)
{
    if (string.type != Type::String || m_textLength(string) != static_cast<uint64_t>(expected.size()))
        return false;
    if (!string.wide)
        return std::memcmp(string.content, expected.data(), expected.size()) == 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        if (string.content[2 * i] != 0 ||
            string.content[2 * i + 1] != static_cast<uchar>(expected[i].unicode()))
            return false;
    return true;
}

// Copies `count` bytes. object() has already checked that these bytes lie before m_objectsEnd.
QByteArray BinaryPlistReader::data(const Object& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.content), static_cast<qsizetype>(data.count));
}

// The date is clamped so that converting it to int64 is defined, and a NaN or infinite date
// becomes 0. It is then split into whole seconds, cast to 32 bits, and microseconds. For example,
// 12.25 gives 12 and 250000, and -1.5 gives -1 and 500000, since the fraction is taken as an
// absolute value.
qint64 BinaryPlistReader::dateMSecs(const Object& date)
{
    // Out of range, libplist's own conversion is undefined; here such a date
    // stays finite.
    const double seconds = std::isfinite(date.real) ? std::clamp(date.real, -9.0e18, 9.0e18) : 0.0;
    const double whole = std::trunc(seconds);
    const qint64 sec = static_cast<int32_t>(static_cast<int64_t>(whole));
    const qint64 usec = static_cast<int32_t>(std::fabs(seconds - whole) * 1000000.0);
    return plistDateMSecs(sec, usec);
}
