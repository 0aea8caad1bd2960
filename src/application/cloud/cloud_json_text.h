#pragma once

#include <QByteArray>
#include <QStringView>

struct sqlite3_stmt;

// JSON text of database values as the cloud payload carries them, written
// straight into a byte buffer: texts as JSON strings (escaped the way
// nlohmann::json dumps them; malformed UTF-8 is repaired with U+FFFD),
// integers and reals as numbers (a real always keeps a fraction or an
// exponent, so it reads back as a real; an infinite one becomes null), a
// BLOB as its standard base64 text and NULL as null.
class CloudJsonText {
public:
    static void appendString(QByteArray& out, const char* utf8, qsizetype size);
    static void appendString(QByteArray& out, QStringView text);
    static void appendInteger(QByteArray& out, qint64 value);
    static void appendReal(QByteArray& out, double value);
    static void appendBase64(QByteArray& out, const char* bytes, qsizetype size);
    // The value of one result column of a stepped statement.
    static void appendColumn(QByteArray& out, sqlite3_stmt* stmt, int column);
    // The length appendColumn would write, without writing it.
    static qint64 columnLength(sqlite3_stmt* stmt, int column);
};
