#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// Test texts are written in UTF-8 source literals.
inline QString t(const char* s) { return QString::fromUtf8(s); }

inline QStringList cells(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* text : texts) out.append(QString::fromUtf8(text));
    return out;
}
