#pragma once

#include "platform/KernelEventSocket.h"

#include <QByteArray>

// Report n about `pid`, as the connection-report extension sends it: a
// passed one with six fields, or, every seventh, a blocked one that names
// the program. Its address changes with n, so every row is a new one.
inline QByteArray connectionRecord(qint64 n, qint64 pid, const QByteArray& program)
{
    QByteArray line = QByteArrayLiteral("0 10.") + QByteArray::number((n >> 16) & 255) + '.' +
                      QByteArray::number((n >> 8) & 255) + '.' + QByteArray::number(n & 255) + " 443 " +
                      QByteArray::number(pid) + " 6 0";
    if (n % 7 == 0)
        line += ' ' + program;
    return KernelEventSocket::encode(KernelEventSocket::kConnectionEventCode, line);
}
