/*
 * Converts lookup filters between JSON and the rows an editor works on, and turns typed label text
 * into field paths. Base filters have a stored form and a code form, which share seedOf for
 * reading and conditionsJson for writing; cross filters pair a source with a target and have only
 * a code form here. Readers accept a list under "items" or a single bare object, while writers
 * produce just the list form. Incomplete rows are left out on writing, so a round trip can lose
 * them.
 */
#include "application/builder/lookup_base_filter.h"

#include "application/builder/field_path_text.h"
#include "application/records/lookup_candidate_filter.h"

#include <QRegularExpression>

namespace builder {

namespace {

// For these operations conditionsJson leaves out the "value" member altogether, even if the seed
// still holds one.
bool operationWithoutValue(const QString& op) {
    return op == QLatin1String("isNull") || op == QLatin1String("isNotNull");
}

// The first node in tree order (depth first) whose label path is
// `labelPath`. A descendant's label path extends its ancestor's by the
// separator (a node with an empty label path excepted), so only the
// branches that can hold it are opened: a tree makes its nodes when first
// asked for.
const PathNode* nodeByLabelPath(const QList<PathNode>& nodes, const QString& labelPath) {
    for (const PathNode& node : nodes) {
        if (node.labelPath == labelPath) return &node;
        if (!node.hasChildren()) continue;
        // The separator test keeps a node "Order" from being opened for a path that starts with
        // "Orders". The startsWith test must come first, because sliced() needs a path at least as
        // long as the label.
        const bool leadsThere = node.labelPath.isEmpty() ||
                                (labelPath.startsWith(node.labelPath) &&
                                 QStringView(labelPath).sliced(node.labelPath.size()).startsWith(kLabelPathSeparator));
        if (!leadsThere) continue;
        if (const PathNode* found = nodeByLabelPath(node.children(), labelPath)) return found;
    }
    return nullptr;
}

}  // namespace

QString LookupBaseFilter::stripScope(const QString& field) {
    return LookupCandidateFilter::stripScope(field.trimmed());
}

QString LookupBaseFilter::scopeOf(const QString& field) {
    return LookupCandidateFilter::isSelfScope(field.trimmed()) ? QStringLiteral("self") : QStringLiteral("lookup");
}

// A missing "field" becomes an empty name and a missing "op" stays unset; either one makes
// conditionsJson skip the seed later.
FilterSeed LookupBaseFilter::seedOf(const Json& condition) {
    const QString field = MetaJson::memberText(condition, "field").value_or(QString());
    return FilterSeed{stripScope(field), scopeOf(field), MetaJson::memberText(condition, "op"),
                      MetaJson::memberText(condition, "value")};
}

// Absent, unparsable or non-object input gives the default result with no seeds, so the caller
// cannot tell these cases apart.
BaseFilterSeeds LookupBaseFilter::readStored(const std::optional<QString>& stored) {
    BaseFilterSeeds out;
    if (!stored) return out;
    const std::optional<Json> json = MetaJson::parse(*stored);
    if (!json || !json->is_object()) return out;
    const auto items = json->find("items");
    if (items != json->end() && items->is_array()) {
        // "op" is the join only beside an "items" array. In a bare object it is the condition's
        // own operation, so the join keeps its default there.
        if (const auto op = MetaJson::memberText(*json, "op")) out.join = *op;
        for (const Json& entry : *items)
            if (entry.is_object()) out.seeds << seedOf(entry);
        return out;
    }
    out.seeds << seedOf(*json);
    return out;
}

// Puts the scope back in front of the field that seedOf had split: scope "self", field "status"
// and operation "isNull" give {"field":"self:status","op":"isNull"}.
MetaJson::Json LookupBaseFilter::conditionsJson(const QList<FilterSeed>& seeds, bool emptyValueAsNull) {
    Json items = Json::array();
    for (const FilterSeed& seed : seeds) {
        if (seed.field.isEmpty() || !seed.op) continue;
        Json condition = Json::object();
        condition["field"] = (seed.scope + QLatin1Char(':') + seed.field).toStdString();
        condition["op"] = seed.op->toStdString();
        if (!operationWithoutValue(*seed.op)) {
            const QString value = seed.value.value_or(QString());
            // The two output forms differ here: the code form shows an empty value as null, the
            // stored form keeps it as an empty string.
            if (emptyValueAsNull && value.isEmpty())
                condition["value"] = nullptr;
            else
                condition["value"] = value.toStdString();
        }
        items.push_back(std::move(condition));
    }
    return items;
}

// None, rather than an object with an empty list, when no seed has both a field and an operation.
std::optional<QString> LookupBaseFilter::storedJson(const QList<FilterSeed>& seeds, const QString& join) {
    Json items = conditionsJson(seeds, false);
    if (items.empty()) return std::nullopt;
    Json object = Json::object();
    object["op"] = join.toStdString();
    object["items"] = std::move(items);
    return MetaJson::encode(object);
}

MetaJson::Json LookupBaseFilter::codeJson(const QList<FilterSeed>& seeds, const QString& join) {
    Json items = conditionsJson(seeds, true);
    if (items.empty()) return nullptr;
    Json object = Json::object();
    object["op"] = join.toStdString();
    object["items"] = std::move(items);
    return object;
}

// Unlike readStored, this reports unusable input: a non-object, or an "items" array holding no
// objects, gives none. A bare object always yields one seed, even {}, whose field is then empty.
std::optional<BaseFilterSeeds> LookupBaseFilter::readCode(const Json& value, const QString& currentJoin) {
    if (!value.is_object()) return std::nullopt;
    BaseFilterSeeds out;
    // Kept unless the list form brings its own "op", so code that omits the join does not reset
    // the current one.
    out.join = currentJoin;
    const auto items = value.find("items");
    if (items != value.end() && items->is_array()) {
        for (const Json& entry : *items)
            if (entry.is_object()) out.seeds << seedOf(entry);
        if (const auto op = MetaJson::memberText(value, "op")) out.join = *op;
    } else {
        out.seeds << seedOf(value);
    }
    if (out.seeds.isEmpty()) return std::nullopt;
    return out;
}

MetaJson::Json LookupBaseFilter::crossCodeJson(const QList<CrossFilterSeed>& seeds, const QString& join) {
    Json items = Json::array();
    for (const CrossFilterSeed& seed : seeds) {
        // The dereferences below rely on isComplete() being false whenever source or target is
        // unset.
        if (!seed.isComplete()) continue;
        Json pair = Json::object();
        pair["source"] = seed.source->toStdString();
        pair["target"] = seed.target->toStdString();
        items.push_back(std::move(pair));
    }
    if (items.empty()) return nullptr;
    Json object = Json::object();
    object["op"] = join.toStdString();
    object["items"] = std::move(items);
    return object;
}

// Follows the same rules as readCode, except that a bare pair has no operation: an "op" beside it
// is not read and the current join stays.
std::optional<CrossFilterSeeds> LookupBaseFilter::readCrossCode(const Json& value, const QString& currentJoin) {
    if (!value.is_object()) return std::nullopt;
    CrossFilterSeeds out;
    out.join = currentJoin;
    const auto readPair = [](const Json& entry) {
        return CrossFilterSeed{MetaJson::memberText(entry, "source"), MetaJson::memberText(entry, "target")};
    };
    const auto items = value.find("items");
    if (items != value.end() && items->is_array()) {
        for (const Json& entry : *items)
            if (entry.is_object()) out.seeds << readPair(entry);
        if (const auto op = MetaJson::memberText(value, "op")) out.join = *op;
    } else {
        out.seeds << readPair(value);
    }
    if (out.seeds.isEmpty()) return std::nullopt;
    return out;
}

// Splits at commas, vertical bars and backslashes, then joins with "|". If the label City has the
// path customer.city, "City, , ID" becomes customer.city|ID; text with no parts left becomes "id".
QString LookupBaseFilter::normalizeLookupLabelWithLabels(const QString& text, const QList<PathNode>& nodes) {
    static const QRegularExpression separators(QStringLiteral(R"([,|\\])"));
    QStringList parts;
    for (const QString& part : text.split(separators)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) parts << trimmed;
    }
    if (parts.isEmpty()) return QStringLiteral("id");
    for (QString& part : parts) {
        // A part with a dot counts as a path already, so a label that contains a dot is never
        // looked up. A label no node matches stays as typed, and the caller gets no sign of it.
        if (part.contains(QLatin1Char('.')) || part.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) continue;
        if (const PathNode* node = nodeByLabelPath(nodes, part)) part = node->dottedPath;
    }
    return parts.join(QLatin1Char('|'));
}

}  // namespace builder
