#pragma once

#include <QString>

#include <exception>
#include <functional>

// The message of what `fn` throws, or "<no error>".
inline QString errorText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}
