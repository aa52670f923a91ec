#pragma once

#include <QByteArray>

// Splits what a pipe brings into lines of at most `longest` bytes; a longer
// line is dropped whole, however much of it comes.
class BoundedLines
{
public:
    explicit BoundedLines(qsizetype longest)
        : m_longest(longest)
    {
    }

    // Hands each line completed by `bytes` to `line` (without its end),
    // until `line` returns false.
    template <typename Receiver> void feed(const char* bytes, qsizetype size, Receiver&& line)
    {
        for (qsizetype i = 0; i < size; ++i) {
            if (bytes[i] != '\n') {
                if (m_line.size() < m_longest)
                    m_line.append(bytes[i]);
                else
                    m_overlong = true;
                continue;
            }
            const QByteArray complete = m_line;
            const bool overlong = m_overlong;
            m_line.clear();
            m_overlong = false;
            if (!overlong && !line(complete))
                return;
        }
    }

    void clear()
    {
        m_line.clear();
        m_overlong = false;
    }

private:
    const qsizetype m_longest;
    QByteArray m_line;
    bool m_overlong = false;
};
