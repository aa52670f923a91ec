#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QObject>
#include <QString>

#include <memory>

// One drag of an item within the view that shows it. The drag's data holds,
// under a private type, a token of this drag alone, and the item itself is
// kept: a drop moves that very item, never whatever stands at an index by
// the time the drop comes, and data of an earlier drag or from another
// program (text included) moves nothing. Main thread only.
template <typename Item> class ReorderDrag
{
public:
    explicit ReorderDrag(QString type)
        : m_type(std::move(type))
    {
    }

    const QString& type() const { return m_type; }

    // A drag of `item` starts: its data goes on `pasteboard`.
    void begin(const std::shared_ptr<Item>& item, QMimeData& pasteboard)
    {
        m_item = item;
        m_token = QByteArray::number(++m_drags);
        pasteboard.setData(m_type, m_token);
    }

    // The item of the drag under way, when `data` is its data and `source`
    // is `view`, where it started; null otherwise, or once the item is gone.
    std::shared_ptr<Item> item(const QMimeData* data, const QObject* source, const QObject* view) const
    {
        if (!data || !source || source != view || m_token.isEmpty() || data->data(m_type) != m_token)
            return nullptr;
        return m_item.lock();
    }

    // The drop has been taken: its data moves nothing more.
    void end()
    {
        m_token.clear();
        m_item.reset();
    }

private:
    const QString m_type;
    QByteArray m_token;
    std::weak_ptr<Item> m_item;
    quint64 m_drags = 0;
};
