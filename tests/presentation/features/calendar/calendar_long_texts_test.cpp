// Calendar mode over definitions that hold long texts: the screen settles,
// and what it shows of a failure is bounded, so no repaint asks for an image
// sized by what the file holds.
#include "presentation/features/calendar/calendar_readonly_view.h"

#include "core/utils/elided_quote.h"
#include "data/repositories/stored_text_bound.h"

#include "calendar_view_fixture.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

class CalendarLongTextsTest : public CalendarViewTest {
protected:
    void TearDown() override {
        m_view.reset();
        CalendarViewTest::TearDown();
    }

    CalendarReadonlyView& show() {
        m_view = std::make_unique<CalendarReadonlyView>(m_prefs, [] { return localAt(2024, 3, 13, 10, 30); });
        m_view->resize(1000, 700);
        m_view->show();
        m_view->setInputs(inputs());
        return *m_view;
    }
    bool loaded() { return settled(m_view->controller()) && (QApplication::processEvents(), true); }

    // The label that shows the message, sized as its layout would size it.
    QLabel* messageLabel() const {
        for (QLabel* label : m_view->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == m_view->messageText()) return label;
        return nullptr;
    }

    std::unique_ptr<CalendarReadonlyView> m_view;
};

struct LongTextCase {
    const char* what;
    // Sets a column of the one view (id ?1) or its source to ?2.
    const char* sql;
    qsizetype length;
    // Whether the text is past its bound, so the load is refused by name.
    const char* refusedColumn;
};

}  // namespace

TEST_F(CalendarLongTextsTest, LongDefinitionTextsGiveABoundedMessage) {
    const LongTextCase cases[] = {
        {"a 4 MB duration field", "UPDATE calendar_source SET duration_field = ?2 WHERE calendar_view_id = ?1",
         4'000'000, "duration_field"},
        {"a 4 MB range length", "UPDATE calendar_view SET range_duration_minutes = ?2 WHERE id = ?1", 4'000'000,
         "range_duration_minutes"},
        {"a 30,000-character range length", "UPDATE calendar_view SET range_duration_minutes = ?2 WHERE id = ?1",
         30'000, "range_duration_minutes"},
        {"a 4 MB end field", "UPDATE calendar_source SET end_field = ?2 WHERE calendar_view_id = ?1", 4'000'000,
         "end_field"},
        {"a 4 MB start field", "UPDATE calendar_source SET start_field = ?2 WHERE calendar_view_id = ?1", 4'000'000,
         "start_field"},
        // At the bound: read, and refused by SQLite or the event reader,
        // which quote it.
        {"an end field at its bound", "UPDATE calendar_source SET end_field = ?2 WHERE calendar_view_id = ?1",
         StoredTextBound::kNameChars, nullptr},
        {"a title template at its bound", "UPDATE calendar_source SET title_template = ?2 WHERE calendar_view_id = ?1",
         StoredTextBound::kLabelChars, nullptr},
    };
    bool first = true;
    for (const LongTextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The calendar tables exist once the first view is made.
        if (!first) exec().rawUpdate(QStringLiteral("DELETE FROM calendar_source; DELETE FROM calendar_view;"));
        first = false;
        const qint64 id = addView({.name = "Visits"});
        addVisit("seen", localAt(2024, 3, 12, 10), localAt(2024, 3, 12, 11));
        exec().rawUpdate(QString::fromLatin1(c.sql), {id, QString(c.length, QLatin1Char('x'))});

        CalendarReadonlyView& view = show();
        ASSERT_TRUE(loaded());
        const QString shown = view.messageText();
        if (c.refusedColumn) {
            EXPECT_TRUE(shown.contains(QLatin1String(c.refusedColumn))) << qPrintable(shown);
            EXPECT_LT(shown.size(), 300) << qPrintable(shown);
        }
        EXPECT_LE(shown.size(), ElidedQuote::kMessageChars);
        if (shown.isEmpty()) continue;
        QLabel* label = messageLabel();
        ASSERT_NE(label, nullptr);
        // The wrapped message fits the screen: no run too long to wrap, a
        // height of a few lines.
        EXPECT_LE(label->heightForWidth(1000), 700);
        EXPECT_LE(label->minimumSizeHint().width(), 1000);
        const QImage image = view.grab().toImage();
        EXPECT_EQ(image.size(), QSize(1000, 700));
    }
}
