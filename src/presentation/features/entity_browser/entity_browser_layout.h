#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/meta_registry.h"

#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

// The size rules of the entity browser page and the rules of its table list,
// free of widgets.
namespace EntityBrowserLayout {

// Below this page width the narrow layout is drawn.
inline constexpr int kWideFrom = 720;
inline constexpr int kSidebarWidth = 220;
inline constexpr int kPaneMinWidth = 520;
inline constexpr double kPaneShare = 0.48;

bool isNarrow(int pageWidth);
// A low landscape window: wider than tall, its shorter side under 600.
bool isDense(QSize window);
// The record pane's width: max(520, 0.48 x W), never wider than the page.
int paneWidth(int pageWidth);

// The grid's identity: the entity key, the preset id, the filters, the
// grouping and the sort, joined by "::". A grid given a new identity starts
// afresh; widths, column order, totals and collapsed groups keep it.
QString gridIdentity(const QString& entityKey, const ViewPreset& preset);

// The table list's order: the stored sidebar order of each table, with the
// orders saved since the registry was read taking precedence.
using SidebarOrder = QHash<QString, qint64>;

// The keys whose table is hidden from the list.
QSet<QString> hiddenFromRegistry(const MetaRegistry& registry);
// The tables of the list for a hidden set: a title that is not blank and not
// hidden, ordered by sidebar order, then by title code unit by code unit.
QStringList listedKeys(const MetaRegistry& registry, const QSet<QString>& hidden, const SidebarOrder& saved = {});
// The rows of the hidden-tables dialog: every table with a title that is not
// blank, ordered by title alone.
QStringList dialogKeys(const MetaRegistry& registry);
// The order `keys` stores: position i for the key at i, earlier values kept
// for tables not in the list.
SidebarOrder withOrder(SidebarOrder saved, const QStringList& keys);

}  // namespace EntityBrowserLayout
