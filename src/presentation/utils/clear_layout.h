#pragma once

class QLayout;

// Empties `layout`: every item is taken out and deleted, nested layouts
// with their items. Each widget leaves at once (hidden and unparented, so
// it neither shows nor counts among its former parent's children) and is
// deleted when the event loop comes round: a rebuild may be started by a
// signal of a widget inside the layout.
void clearLayout(QLayout* layout);
