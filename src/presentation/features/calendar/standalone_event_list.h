#pragma once

#include "presentation/features/calendar/event_card_list.h"

// A day of whole-day events only: their full cards in a vertically scrolling
// list with a margin of 12 and 8 between cards beside each card's own space.
class StandaloneEventList : public EventCardList {
public:
    explicit StandaloneEventList(QWidget* parent = nullptr);
};
