#include "platform/store/ValueBinding.h"

#include "platform/store/PreparedList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace corvane::store {

QString quoted(const QString &identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

namespace {

std::atomic<qint64> g_textBytesBound { 0 };

// UTF-8 for SQLite straight from UTF-16: binding UTF-16 makes SQLite copy it and convert it again
// at every step. A lone surrogate becomes U+FFFD, as SQLite's own conversion does. `out` has room
// for three bytes per UTF-16 unit; answers how many it wrote.
size_t writeUtf8(const QString &text, char *out)
{
    char *q = out;
    const ushort *p = text.utf16();
    const ushort *const end = p + text.size();
    while (p < end) {
        uint c = *p++;
        if (c < 0x80) {
            *q++ = char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(ushort(c), *p++);
        else if (QChar::isSurrogate(c))
            c = 0xFFFD;
        if (c < 0x800) {
            *q++ = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *q++ = char(0xE0 | (c >> 12));
            *q++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            *q++ = char(0xF0 | (c >> 18));
            *q++ = char(0x80 | ((c >> 12) & 0x3F));
            *q++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *q++ = char(0x80 | (c & 0x3F));
    }
    return size_t(q - out);
}

void appendUtf8(const QString &text, std::string &out)
{
    out.resize(size_t(text.size()) * 3);
    out.resize(writeUtf8(text, out.data()));
}

// Texts longer than this, bound without a buffer of the caller's, are handed to SQLite in a
// buffer of their own that it frees: a buffer kept for the thread would stay as large as the
// longest text it ever held.
constexpr qsizetype kOwnBufferFrom = 64 * 1024;

} // namespace

void bindValue(sqlite3_stmt *stmt, int index, ValueKind kind, const QVariant &value, std::string *scratch)
{
    if (!value.isValid()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    // With scratch the bytes stay put until the statement runs, so SQLite need not copy them.
    auto bindBytes = [&](const char *data, size_t size, bool text) {
        if (text)
            g_textBytesBound += qint64(size);
        if (scratch && data != scratch->data()) {
            scratch->assign(data, size);
            data = scratch->data();
        }
        auto destructor = scratch ? SQLITE_STATIC : SQLITE_TRANSIENT;
        if (text)
            sqlite3_bind_text(stmt, index, data, int(size), destructor);
        else
            sqlite3_bind_blob(stmt, index, data, int(size), destructor);
    };
    auto bindText = [&](const QByteArray &utf8) { bindBytes(utf8.constData(), size_t(utf8.size()), true); };
    switch (kind) {
    case ValueKind::Text:
        if (value.userType() == QMetaType::QStringList) {
            // One text handed over in the pieces it was made of.
            bindValue(stmt, index, kind,
                      QVariant(static_cast<const QStringList *>(value.constData())->join(QString())),
                      scratch);
        } else if (value.userType() == QMetaType::QString && !scratch
                   && static_cast<const QString *>(value.constData())->size() >= kOwnBufferFrom) {
            const QString &text = *static_cast<const QString *>(value.constData());
            auto *utf8 = static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(text.size()) * 3));
            if (!utf8)
                throw std::bad_alloc();
            const size_t size = writeUtf8(text, utf8);
            g_textBytesBound += qint64(size);
            sqlite3_bind_text64(stmt, index, utf8, size, sqlite3_free, SQLITE_UTF8);
        } else if (value.userType() == QMetaType::QString) {
            thread_local std::string buffer;
            std::string &utf8 = scratch ? *scratch : buffer;
            appendUtf8(*static_cast<const QString *>(value.constData()), utf8);
            bindBytes(utf8.data(), utf8.size(), true);
        } else {
            bindText(value.toString().toUtf8());
        }
        break;
    case ValueKind::Integer:
        sqlite3_bind_int64(stmt, index, value.toLongLong());
        break;
    case ValueKind::Double:
        sqlite3_bind_double(stmt, index, value.toDouble());
        break;
    case ValueKind::Bool:
        sqlite3_bind_int64(stmt, index, value.toBool() ? 1 : 0);
        break;
    case ValueKind::Date: {
        const QDateTime d = value.toDateTime();
        if (d.isValid())
            sqlite3_bind_int64(stmt, index, d.toMSecsSinceEpoch());
        else
            sqlite3_bind_null(stmt, index);
        break;
    }
    case ValueKind::Uuid: {
        const QUuid u = value.value<QUuid>();
        uchar b[16];
        qToBigEndian(u.data1, b);
        qToBigEndian(u.data2, b + 4);
        qToBigEndian(u.data3, b + 6);
        memcpy(b + 8, u.data4, 8);
        bindBytes(reinterpret_cast<const char *>(b), 16, false);
        break;
    }
    case ValueKind::Url:
        bindText(value.toUrl().toEncoded());
        break;
    case ValueKind::Bytes: {
        const QByteArray b = value.toByteArray();
        if (b.isEmpty())
            sqlite3_bind_zeroblob(stmt, index, 0); // empty, not absent
        else
            bindBytes(b.constData(), size_t(b.size()), false);
        break;
    }
    case ValueKind::StringList:
        bindText(
            QJsonDocument(QJsonArray::fromStringList(value.toStringList())).toJson(QJsonDocument::Compact));
        break;
    case ValueKind::Map: {
        QJsonObject o;
        const auto map = value.value<StringMap>();
        for (auto it = map.begin(); it != map.end(); ++it)
            o.insert(it.key(), it.value());
        bindText(QJsonDocument(o).toJson(QJsonDocument::Compact));
        break;
    }
    }
}

namespace {

// Short texts repeat from row to row (a message's role and kind, a tool's name): the rows of one
// fetch share one copy of each instead of holding a copy apiece. A small direct-mapped cache per
// thread; a miss just makes the text.
QVariant internedText(const char *utf8, int size)
{
    constexpr int kLongest = 24;
    constexpr int kSlots = 256;
    if (size > kLongest)
        return QString::fromUtf8(utf8, size);
    struct Slot {
        int size = -1;
        char bytes[kLongest];
        QString text;
    };
    thread_local Slot cache[kSlots];
    // The first and last eight bytes and the length pick the slot; texts alike there only take
    // each other's slot, as the comparison below tells them apart.
    quint64 head = 0;
    quint64 tail = 0;
    std::memcpy(&head, utf8, size_t(std::min(size, 8)));
    if (size > 8)
        std::memcpy(&tail, utf8 + size - 8, 8);
    const quint64 hash = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ quint64(size);
    Slot &slot = cache[(hash >> 56) % kSlots];
    if (slot.size != size || std::memcmp(slot.bytes, utf8, size_t(size)) != 0) {
        slot.size = size;
        std::memcpy(slot.bytes, utf8, size_t(size));
        slot.text = QString::fromUtf8(utf8, size);
    }
    return QVariant(slot.text);
}

thread_local qint64 t_textBytesRead = 0;
std::atomic<qint64> g_textBytesRead { 0 };

} // namespace

qint64 textBytesReadOnThisThread()
{
    return t_textBytesRead;
}

qint64 textBytesReadOnAnyThread()
{
    return g_textBytesRead.load(std::memory_order_relaxed);
}

void readStoredValue(sqlite3_value *value, ValueKind kind, QVariant &out)
{
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) {
        out = QVariant();
        return;
    }
    auto bytes = [&] {
        const void *p = type == SQLITE_BLOB ? sqlite3_value_blob(value)
                                            : static_cast<const void *>(sqlite3_value_text(value));
        return QByteArray(static_cast<const char *>(p), sqlite3_value_bytes(value));
    };
    switch (kind) {
    case ValueKind::Text: {
        const char *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        t_textBytesRead += sqlite3_value_bytes(value);
        g_textBytesRead.fetch_add(sqlite3_value_bytes(value), std::memory_order_relaxed);
        out = internedText(text, sqlite3_value_bytes(value));
        return;
    }
    case ValueKind::Integer:
        out = QVariant(qlonglong(sqlite3_value_int64(value)));
        return;
    case ValueKind::Double:
        out = QVariant(sqlite3_value_double(value));
        return;
    case ValueKind::Bool:
        out = QVariant(sqlite3_value_int64(value) != 0);
        return;
    case ValueKind::Date:
        out = QVariant(QDateTime::fromMSecsSinceEpoch(sqlite3_value_int64(value), Qt::UTC));
        return;
    case ValueKind::Uuid: {
        // Straight from the 16 bytes: a QByteArray around them would cost an allocation per row.
        const auto *b = static_cast<const uchar *>(sqlite3_value_blob(value));
        if (sqlite3_value_bytes(value) != 16) {
            out = QVariant(QUuid());
            return;
        }
        out = QVariant(QUuid(qFromBigEndian<quint32>(b), qFromBigEndian<quint16>(b + 4),
                             qFromBigEndian<quint16>(b + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                             b[15]));
        return;
    }
    case ValueKind::Url:
        out = QVariant(QUrl::fromEncoded(bytes()));
        return;
    case ValueKind::Bytes:
        out = QVariant(bytes());
        return;
    case ValueKind::StringList: {
        QStringList list;
        for (const auto &v : QJsonDocument::fromJson(bytes()).array())
            list << v.toString();
        out = QVariant(list);
        return;
    }
    case ValueKind::Map: {
        StringMap map;
        const auto o = QJsonDocument::fromJson(bytes()).object();
        for (auto it = o.begin(); it != o.end(); ++it)
            map.insert(it.key(), it.value().toString());
        out = QVariant::fromValue(map);
        return;
    }
    }
    out = QVariant();
}

QVariant readValue(sqlite3_stmt *stmt, int column, ValueKind kind)
{
    QVariant v;
    readStoredValue(sqlite3_column_value(stmt, column), kind, v);
    return v;
}

qint64 textBytesBound()
{
    return g_textBytesBound;
}

} // namespace corvane::store
