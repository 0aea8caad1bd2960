/*
 * Converts conflict policies to and from their stored words and copies a rule with its items
 * exchanged.
 */
#include "domain/meta/resource_rule_meta.h"

QString storedName(ResourceConflictPolicy policy) {
    switch (policy) {
    case ResourceConflictPolicy::Warning: return QStringLiteral("warning");
    case ResourceConflictPolicy::Allow: return QStringLiteral("allow");
    case ResourceConflictPolicy::Blocking: break;
    }
    // Blocking arrives here by its break, and so would a value outside the enumerators.
    return QStringLiteral("blocking");
}

ResourceConflictPolicy resourceConflictPolicyFromString(const QString& text) {
    // The match is exact: "Warning" or " allow" falls through to Blocking, the strictest policy.
    if (text == QLatin1String("warning")) return ResourceConflictPolicy::Warning;
    if (text == QLatin1String("allow")) return ResourceConflictPolicy::Allow;
    return ResourceConflictPolicy::Blocking;
}

QString toString(ResourceConflictPolicy policy) {
    return QStringLiteral("ResourceConflictPolicy.") + storedName(policy);
}

// The copy keeps the rule's id, and the new items keep the ruleId they came with.
ResourceRuleMeta ResourceRuleMeta::copyWith(QList<ResourceRuleItemMeta> newItems) const {
    ResourceRuleMeta copy = *this;
    copy.items = std::move(newItems);
    return copy;
}
