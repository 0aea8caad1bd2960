/*
 * Checks names against one pattern that must cover the whole text: "price_2" passes, "2price"
 * fails.
 */
#include "domain/meta/safe_identifier.h"

#include <QRegularExpression>

bool isSafeIdentifier(const QString& name) {
    // \z refuses a trailing line break, which $ would let through.
    static const QRegularExpression pattern(QStringLiteral(R"(\A[\p{L}_][\p{L}\p{N}_]*\z)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return !name.isEmpty() && pattern.match(name).hasMatch();
}

bool isAcceptableOptionalName(const std::optional<QString>& name) {
    return !name || name->isEmpty() || isSafeIdentifier(*name);
}
