/*
 * Converts stored variants to the type a caller asks for. Each getter fetches through the
 * subclass's read() and answers none for an absent or invalid variant. Numbers are parsed from the
 * value's trimmed text, so text and native values share one path.
 */
#include "core/prefs/variant_preference_store.h"

std::optional<QString> VariantPreferenceStore::getString(const QString& key) const {
    const auto v = read(key);
    if (!v || !v->isValid()) return std::nullopt;
    return v->toString();
}

std::optional<qint64> VariantPreferenceStore::getInt(const QString& key) const {
    const auto v = read(key);
    if (!v || !v->isValid()) return std::nullopt;
    // A stored double is refused even when whole: 3.0 would print as "3" and otherwise pass as an
    // integer.
    if (v->metaType().id() == QMetaType::Double) return std::nullopt;
    bool ok = false;
    const qint64 n = v->toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> VariantPreferenceStore::getDouble(const QString& key) const {
    const auto v = read(key);
    if (!v || !v->isValid()) return std::nullopt;
    bool ok = false;
    const double d = v->toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<bool> VariantPreferenceStore::getBool(const QString& key) const {
    const auto v = read(key);
    if (!v || !v->isValid()) return std::nullopt;
    // Other types go by their text: " TRUE " gives true, while "yes" or 2 gives none.
    if (v->metaType().id() == QMetaType::Bool) return v->toBool();
    const QString t = v->toString().trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1")) return true;
    if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
    return std::nullopt;
}
