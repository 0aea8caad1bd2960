/*
 * Only fixes the spacing handed to EventCardList; everything else is inherited from that base.
 */
#include "presentation/features/calendar/standalone_event_list.h"

#include "presentation/widgets/calendar/event_card_painter.h"

StandaloneEventList::StandaloneEventList(QWidget* parent)
    : EventCardList(Spacing{12, 12, 12, 12, int(EventCardPainter::kSpaceBelow) + 8}, parent) {}
