/*
 * Computes the browser's breakpoints, pane width, grid identity and table order as plain functions
 * of their arguments, with no state kept between calls. The list functions walk the registry, skip
 * blank titles and sort stably, so full ties keep the registry's iteration order.
 */
#include "presentation/features/entity_browser/entity_browser_layout.h"

#include "domain/meta/meta_json.h"

#include <algorithm>
#include <cmath>

namespace EntityBrowserLayout {

namespace {

bool blankTitle(const EntityMeta& meta) { return meta.title.trimmed().isEmpty(); }

}  // namespace

bool isNarrow(int pageWidth) { return pageWidth < kWideFrom; }

bool isDense(QSize window) {
    // 1000 x 599 is dense, 1000 x 600 is not, and a square window never is.
    return window.width() > window.height() && std::min(window.width(), window.height()) < 600;
}

int paneWidth(int pageWidth) {
    // A page of 1200 gives 576; 1000 gives 480, raised to 520; 400 gives 520, cut back to 400.
    const int wanted = std::max(kPaneMinWidth, static_cast<int>(std::lround(kPaneShare * pageWidth)));
    return std::max(0, std::min(wanted, pageWidth));
}

QString gridIdentity(const QString& entityKey, const ViewPreset& preset) {
    QStringList filters;
    for (const PresetFilter& f : preset.filters())
        filters << f.field + QLatin1Char(':') + storedName(f.op) + QLatin1Char(':') + MetaJson::textForm(f.value);
    QString sort;
    if (preset.sort())
        sort = preset.sort()->field + QLatin1Char(':') +
               (preset.sort()->asc ? QStringLiteral("true") : QStringLiteral("false"));
    // Empty parts keep their place: key "a", preset 7, no filters, grouped by "city", sorted by
    // "name" ascending gives "a::7::::city::name:true".
    return QStringList{entityKey, QString::number(preset.id()), filters.join(QLatin1Char('|')),
                       preset.groupBy().join(QLatin1Char('|')), sort}
        .join(QStringLiteral("::"));
}

QSet<QString> hiddenFromRegistry(const MetaRegistry& registry) {
    QSet<QString> hidden;
    for (auto it = registry.cbegin(); it != registry.cend(); ++it)
        if (it->sidebarHidden) hidden.insert(it.key());
    return hidden;
}

QStringList listedKeys(const MetaRegistry& registry, const QSet<QString>& hidden, const SidebarOrder& saved) {
    struct Row {
        qint64 order;
        QString title;
        QString key;
    };
    std::vector<Row> rows;
    for (auto it = registry.cbegin(); it != registry.cend(); ++it) {
        if (blankTitle(*it) || hidden.contains(it.key())) continue;
        rows.push_back({saved.value(it.key(), it->sidebarOrder), it->title, it.key()});
    }
    // QString's operator< compares UTF-16 code units, no locale.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Uppercase sorts before lowercase: with equal orders, "B" comes before "a".
        if (a.order != b.order) return a.order < b.order;
        return a.title < b.title;
    });
    QStringList keys;
    keys.reserve(qsizetype(rows.size()));
    for (const Row& r : rows) keys << r.key;
    return keys;
}

QStringList dialogKeys(const MetaRegistry& registry) {
    QStringList keys;
    for (auto it = registry.cbegin(); it != registry.cend(); ++it)
        if (!blankTitle(*it)) keys << it.key();
    std::stable_sort(keys.begin(), keys.end(), [&registry](const QString& a, const QString& b) {
        // The lookups cannot miss, since the keys were taken from this same registry.
        return registry.find(a)->title < registry.find(b)->title;
    });
    return keys;
}

SidebarOrder withOrder(SidebarOrder saved, const QStringList& keys) {
    // With saved {a: 5, c: 9} and keys [b, a] the result is {b: 0, a: 1, c: 9}.
    for (qsizetype i = 0; i < keys.size(); ++i) saved.insert(keys[i], i);
    return saved;
}

}  // namespace EntityBrowserLayout
